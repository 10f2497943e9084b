#!/usr/bin/env bash
# Configures and builds everything (deliverables, account server, stand-in
# skin.bin, tests, benchmarks) into build/ (or $TORVANE_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"
# RelWithDebInfo unless TORVANE_BUILD_TYPE says otherwise: the type that
# users run and CI tests, so the run and test commands share one build.
jobs="${TORVANE_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TORVANE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$jobs"
