#!/usr/bin/env bash
# Installs what Pivra needs to build and test. The only place that installs anything.
# Debian/Ubuntu: apt-get (as root, or through sudo). macOS: Homebrew.
set -euo pipefail

debian_packages=(
  build-essential cmake ninja-build pkg-config git
  libwxgtk3.2-dev libplist-dev libpng-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsimdjson-dev
  xvfb xauth x11-utils xdotool dbus-daemon imagemagick fonts-dejavu-core
  libssl-dev libsqlite3-dev sqlite3 desktop-file-utils appstream dpkg-dev file groff-base
  clang libclang-rt-dev hyperfine time locales
  # The update check: HTTP, appcast XML, electron-updater YAML.
  libcurl4-openssl-dev libpugixml-dev libyaml-cpp-dev
  # The signature check's seal rules: RE2 (linear time, bounded memory); its seal reader:
  # libxml2 (macOS has it in the SDK).
  libre2-dev libxml2-dev
  # Its tests: a local HTTPS server (python3) with a throw-away CA (openssl).
  python3 openssl
  # The Debian package's policy check and the man pages' strict checker.
  lintian mandoc
  # libplist 2.7 built from source for the second library check; the Unicode database for the
  # generated tables' checks.
  autoconf automake libtool unicode-data
  # The HTML report's browser test: headless Chromium, its driver, selenium, poppler (PDF pages).
  chromium chromium-driver python3-selenium poppler-utils
  # Shares objects between the build folders of scripts/test.sh.
  ccache
)

if [[ "$(uname -s)" == "Darwin" ]]; then
  # Apple's compiler, SDK, sips and iconutil come with the Xcode command-line tools.
  if ! xcode-select -p >/dev/null 2>&1; then
    echo "The Xcode command-line tools are needed: run xcode-select --install" >&2
    exit 1
  fi
  command -v brew >/dev/null || { echo "Homebrew is needed: https://brew.sh" >&2; exit 1; }
  # wxwidgets@3.2: the project is built and tested on 3.2 (plain wxwidgets is a newer series);
  # its wx-config is installed as wx-config-3.2, which CMakeLists.txt looks for. SQLite and
  # libcurl are macOS's own (cmake/MacLibraries.cmake), so neither comes from here.
  brew_packages=(
    cmake
    ninja
    pkg-config
    wxwidgets@3.2
    libplist
    libpng
    openssl@3
    googletest
    google-benchmark
    nlohmann-json
    simdjson
    hyperfine
    pugixml
    yaml-cpp
    re2
  )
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

# A German locale for the tests that run the program's formatting and the toolkit in German.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  # Debian reads /etc/locale.gen; Ubuntu's locale-gen also takes the name.
  $sudo locale-gen >/dev/null || $sudo locale-gen de_DE.UTF-8 >/dev/null ||
    echo "setup: could not generate de_DE.UTF-8; the German-locale tests will skip" >&2
fi
