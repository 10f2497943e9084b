#!/usr/bin/env bash
# Runs the product from the tree that scripts/run.sh has just built into
# build/ (or $TORVANE_BUILD_DIR): starts the account server on loopback with
# its development seed and starts the launcher against it. Arguments go to
# Quelpin; the exit code is Quelpin's. The server stops when the tool ends.
# It needs a display; run.sh checks for one before it builds.
#
# The launcher runs from build/run/<pid>/, this run's own copy of the install
# tree build/dist/ whose bin/common.ini names this run's server; the copy is
# removed when the run ends. build/dist/ itself stays as built: the tests
# load its libraries, and the address of a server that is gone would reach
# them. A second run beside a running one gets a tree and a server of its
# own, so it changes nothing under the first; its launcher hands over to the
# running tool and ends.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"

if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: warning: running as root; the browser's Chromium sandbox cannot start for root, so it is turned off (QTWEBENGINE_DISABLE_SANDBOX=1)" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

server_home="$build/account-dev"
server_dir=""
server_lock=""
runs="$build/run"
run="$runs/$$"
server_pid=""
quelpin_pid=""

stop_services() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=""
  rm -rf "$run"
}

# Trees of runs that were killed before they could remove their own, and the
# single tree that earlier versions of this script kept in build/run/.
remove_stale_run_trees() {
  mkdir -p "$runs"
  rm -rf "$runs/Quelpin" "$runs/bin"
  local tree pid
  for tree in "$runs"/*; do
    pid="${tree##*/}"
    if [[ "$pid" =~ ^[0-9]+$ ]] && [ "$pid" != "$$" ] && ! kill -0 "$pid" 2>/dev/null; then
      rm -rf "$tree"
    fi
  done
}

# The server writes a new development key at each start beside its
# database, so two servers must never share a folder: the key file would
# then open only the newer one. build/account-dev/ (where accounts stay from
# one run to the next) belongs to the run that holds its lock, which this
# script and its server keep until both have ended; a run beside it puts its
# server's files into its own tree, which goes when it ends.
choose_server_dir() {
  mkdir -p "$server_home"
  chmod 700 "$server_home"
  exec {server_lock}> "$server_home/lock"
  if flock -n "$server_lock"; then
    server_dir="$server_home"
  else
    server_dir="$run/account-dev"
    echo "run.sh: $server_home belongs to the run beside this one; this run's server keeps its files in $server_dir" >&2
  fi
  mkdir -p "$server_dir"
  chmod 700 "$server_dir"
}

# Starts the account server on a free loopback port and sets base_url once
# it listens (its first line on standard output).
start_account_server() {
  # The server's first lines are this run's: a run beside it has its own.
  local out="$run/server-stdout.txt" err="$run/server-stderr.txt"
  : > "$out"
  TORVANE_BUILD_DIR="$build" TORVANE_ACCOUNT_DIR="$server_dir" "$here/scripts/run-account-server.sh" \
    --port 0 --log "$server_dir/server.log" > "$out" 2> "$err" &
  server_pid=$!
  local line="" tries=0
  while [ $tries -lt 200 ]; do
    line="$(head -n 1 "$out")"
    case "$line" in
      listening\ *) base_url="$(echo "${line#listening }" | cut -d' ' -f1)"; return 0 ;;
    esac
    if ! kill -0 "$server_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  echo "run.sh: the account server did not start:" >&2
  cat "$err" >&2
  return 1
}

# build/run/<pid>/: a copy of the install tree (a few megabytes), with a
# common.ini that points the account client and the WeChat login at the
# server and its stand-in pages (addresses and a CA path, no secret). A copy,
# not hard links: a build beside the running tool rewrites some files of
# build/dist/ in place (skin.bin, the translations, the INI files), which
# would change them under it.
make_run_tree() {
  cp -a "$build/dist" "$run"
}

write_run_settings() {
  local base="$1" ca="$2"
  local ini="$run/bin/common.ini"
  {
    awk '/^\[/ { skip = ($0 == "[service]") } !skip' "$build/dist/bin/common.ini"
    printf '\n[service]\napi_base=%s\nca_file=%s\nwechat_base=%sdev/wx\n' "$base" "$ca" "$base"
  } > "$ini"
}

on_signal() {
  if [ -n "$quelpin_pid" ]; then
    kill -TERM "$quelpin_pid" 2>/dev/null || true
  fi
}

trap stop_services EXIT
trap on_signal INT TERM HUP

ca_dir="$("$here/scripts/make-dev-ca.sh" "$build/dev-ca")"
remove_stale_run_trees
make_run_tree
choose_server_dir
base_url=""
start_account_server || exit 1
echo "run.sh: account server at $base_url (log: $server_dir/server.log; key of its /dev/ endpoints, header X-Dev-Key: $server_dir/account.db-dev-key)" >&2
write_run_settings "$base_url" "$ca_dir/ca.pem"
echo "run.sh: running from $run (removed when the tool ends)" >&2

# The lock stays with this script and the server, not with the tool.
"$run/Quelpin" "$@" {server_lock}>&- &
quelpin_pid=$!
status=0
while :; do
  set +e
  wait "$quelpin_pid"
  status=$?
  set -e
  kill -0 "$quelpin_pid" 2>/dev/null || break
done
# A wait cut short by a signal reports the signal; the launcher's own code is
# still to be collected then.
if [ "$status" -gt 128 ]; then
  set +e
  wait "$quelpin_pid" 2>/dev/null
  code=$?
  set -e
  [ "$code" -eq 127 ] || status=$code
fi
exit "$status"
