#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Torvane.
# Idempotent and quiet when everything is already there; downloads nothing
# that a cache already holds.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 5
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools libqt5svg5-dev libqt5sql5-sqlite
  qtwebengine5-dev
  # Qt's own texts (file dialogs, standard buttons) in the UI language
  qttranslations5-l10n
  # libraries
  libcurl4-openssl-dev libjsoncpp-dev libssl-dev openssl libcpp-httplib-dev libspdlog-dev
  # the account server: its database and the QR codes of its development login pages
  libsqlite3-dev libqrencode-dev zlib1g-dev
  # tests
  libgtest-dev libgmock-dev xvfb xauth tzdata
  # the browser tests trust their private CA through an NSS database (certutil)
  libnss3-tools
  # fuzz targets with libFuzzer (scripts/fuzz.sh)
  clang libclang-rt-14-dev
  # fonts: icon font and a CJK font for "Microsoft YaHei"
  fonts-font-awesome fonts-wqy-microhei
)

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

apt_install() {
  local missing=() pkg name want ok state
  local -A installed=()
  # One query for all: a program per package costs the run command seconds.
  while read -r name want ok state; do
    if [ "$want $ok $state" = "install ok installed" ]; then
      installed[$name]=1
    fi
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null || true)
  for pkg in "$@"; do
    [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

apt_install "${packages[@]}"

# The stand-in Flash player (Ruffle's web build). A built tree
# (build/dist/bin/player/, or that of $TORVANE_BUILD_DIR) or the unpacked
# cache that holds every file with its SHA-256 in cmake/ruffle.lock is enough:
# CMake builds from either. Otherwise the tarball comes from the cache outside
# the repository, or from npm when the cache lacks it (which this script says),
# and is unpacked only after its SHA-512 matches the lock's.
lock="$here/cmake/ruffle.lock"
player_version="$(sed -n 's/^version=//p' "$lock")"
player_sha512="$(sed -n 's/^sha512=//p' "$lock")"
player_sums="$(sed -n 's/^sha256=//p' "$lock")"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/torvane"
tarball="$cache/ruffle-rs-ruffle-$player_version.tgz"
unpacked="$cache/ruffle-$player_version"
built="${TORVANE_BUILD_DIR:-$here/build}/dist/bin/player"

# True when the folder holds every file of the player with the lock's hash.
holds_player() {
  [ -d "$1" ] && (cd "$1" && sha256sum --check --status --strict - <<<"$player_sums") 2>/dev/null
}

if holds_player "$built" || holds_player "$unpacked"; then
  exit 0
fi
mkdir -p "$cache"
if [ ! -f "$tarball" ]; then
  command -v npm >/dev/null 2>&1 || apt_install npm
  echo "deps.sh: fetching the stand-in Flash player @ruffle-rs/ruffle@$player_version (about 10 MB) from the npm registry into $cache" >&2
  fetch="$(mktemp -d "$cache/fetch.XXXXXX")"
  if ! (cd "$fetch" && npm pack --silent "@ruffle-rs/ruffle@$player_version" >/dev/null 2>&1) ||
    [ ! -f "$fetch/ruffle-rs-ruffle-$player_version.tgz" ]; then
    rm -rf "$fetch"
    echo "deps.sh: npm could not fetch @ruffle-rs/ruffle@$player_version; reach the npm registry, or put ruffle-rs-ruffle-$player_version.tgz into $cache, and run again" >&2
    exit 1
  fi
  mv "$fetch/ruffle-rs-ruffle-$player_version.tgz" "$tarball"
  rm -rf "$fetch"
fi
if [ "$(sha512sum "$tarball" | cut -d' ' -f1)" != "$player_sha512" ]; then
  echo "deps.sh: $tarball does not have the SHA-512 of cmake/ruffle.lock; delete it and run again" >&2
  exit 1
fi
staging="$(mktemp -d "$cache/unpack.XXXXXX")"
tar -xzf "$tarball" -C "$staging" --no-same-owner --no-same-permissions
if ! holds_player "$staging/package"; then
  rm -rf "$staging"
  echo "deps.sh: the files of $tarball do not have the SHA-256 of cmake/ruffle.lock; the lock's lines disagree" >&2
  exit 1
fi
rm -rf "$unpacked"
mv "$staging/package" "$unpacked"
rm -rf "$staging"
