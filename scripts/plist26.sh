#!/usr/bin/env bash
# Builds and tests the core libraries against libplist 2.6, the version Homebrew installs on
# macOS, while the main build links the distribution's (2.2 on Debian bookworm):
#   1. libplist 2.6 from third_party/, once, into a prefix under build/ (kept between runs);
#   2. the core libraries, the unit tests that read property lists and pivra-scan against it,
#      in build/plist26;
#   3. those unit tests;
#   4. pivra-scan of both builds over the same corpora (a generated one and the fuzzers' seed
#      lists as Info.plist files): the JSON must be identical.
# Needs the main build (build/debug, as scripts/test.sh makes it) for step 4.
#   PIVRA_PLIST26_JOBS  build and test jobs (default: processor count)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${PIVRA_PLIST26_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu)}"

version=2.6.0
tarball="third_party/libplist-$version.tar.gz"
prefix="$root/build/libplist-$version"
build="$root/build/plist26"
main_scan="$root/build/debug/cli/pivra-scan"

# 1. libplist, rebuilt only when the tarball changes.
sum="$(sha256sum "$tarball" | cut -d' ' -f1)"
if [[ ! -f "$prefix/.built" || "$(cat "$prefix/.built")" != "$sum" ]]; then
  echo "== libplist $version: build into $prefix"
  src="$root/build/libplist-$version-src"
  rm -rf "$src" "$prefix"
  mkdir -p "$src"
  tar -xzf "$tarball" -C "$src" --strip-components=1
  (
    cd "$src"
    NOCONFIGURE=1 ./autogen.sh >/dev/null
    # No Python binding, no static copy.
    ./configure --prefix="$prefix" --without-cython --disable-static \
      CFLAGS="-O2" >/dev/null
    make -j"$jobs" >/dev/null
    make install >/dev/null
  )
  rm -rf "$src"
  echo "$sum" >"$prefix/.built"
fi

# 2. The core libraries against it. The corpus generator comes from the benchmarks; the
#    window code is left out. The run path points at the prefix, so no test can load the
#    distribution's libplist instead.
echo "== plist26: configure and build"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DPIVRA_BUILD_GUI=OFF -DPIVRA_BUILD_TESTS=ON -DPIVRA_BUILD_BENCH=ON \
  -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
grep -q "^PLIST_VERSION:INTERNAL=$version$" "$build/CMakeCache.txt" || {
  echo "plist26: the build did not find libplist $version" >&2
  exit 1
}
# The test binaries that read property lists (the parsers, the probes, the hostile inputs, the
# command and the bundle's Info.plist); the others would only repeat the main build's run.
tests=(scanner_tests hostile_tests cli_tests packaging_tests)
cmake --build "$build" -j"$jobs" --target "${tests[@]}" pivra-scan pivra-corpus

lib="$(ldd "$build/cli/pivra-scan" | awk '/libplist/ {print $3}')"
case "$lib" in
  "$prefix"/lib/*) echo "plist26: pivra-scan loads $lib" ;;
  *)
    echo "plist26: pivra-scan loads '$lib', not the library in $prefix" >&2
    exit 1
    ;;
esac

# 3. Their unit tests.
echo "== plist26: unit tests (${tests[*]})"
# Only built test binaries register their tests, so this runs those four (and the table checks).
# Left out: the slow ones that walk deep folders or decode icons and read no property list the
# others do not (the main run has them); the fuzzers' seed lists are scanned below.
slow='HostileTreeTest\.|DeepFolderChainOnAWorkerStack|DeepTreesDoNotExhaustAWorkerStack|^Icns\.'
ctest --test-dir "$build" -L unit -E "$slow" -j"$jobs" --output-on-failure --timeout 600

# 4. The same records from both builds.
echo "== plist26: pivra-scan parity with $(pkg-config --modversion libplist-2.0)"
work="$build/parity"
rm -rf "$work"
mkdir -p "$work"
"$build/bench/pivra-corpus" "$work/corpus" 300 --files-per-bundle-scale 0.05 >/dev/null
# The fuzzers' seed property lists, each the Info.plist of a bundle: binary lists with cut text,
# shared and broken references, deep XML.
mkdir -p "$work/seeds"
for seed in fuzz/corpus/info_plist/*; do
  bundle="$work/seeds/$(basename "$seed").app"
  mkdir -p "$bundle/Contents/MacOS"
  cp "$seed" "$bundle/Contents/Info.plist"
done
corpora=("$work/corpus" "$work/seeds")
# The records of an app-list JSON file, one per line, sorted: apps of the same name keep the
# order the workers finished them in, which differs from run to run.
records() {
  awk '/^  \{$/ {rec = ""; inside = 1; next}
       /^  \}$/ {print rec; inside = 0; next}
       inside {rec = rec $0 "\037"}' "$1" | LC_ALL=C sort
}
status=0
for corpus in "${corpora[@]}"; do
  name="$(basename "$corpus")"
  for b in main 26; do
    scan="$main_scan"
    [[ $b == 26 ]] && scan="$build/cli/pivra-scan"
    # Same language and clock for both, so nothing but the library can differ.
    LC_ALL=C.UTF-8 LANG=C.UTF-8 "$scan" --root "$corpus" --json "$work/$name-$b.json" \
      >/dev/null 2>"$work/$name-$b.err" || true
  done
  if [[ ! -s "$work/$name-main.json" ]]; then
    echo "plist26: the main build wrote no JSON for $name" >&2
    status=1
  elif [[ "$(wc -c <"$work/$name-main.json")" == "$(wc -c <"$work/$name-26.json")" ]] &&
    cmp -s <(records "$work/$name-main.json") <(records "$work/$name-26.json"); then
    echo "plist26: $name: $(records "$work/$name-26.json" | wc -l) records, identical"
  else
    echo "plist26: $name: the JSON differs" >&2
    diff <(records "$work/$name-main.json" | tr '\037' '\n') \
      <(records "$work/$name-26.json" | tr '\037' '\n') | head -40 >&2 || true
    status=1
  fi
done
if ((status == 0)); then rm -rf "$work"; fi
exit $status
