#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC) in its own folder and runs every test there.
#
#   scripts/sanitize.sh [ctest arguments...]
#
# TORVANE_SANITIZE_DIR chooses the folder (build-sanitize/), TORVANE_JOBS the
# compile jobs, TORVANE_TEST_JOBS the parallel tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_SANITIZE_DIR:-$here/build-sanitize}"
jobs="${TORVANE_JOBS:-$(nproc)}"
flags="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

supp="$here/scripts/sanitize"
# Every report fails the test that caused it. Leak suppressions are in
# scripts/sanitize/lsan.supp, each with its reason; full malloc stacks let
# them match the library a leak comes from.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
# The crash handler's death test divides by zero on purpose, for the SIGFPE
# the handler must catch; UBSan stops the process first (its checks are not
# recoverable here, so no suppression can let it pass). That one case is left
# to the plain build.
export GTEST_FILTER="${GTEST_FILTER:--Table/CrashSignalTest.HandsOverAndDiesBySignal/divideByZero}"
cd "$build"
ctest --output-on-failure -j "${TORVANE_TEST_JOBS:-$(nproc)}" "$@"
