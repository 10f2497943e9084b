#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Torvane.
# Idempotent and quiet when everything is already there.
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

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
