#!/usr/bin/env bash
# Runs the product as a user does: installs what is missing, builds the
# optimised tree into build/ (or $TORVANE_BUILD_DIR) and starts dist/Quelpin.
# Arguments go to Quelpin. The exit code is Quelpin's.
#
# Services the tool talks to are started before it and stopped when it ends:
# add a start to start_services and its stop to stop_services.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TORVANE_BUILD_DIR:-$here/build}"

# A window needs a display; without one Qt would abort.
has_display() {
  case "${QT_QPA_PLATFORM:-}" in
    offscreen*|minimal*|vnc*) return 0 ;;
  esac
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    return 0
  fi
  [ -n "${DISPLAY:-}" ] || return 1
  # A local display ":N" is a socket; a remote one is trusted as given.
  if [[ "$DISPLAY" =~ ^:([0-9]+) ]]; then
    [ -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ] || return 1
  fi
  return 0
}

start_services() {
  :
}

stop_services() {
  :
}

if ! has_display; then
  echo "run.sh: no display to show the window on; start it under one, for example: xvfb-run -a $0" >&2
  exit 1
fi

"$here/scripts/deps.sh"
TORVANE_BUILD_DIR="$build" TORVANE_BUILD_TYPE=RelWithDebInfo "$here/scripts/build.sh"

if [ "$(id -u)" -eq 0 ]; then
  echo "run.sh: warning: running as root; the browser's Chromium sandbox cannot start for root, so it is turned off (QTWEBENGINE_DISABLE_SANDBOX=1)" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

trap stop_services EXIT
start_services
status=0
"$build/dist/Quelpin" "$@" || status=$?
exit "$status"
