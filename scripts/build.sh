#!/usr/bin/env bash
# Configures and builds everything (deliverables, account server, stand-in
# skin.bin, tests, benchmarks) into build/ (or $TORVANE_BUILD_DIR).
#
# TORVANE_BUILD_TYPE picks the CMake build type: RelWithDebInfo by default,
# the optimised code that users run (Debug for stepping through code).
# TORVANE_WERROR=ON turns compiler warnings into errors; CI (CI=true) has it
# on by default. Without either, the build folder keeps the setting it has:
# a later run of the product (scripts/run.sh) does not switch it off and
# rebuild everything.
#
# --check-no-work builds as usual and fails, naming ninja's reasons, when the
# build had any work to do: run right after a build, it catches a configure
# that rewrites a generated file and so rebuilds and relinks on every run.
# (A dry run cannot tell: the re-check of the globbed folders always looks
# dirty before it has run.)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"
jobs="${TORVANE_JOBS:-$(nproc)}"
werror=()
if [ -n "${TORVANE_WERROR:-}" ]; then
  werror=(-DTORVANE_WERROR="$TORVANE_WERROR")
elif [ "${CI:-}" = true ]; then
  werror=(-DTORVANE_WERROR=ON)
fi
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE="${TORVANE_BUILD_TYPE:-RelWithDebInfo}" "${werror[@]}" >/dev/null
if [ "${1:-}" = --check-no-work ]; then
  explain="$(cmake --build "$build" -j "$jobs" -- -d explain 2>&1)"
  if ! grep -q '^ninja: no work to do\.$' <<<"$explain"; then
    echo "build.sh: a second build of an unchanged tree did work:" >&2
    grep -v '^\[' <<<"$explain" | head -n 40 >&2
    exit 1
  fi
  exit 0
fi
cmake --build "$build" -j "$jobs"
