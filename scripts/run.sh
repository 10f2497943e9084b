#!/usr/bin/env bash
# Runs the product as a user does: installs what is missing, builds the
# optimised tree into build/ (or $TORVANE_BUILD_DIR), starts the account
# server on loopback with its development seed and starts the launcher
# against it. Arguments go to Quelpin; the exit code is Quelpin's. The server
# stops when the tool ends.
#
# Once built, scripts/run-built.sh starts the server and the launcher.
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

if ! has_display; then
  echo "run.sh: no display to show the window on; start it under one, for example: xvfb-run -a $0" >&2
  exit 1
fi

# The player files of a tree already built need neither the cache nor npm.
TORVANE_BUILD_DIR="$build" "$here/scripts/deps.sh"
TORVANE_BUILD_DIR="$build" TORVANE_BUILD_TYPE=RelWithDebInfo "$here/scripts/build.sh"

exec "$here/scripts/run-built.sh" "$@"
