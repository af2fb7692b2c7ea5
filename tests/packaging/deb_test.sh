#!/usr/bin/env bash
# Builds the Debian package with cpack and looks inside: fields, dependencies, files.
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
debs=("$scratch"/pivra_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single pivra_*.deb: ${debs[*]}"
deb=${debs[0]}

[[ $(dpkg-deb --field "$deb" Package) == pivra ]] || fail "package name"
[[ -n $(dpkg-deb --field "$deb" Maintainer) ]] || fail "no maintainer"
[[ $(dpkg-deb --field "$deb" Architecture) == "$(dpkg --print-architecture)" ]] ||
  fail "architecture"

# dpkg-shlibdeps found the shared libraries both programs link.
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libstdc++6 libplist libsqlite3 libpng libwx libglib2.0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/pivra ./usr/bin/pivra-scan ./usr/share/applications/pivra.desktop \
         ./usr/share/metainfo/app.pivra.Pivra.metainfo.xml ./usr/share/man/man1/pivra-scan.1.gz \
         ./usr/share/man/man1/pivra.1.gz ./usr/share/doc/pivra/copyright \
         ./usr/share/doc/pivra/changelog.Debian.gz \
         ./usr/share/bash-completion/completions/pivra-scan \
         ./usr/share/icons/hicolor/256x256/apps/pivra.png; do
  grep -qx -- "$f" <<<"$contents" || fail "$f is not in the package"
done

dpkg-deb -x "$deb" "$scratch/root"
"$scratch/root/usr/bin/pivra-scan" --help | grep -q -- '--sqlite FILE' || fail "packaged pivra-scan"
desktop-file-validate "$scratch/root/usr/share/applications/pivra.desktop" || fail "desktop file"
# Debian's own checker: no errors or warnings. Hardening tags are expected only where the
# build is not a release build (the flags are added to release builds alone).
if command -v lintian >/dev/null; then
  lintian --info --display-info --pedantic --no-tag-display-limit "$deb" >"$scratch/lintian.log" 2>&1 || true
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  allowed='^$'
  [[ $build_type =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]] ||
    allowed='hardening-no-(fortify-functions|bindnow|relro|pie)'
  problems=$(grep -E '^[EW]: ' "$scratch/lintian.log" | grep -Ev "$allowed" || true)
  [[ -z $problems ]] || fail "lintian: $problems"
  grep -E '^[IP]: ' "$scratch/lintian.log" | grep -Ev "$allowed" >&2 || true
else
  echo "lintian is not installed: the package's policy check is skipped" >&2
fi
echo "package $(basename "$deb") checks out"
