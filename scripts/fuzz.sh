#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/) with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer in their own folder and runs each of them.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target names...]
#
# TORVANE_FUZZ_DIR chooses the folder (build-fuzz/), TORVANE_JOBS the compile
# jobs, TORVANE_FUZZ_JOBS how many targets run at once (default 4). Inputs
# that the runs find go to <folder>/corpus/<target>/, never into the seed
# corpus of the repository; a crash leaves its input as
# <folder>/findings/<target>-crash-* and fails the script.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_FUZZ_DIR:-$here/build-fuzz}"
jobs="${TORVANE_JOBS:-$(nproc)}"
seconds="${1:-60}"
shift || true

command -v clang++ >/dev/null || { echo "fuzz.sh: clang is missing (scripts/deps.sh installs it)" >&2; exit 1; }
flags="-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DTORVANE_FUZZ=ON -DTORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target torvane_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for path in "$build"/fuzz/fuzz_*; do
    targets+=("$(basename "$path" | sed 's/^fuzz_//')")
  done
fi

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/findings" "$build/logs"

run_one() {
  local name="$1"
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "$corpus" "$here/tests/fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
}

pids=()
names=()
max="${TORVANE_FUZZ_JOBS:-4}"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$max" ]; do
    sleep 1
  done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done

failed=0
printf '%-18s %-6s %12s %8s %s\n' target result runs corpus seconds
for i in "${!pids[@]}"; do
  name="${names[$i]}"
  if wait "${pids[$i]}"; then result=clean; else result=FAILED; failed=1; fi
  log="$build/logs/$name.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  time="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)"
  printf '%-18s %-6s %12s %8s %s\n' "$name" "$result" "${runs:-?}" "$(ls "$build/corpus/$name" | wc -l)" "${time:-?}"
  if [ "$result" = FAILED ]; then
    tail -n 40 "$log" | sed "s/^/  $name: /"
  fi
done
exit "$failed"
