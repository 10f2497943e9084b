#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (GCC) in its own folder and runs every test there.
#
#   scripts/sanitize.sh [ctest arguments...]
#
# TORVANE_SANITIZE_DIR chooses the folder (build-sanitize/), TORVANE_JOBS the
# compile jobs, TORVANE_TEST_JOBS the parallel tests. The ctest arguments go
# to both passes below.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_SANITIZE_DIR:-$here/build-sanitize}"
jobs="${TORVANE_JOBS:-$(nproc)}"
test_jobs="${TORVANE_TEST_JOBS:-$(nproc)}"
flags="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
# The instrumented programs run several times slower than the plain build;
# every test's time limit grows by this factor.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTORVANE_TEST_TIMEOUT_SCALE="${TORVANE_SANITIZE_TIMEOUT_SCALE:-3}" \
  -DTORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

supp="$here/scripts/sanitize"
# Every report fails the test that caused it. Leak suppressions are in
# scripts/sanitize/lsan.supp, each with its reason.
asan="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
# The crash handler's death test divides by zero on purpose, for the SIGFPE
# the handler must catch; UBSan stops the process first (its checks are not
# recoverable here, so no suppression can let it pass). That one case is left
# to the plain build.
export GTEST_FILTER="${GTEST_FILTER:--Table/CrashSignalTest.HandsOverAndDiesBySignal/divideByZero}"
cd "$build"

failed=0
# First pass, every test without an X server: full malloc stacks (unwound
# from the debug tables), so that a report shows its whole way into our code
# and a suppression matches only the library a leak comes from.
ASAN_OPTIONS="$asan:fast_unwind_on_malloc=0:${ASAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$test_jobs" -LE xvfb "$@" || failed=1

# Second pass, the tests under Xvfb (the web engine and the X11 window
# tests): the engine allocates so often that unwinding each malloc through the
# debug tables makes them run for many minutes; the frame-pointer unwinder
# keeps them within seconds. Qt and Chromium keep no frame pointers, so these
# stacks end at the first library frame, which is what the suppressions name.
# Mesa's software GL driver (which Qt and the engine load for Xvfb) is
# unloaded when the X connection closes, before the leak check: its globals,
# the only references to blocks it keeps, go with it and
# the blocks would be reported as leaks of an unknown module. Preloading the
# driver keeps it mapped to the end; the sanitizer runtime then need not be
# the first library of the process.
#
# The repair tool loads the web engine as a module when the first login page
# opens, after the program's threads have started, so the engine's
# thread-local storage is dynamic. With GCC 12's leak checker on glibc 2.36,
# the tracer then reads a garbage address for one dynamic TLS block and dies
# with SIGSEGV before it reports anything (in about half the runs of the
# engine test). Preloading the engine library puts its TLS in the static
# block, which the checker reads correctly.
#
# Pellora, the engine's helper program, runs Chromium's renderer and GPU
# code, and that code frees some objects through a pointer to another type
# (allocated 48 bytes, deleted as 1): ASan's new-delete-type-mismatch stops
# the renderer of the first SWF page, with every frame inside
# libQt5WebEngineCore.so.5. ASan cannot suppress that check by library, so it
# is off for the Pellora binary alone (asan-Pellora.options, picked by the
# program's name): the browser processes and every other program keep it,
# and Pellora's own code (its argument handling) is checked in the first pass.
multiarch="$(gcc -print-multiarch)"
preload="${LD_PRELOAD:-}"
for library in "/usr/lib/$multiarch/libQt5WebEngineCore.so.5" "/usr/lib/$multiarch/dri/swrast_dri.so"; do
  if [ -f "$library" ]; then
    preload="$library${preload:+ $preload}"
  fi
done
LD_PRELOAD="$preload" \
  ASAN_OPTIONS="$asan:fast_unwind_on_malloc=1:verify_asan_link_order=0:include_if_exists=$supp/asan-%b.options:${ASAN_OPTIONS:-}" \
  ctest --output-on-failure -j "$test_jobs" -L xvfb "$@" || failed=1
exit "$failed"
