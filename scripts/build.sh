#!/usr/bin/env bash
# Configures and builds everything (deliverables, account server, stand-in
# skin.bin, tests, benchmarks) into build/ (or $TORVANE_BUILD_DIR).
#
# TORVANE_BUILD_TYPE picks the CMake build type: RelWithDebInfo by default,
# the optimised code that users run (Debug for stepping through code).
# TORVANE_WERROR=ON turns compiler warnings into errors; CI (CI=true) has it
# on by default.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"
jobs="${TORVANE_JOBS:-$(nproc)}"
werror=OFF
if [ "${CI:-}" = true ]; then
  werror=ON
fi
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${TORVANE_BUILD_TYPE:-RelWithDebInfo}" \
  -DTORVANE_WERROR="${TORVANE_WERROR:-$werror}" >/dev/null
cmake --build "$build" -j "$jobs"
