#!/usr/bin/env bash
# One command: install what is missing, build (RelWithDebInfo unless
# TORVANE_BUILD_TYPE says otherwise, see build.sh), and run every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"
TORVANE_BUILD_DIR="$build" "$here/scripts/deps.sh"
"$here/scripts/build.sh"
# A build right after a build does nothing: no file is rewritten by every
# configure, so running the product never waits for a relink.
"$here/scripts/build.sh" --check-no-work
cd "$build"
ctest --output-on-failure -j "${TORVANE_TEST_JOBS:-$(nproc)}" "$@"
