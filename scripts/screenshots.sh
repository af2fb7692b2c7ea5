#!/usr/bin/env bash
# Saves screenshots of the main window under Xvfb, in English and German, empty and after a
# scan of a few sample bundles (for review; not a test). Needs a built debug or release tree.
#   scripts/screenshots.sh [FOLDER]   the review set, into FOLDER (default screenshots/)
#   scripts/screenshots.sh --docs     the README's pictures: docs/window.png (the window after a
#                                     scan) and docs/html-report.png (the report of that scan in
#                                     headless Chromium)
set -euo pipefail
cd "$(dirname "$0")/.."
docs=no
if [[ "${1:-}" == --docs ]]; then
  docs=yes
  shift
fi
if [[ "$(uname -s)" == "Darwin" ]]; then
  # Xvfb and the language variables it relies on are Linux's; macOS takes screenshots itself.
  echo "screenshots.sh runs on Linux (Xvfb); on a Mac use screencapture -w." >&2
  exit 1
fi
out="${1:-screenshots}"
mkdir -p "$out"
app=""
scan=""
for candidate in build/debug build/release; do
  if [[ -x "$candidate/shell/pivra" ]]; then
    app="$candidate/shell/pivra"
    scan="$candidate/cli/pivra-scan"
    break
  fi
done
[[ -n "$app" ]] || { echo "Build Pivra first (cmake --preset debug && cmake --build --preset debug)." >&2; exit 1; }

