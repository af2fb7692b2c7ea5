#!/usr/bin/env bash
# macOS: builds Pivra.app (release), installs it into a staging folder with its own copies of
# the Homebrew libraries, signed ad hoc (cmake/MacBundleFixup.cmake), checks it, and makes the
# disk image build/Pivra-VERSION.dmg: the app beside a link to /Applications.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "$(uname -s)" != "Darwin" ]]; then
  echo "macos_dmg.sh makes a macOS disk image and runs on macOS only" >&2
  exit 1
fi

cmake --preset release >/dev/null
cmake --build --preset release -j"$(sysctl -n hw.ncpu)" --target pivra
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)"

stage=build/dmg/Pivra
rm -rf build/dmg
cmake --install build/release --component app --prefix "$PWD/$stage"
app="$stage/Pivra.app"

# What was handed over must stand alone: the executable is the one the Info.plist names, no
# binary refers to a library outside the bundle and the system, and the signature holds.
exe="$(/usr/libexec/PlistBuddy -c 'Print :CFBundleExecutable' "$app/Contents/Info.plist")"
test -x "$app/Contents/MacOS/$exe"
status=0
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q 'Mach-O'; then
    # The lines ending in ":" name the file (or one slice of a universal file).
    outside="$(otool -L "$file" | grep -v ':$' | awk '{print $1}' |
      grep -vE '^(/System/|/usr/lib/|@executable_path/|@loader_path/|@rpath/)' || true)"
    if [[ -n "$outside" ]]; then
      echo "$file still refers to: $outside" >&2
      status=1
    fi
  fi
done < <(find "$app/Contents" -type f -print0)
((status == 0))
codesign --verify --deep --strict --verbose=2 "$app"
echo "LSMinimumSystemVersion: $(/usr/libexec/PlistBuddy -c 'Print :LSMinimumSystemVersion' \
  "$app/Contents/Info.plist")"

ln -s /Applications "$stage/Applications"
dmg="build/Pivra-$version.dmg"
rm -f "$dmg"
# hdiutil fails now and then on a busy Mac ("Resource busy") when something (Spotlight, an
# antivirus) still holds the staging folder or the new image: a few tries, a few seconds apart,
# and on the last failure the tool's own message.
tries=4
for ((try = 1; ; try++)); do
  if message="$(hdiutil create -volname Pivra -srcfolder "$stage" -ov -format UDZO "$dmg" 2>&1)"; then
    echo "$message"
    break
  fi
  if ((try == tries)); then
    echo "hdiutil create failed $tries times; its last message:" >&2
    echo "$message" >&2
    exit 1
  fi
  echo "hdiutil create failed (try $try of $tries), again in $((try * 5)) s: $message" >&2
  rm -f "$dmg"
  sleep $((try * 5))
done
hdiutil verify "$dmg"
echo "$dmg"
