#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark program; each prints one
# "summary: name | result | goal | verdict" line, collected into a table in
# <build>/artifacts/bench.md (the full outputs go beside it, in bench/).
#
#   scripts/bench.sh [benchmark names...]     (default: all of them)
#
# Not part of CI: the runs take minutes and want a quiet machine.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"
if [ -z "${TORVANE_BENCH_NO_BUILD:-}" ]; then
  TORVANE_BUILD_DIR="$build" TORVANE_BUILD_TYPE="${TORVANE_BUILD_TYPE:-RelWithDebInfo}" "$here/scripts/build.sh" || exit 1
fi
out="$build/artifacts"
mkdir -p "$out/bench"

# The Flash benchmark's yardstick is Debian's chromium: installed here, for
# the benchmark only, when it is missing.
for name in "${@:-flash_play_bench}"; do
  if [ "$name" = flash_play_bench ] && ! command -v chromium >/dev/null; then
    apt-get install -y --no-install-recommends chromium >&2 || echo "cannot install chromium" >&2
  fi
done

# name and command; the browser benchmark needs an X server.
declare -A commands=(
  [logger_bench]="$build/bench/logger_bench"
  [http_pool_bench]="$build/bench/http_pool_bench"
  [account_server_bench]="$build/bench/account_server_bench"
  [account_server_load]="$build/bench/account_server_load"
  [browser_open_bench]="xvfb-run -a -s '-screen 0 1600x1000x24' $build/bench/browser_open_bench"
  [startup_bench]="xvfb-run -a -s '-screen 0 1600x1000x24' $build/bench/startup_bench"
  [idle_memory_bench]="xvfb-run -a -s '-screen 0 1600x1000x24' $build/bench/idle_memory_bench"
  [flash_play_bench]="xvfb-run -a -s '-screen 0 1600x1000x24' $build/bench/flash_play_bench"
)
order=(logger_bench http_pool_bench account_server_bench account_server_load browser_open_bench startup_bench
  idle_memory_bench flash_play_bench)
selected=("$@")
[ ${#selected[@]} -eq 0 ] && selected=("${order[@]}")

table="$out/bench.md"
{
  echo "# Benchmarks ($(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
  echo
  echo "| benchmark | result | goal | verdict |"
  echo "|---|---|---|---|"
} >"$table"
status=0
for name in "${selected[@]}"; do
  command="${commands[$name]:-}"
  program="$build/bench/$name"
  if [ -z "$command" ] || [ ! -x "$program" ]; then
    echo "| $name | not built | | |" >>"$table"
    continue
  fi
  echo "== $name" >&2
  log="$out/bench/$name.txt"
  if ! bash -c "$command" >"$log" 2>&1; then
    status=1
  fi
  cat "$log" >&2
  # A benchmark may print several summary lines, one per comparison.
  lines="$(grep '^summary: ' "$log" | sed 's/^summary: //')"
  if [ -n "$lines" ]; then
    while IFS= read -r line; do
      echo "| $line |" >>"$table"
    done <<<"$lines"
  else
    echo "| $name | no summary (see bench/$name.txt) | | failed |" >>"$table"
  fi
done
cat "$table"
exit "$status"
