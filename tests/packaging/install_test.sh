#!/usr/bin/env bash
# Installs the build into a scratch folder, as a package would under /usr, and checks what
# desktops, AppStream clients, man and bash find there.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$scratch" cmake --install "$build" --prefix /usr >/dev/null
root=$scratch/usr

sizes=(16 22 24 32 48 64 128 256 512)
files=(bin/pivra bin/pivra-scan share/applications/pivra.desktop
       share/metainfo/app.pivra.Pivra.metainfo.xml share/man/man1/pivra-scan.1
       share/bash-completion/completions/pivra-scan)
for size in "${sizes[@]}"; do files+=("share/icons/hicolor/${size}x${size}/apps/pivra.png"); done
for f in "${files[@]}"; do [[ -f $root/$f ]] || fail "$f is not installed"; done
for f in bin/pivra bin/pivra-scan; do [[ -x $root/$f ]] || fail "$f is not executable"; done
# Nothing else: no test programs, build tools or stray files.
extra=$(cd "$root" && find . -type f | sed 's|^\./||' | sort |
        comm -13 <(printf '%s\n' "${files[@]}" | sort) -)
[[ -z $extra ]] || fail "unexpected files installed: $extra"

desktop=$root/share/applications/pivra.desktop
metainfo=$root/share/metainfo/app.pivra.Pivra.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" >/dev/null ||
  fail "appstreamcli validate: $(appstreamcli validate --no-net "$metainfo")"

# The entry starts the installed program and names the installed icon; the metainfo launches
# this entry.
grep -qx 'Exec=pivra' "$desktop" || fail "Exec is not pivra"
grep -qx 'Icon=pivra' "$desktop" || fail "Icon is not pivra"
grep -q '<launchable type="desktop-id">pivra.desktop</launchable>' "$metainfo" ||
  fail "metainfo does not launch pivra.desktop"

for size in "${sizes[@]}"; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/pivra.png
  file -b "$icon" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "$icon: $(file -b "$icon")"
done

"$root/bin/pivra-scan" --version | grep -qx "pivra-scan [0-9.]*" ||
  fail "installed pivra-scan does not run"

# The man page renders without warnings and says what --help says.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$root/share/man/man1/pivra-scan.1" 2>&1)
  [[ -z $warnings ]] || fail "groff: $warnings"
fi
grep -q -- '--sqlite' "$root/share/man/man1/pivra-scan.1" && fail "man page options are not escaped"
grep -q -- '\\-\\-sqlite' "$root/share/man/man1/pivra-scan.1" || fail "man page lacks --sqlite"

bash -c "source '$root/share/bash-completion/completions/pivra-scan' && complete -p pivra-scan" \
  | grep -q _pivra_scan || fail "the completion does not register for pivra-scan"
echo "installed files check out"
