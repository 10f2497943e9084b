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
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

apt_install "${packages[@]}"

# The stand-in Flash player (Ruffle's web build). Its tarball stays in a cache
# outside the repository; npm is asked only when the cache lacks it, and the
# tarball is unpacked only after its SHA-512 matches the one recorded in
# cmake/ruffle.lock. CMake copies the unpacked files into the install tree.
lock="$here/cmake/ruffle.lock"
player_version="$(sed -n 's/^version=//p' "$lock")"
player_sha512="$(sed -n 's/^sha512=//p' "$lock")"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/torvane"
tarball="$cache/ruffle-rs-ruffle-$player_version.tgz"
unpacked="$cache/ruffle-$player_version"

if [ -f "$unpacked/.sha512" ] && [ "$(cat "$unpacked/.sha512")" = "$player_sha512" ]; then
  exit 0
fi
mkdir -p "$cache"
if [ ! -f "$tarball" ]; then
  command -v npm >/dev/null 2>&1 || apt_install npm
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
echo "$player_sha512" > "$staging/package/.sha512"
rm -rf "$unpacked"
mv "$staging/package" "$unpacked"
rm -rf "$staging"
