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
       share/metainfo/app.pivra.Pivra.metainfo.xml share/man/man1/pivra-scan.1.gz
       share/man/man1/pivra.1.gz share/bash-completion/completions/pivra-scan
       share/doc/pivra/copyright share/doc/pivra/changelog.Debian.gz
       share/lintian/overrides/pivra)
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

# The man pages render without warnings and pivra-scan's says what --help says.
for page in pivra-scan pivra; do
  text=$(gzip -dc "$root/share/man/man1/$page.1.gz")
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1)
    [[ -z $warnings ]] || fail "groff $page.1: $warnings"
  fi
  if command -v mandoc >/dev/null; then
    lint=$(mandoc -Tlint -W warning <<<"$text" 2>&1) || fail "mandoc -Tlint $page.1: $lint"
  fi
done
scan_page=$(gzip -dc "$root/share/man/man1/pivra-scan.1.gz")
grep -q -- '--sqlite' <<<"$scan_page" && fail "man page options are not escaped"
grep -q -- '\\-\\-sqlite' <<<"$scan_page" || fail "man page lacks --sqlite"
grep -q '^\.TH PIVRA-SCAN 1 [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] ' <<<"$scan_page" ||
  fail "man page without a date"

bash -c "source '$root/share/bash-completion/completions/pivra-scan' && complete -p pivra-scan" \
  | grep -q _pivra_scan || fail "the completion does not register for pivra-scan"
echo "installed files check out"
