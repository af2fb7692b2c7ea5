#!/usr/bin/env bash
# Installs what Pivra needs to build and test. The only place that installs anything.
# Debian/Ubuntu: apt-get (as root, or through sudo). macOS: Homebrew.
set -euo pipefail

debian_packages=(
  build-essential cmake ninja-build pkg-config git
  libwxgtk3.2-dev libplist-dev libpng-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
  libssl-dev libsqlite3-dev sqlite3 desktop-file-utils appstream dpkg-dev file
  clang libclang-rt-dev hyperfine time
)

if [[ "$(uname -s)" == "Darwin" ]]; then
  command -v brew >/dev/null || { echo "Homebrew is needed: https://brew.sh" >&2; exit 1; }
  brew_packages=(cmake ninja pkg-config wxwidgets libplist libpng openssl@3 googletest
                 google-benchmark nlohmann-json hyperfine)
  missing=()
  for p in "${brew_packages[@]}"; do brew list --versions "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if ((${#missing[@]})); then brew install "${missing[@]}"; fi
  exit 0
fi

if ! command -v apt-get >/dev/null; then
  echo "This setup script knows apt-get (Debian/Ubuntu) and Homebrew (macOS)." >&2
  echo "Install by hand: ${debian_packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