home="$(mktemp -d)"
home_root="$home"
trap 'rm -rf "$home_root"; kill "${xvfb_pid:-0}" 2>/dev/null || true' EXIT
# A few sample bundles under ~/Applications for the scanned shots.
make_bundle() {
  local dir="$home/Applications/$1.app"
  mkdir -p "$dir/Contents/MacOS"
  cat >"$dir/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleName</key><string>$1</string>
<key>CFBundleShortVersionString</key><string>$2</string>
<key>CFBundleIdentifier</key><string>$3</string>
<key>LSUIElement</key><$4/>
</dict></plist>
PLIST
  head -c "$5" /dev/zero >"$dir/Contents/MacOS/$1"
}
# An .icns file holding one PNG chunk (ic07) of a coloured square with a white mark.
be32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
make_icon() {  # bundle name, colour
  local res="$home/Applications/$1.app/Contents/Resources" png
  mkdir -p "$res"
  png="$home/icon.png"
  convert -size 128x128 xc:none -fill "$2" -draw "roundrectangle 8,8 120,120 24,24" \
    -fill white -draw "circle 64,64 64,36" "png32:$png"
  local size
  size=$(stat -c %s "$png" 2>/dev/null || stat -f %z "$png")
  { printf 'icns'; printf "$(be32 $((size + 16)))"; printf 'ic07'; printf "$(be32 $((size + 8)))"; cat "$png"; } \
    >"$res/AppIcon.icns"
}
make_bundle "Notes" "4.11" "com.apple.Notes" false 120000
make_bundle "Tabby" "1.0.2" "org.tabby.terminal" false 5400000
make_bundle "Menu Clock" "" "com.example.clock" true 80000
make_bundle "Café Planner" "3.2" "de.cafe.planner" false 2300000
make_icon "Notes" "#f5b400"
make_icon "Café Planner" "#8b5a2b"
# Enough plain bundles to scroll, and one with an icon that only shows after scrolling.
for i in $(seq -w 1 24); do make_bundle "Utility $i" "1.$i" "com.example.utility$i" false $((10#$i * 1000)); done
make_bundle "Zeta Paint" "2.0" "com.example.zeta" false 900000
make_icon "Zeta Paint" "#2aa84a"

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

shoot() {  # language, name, scan?
  local lang="$1" name="$2" scan="$3"
  DISPLAY="$display" HOME="$home" LANGUAGE="$lang" LANG="$lang.UTF-8" "$app" &
  local pid=$!
  sleep 2
  if [[ "$scan" == yes ]]; then
    local wid geometry x y
    wid="$(DISPLAY="$display" xdotool search --sync --onlyvisible --name Pivra | head -n1)"
    eval "$(DISPLAY="$display" xdotool getwindowgeometry --shell "$wid")"
    # The client area starts below the window's menu bar.
    x="$X" y="$((Y + 24))"
    DISPLAY="$display" xdotool mousemove $((x + 580)) $((y + 576)) click 1   # extended folders
    sleep 0.3
    DISPLAY="$display" xdotool mousemove $((x + 60)) $((y + 24)) click 1    # scan
    sleep 4
    DISPLAY="$display" import -window root "$out/$name.png"
    # The last rows: a click on the first row, then End.
    DISPLAY="$display" xdotool mousemove $((x + 150)) $((y + 110)) click 1 key End
    sleep 0.5
    DISPLAY="$display" import -window root "$out/$name-end.png"
  else
    DISPLAY="$display" import -window root "$out/$name.png"
  fi
  # Quitting from the keyboard shows the support prompt first; a termination request then
  # closes it and ends the program without asking.
  local main
  main="$(DISPLAY="$display" xdotool search --onlyvisible --name Pivra | head -n1)"
  DISPLAY="$display" xdotool windowfocus --sync "$main" key --clearmodifiers ctrl+q
  sleep 1
  DISPLAY="$display" import -window root "$out/$name-quit.png"
  kill -TERM "$pid" 2>/dev/null || true
  sleep 1
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# The README's pictures: the window alone after a scan, and the HTML report of the same apps:
# the benchmark's generated corpus (architectures, signers, sizes and years like a real Mac's).
docs_shots() {
  local corpus_tool="${app%/shell/pivra}/bench/pivra-corpus"
  [[ -x "$corpus_tool" ]] || { echo "Build pivra-corpus first (--target pivra-corpus)." >&2; exit 1; }
  home="$home/mac"
  mkdir -p "$home"
  "$corpus_tool" "$home/Applications" 60 --files-per-bundle-scale 0.02 >/dev/null
  DISPLAY="$display" HOME="$home" LANGUAGE=en LANG=en_US.UTF-8 "$app" &
  local pid=$! wid X Y WIDTH HEIGHT SCREEN WINDOW
  wid="$(DISPLAY="$display" xdotool search --sync --onlyvisible --name Pivra | head -n1)"
  sleep 2
  eval "$(DISPLAY="$display" xdotool getwindowgeometry --shell "$wid")"
  DISPLAY="$display" xdotool mousemove $((X + 580)) $((Y + 24 + 576)) click 1   # extended folders
  sleep 0.3
  DISPLAY="$display" xdotool mousemove $((X + 60)) $((Y + 24 + 24)) click 1     # scan
  sleep 4
  DISPLAY="$display" xdotool mousemove $((X + 900)) $((Y + 700))                # off the list
  sleep 0.5
  DISPLAY="$display" import -window "$wid" docs/window.png
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  [[ -x "$scan" ]] || { echo "Build pivra-scan first (--target pivra-scan)." >&2; exit 1; }
  local browser
  browser="$(command -v chromium || command -v chromium-browser || command -v google-chrome || true)"
  [[ -n "$browser" ]] || { echo "The report's picture needs Chromium." >&2; exit 1; }
  HOME="$home" LANGUAGE=en LANG=en_US.UTF-8 "$scan" --root "$home/Applications" --components \
    --quiet --html "$home/report.html"
  # Chromium's sandbox refuses to run as root, as in a CI container.
  "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1280,960 \
    --user-data-dir="$home/chromium" --screenshot="$PWD/docs/html-report.png" \
    "file://$home/report.html" >/dev/null 2>&1
  echo "docs/window.png and docs/html-report.png written"
}
if [[ "$docs" == yes ]]; then
  docs_shots
  exit 0
fi

shoot en_US main-en no
shoot de_DE main-de no
shoot en_US scanned-en yes
shoot de_DE scanned-de yes
echo "Screenshots in $out/"
