#!/usr/bin/env bash
# Builds and tests the core libraries against other libplist versions than the main build's
# (the distribution's, 2.2 on Debian bookworm): by default 2.7.0, the version Homebrew installs
# on macOS. For each version:
#   1. libplist from third_party/, once, into a prefix under build/ (kept between runs);
#   2. the unit tests that read property lists and pivra-scan against it, in build/plist-VERSION,
#      configured like the debug preset so that ccache serves every object that does not
#      include libplist's header from the main build;
#   3. those unit tests;
#   4. pivra-scan of both builds over the same corpora (a generated one and the fuzzers' seed
#      lists as Info.plist files): the records must be identical.
# Needs the main build (build/debug, as scripts/test.sh makes it) for step 4.
#   PIVRA_PLIST_VERSIONS  space-separated versions with a tarball in third_party/
#                         (default 2.7.0; 2.6.0 is there too)
#   PIVRA_PLIST_JOBS      build and test jobs (default: processor count)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
root="$PWD"
jobs="${PIVRA_PLIST_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu)}"
versions="${PIVRA_PLIST_VERSIONS:-2.7.0}"
main="$root/build/debug"

for tool in "$main/cli/pivra-scan" "$main/bench/pivra-corpus"; do
  [[ -x "$tool" ]] || {
    echo "plist_versions.sh: $tool is missing; build the debug preset first" >&2
    exit 1
  }
done

# 1. libplist, rebuilt only when the tarball changes.
build_library() {
  local version="$1" tarball="third_party/libplist-$1.tar.gz" prefix="$root/build/libplist-$1"
  local sum src
  sum="$(sha256sum "$tarball" | cut -d' ' -f1)"
  if [[ -f "$prefix/.built" && "$(cat "$prefix/.built")" == "$sum" ]]; then return 0; fi
  src="$root/build/libplist-$version-src"
  rm -rf "$src" "$prefix"
  mkdir -p "$src"
  tar -xzf "$tarball" -C "$src" --strip-components=1
  (
    cd "$src"
    NOCONFIGURE=1 ./autogen.sh >/dev/null
    # No Python binding, no static copy, no tools.
    ./configure --prefix="$prefix" --without-cython --disable-static --without-tools \
      CFLAGS="-O2" >/dev/null
    make -j"$jobs" >/dev/null
    make install >/dev/null
  )
  rm -rf "$src"
  echo "$sum" >"$prefix/.built"
}

# The test binaries that read property lists (the parsers, the probes, the hostile inputs, the
# command and the bundle's Info.plist); the others would only repeat the main build's run.
tests=(scanner_tests hostile_tests cli_tests packaging_tests)

# 2. The tests and the command against it. The run path points at the prefix, so no test can
#    load the distribution's libplist instead.
build_tree() {
  local version="$1" prefix="$root/build/libplist-$1" build="$root/build/plist-$1" lib
  PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DPIVRA_BUILD_GUI=ON -DPIVRA_BUILD_TESTS=ON \
    -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
  grep -q "^PLIST_VERSION:INTERNAL=$version$" "$build/CMakeCache.txt" || {
    echo "plist_versions.sh: the build did not find libplist $version" >&2
    return 1
  }
  cmake --build "$build" -j"$jobs" --target "${tests[@]}" pivra-scan
  lib="$(ldd "$build/cli/pivra-scan" | awk '/libplist/ {print $3}')"
  case "$lib" in
    "$prefix"/lib/*) echo "plist $version: pivra-scan loads $lib" ;;
    *)
      echo "plist $version: pivra-scan loads '$lib', not the library in $prefix" >&2
      return 1
      ;;
  esac
}

# 3. Their unit tests: the tests of the binaries built here (and the table checks). Left out:
# the slow ones that walk deep folders or decode icons and read no property list the others do
# not (the main run has them); the fuzzers' seed lists are scanned below.
run_tests() {
  local dir="$root/build/plist-$1" skip
  skip='HostileTreeTest\.|DeepFolderChainOnAWorkerStack|DeepTreesDoNotExhaustAWorkerStack|^Icns\.'
  # Test entries whose program is not built here (a binary the folder's configuration has but
  # this check does not need): ctest names no command for them.
  skip+="$(ctest --test-dir "$dir" -N -L unit --show-only=json-v1 | python3 -c '
import json, os, re, sys
for t in json.load(sys.stdin)["tests"]:
    c = t.get("command") or []
    if not c or (os.path.isabs(c[0]) and not os.path.exists(c[0])):
        print("|^" + re.escape(t["name"]) + "$", end="")')"
  ctest --test-dir "$dir" -L unit -E "$skip" -j"$jobs" --output-on-failure --timeout 600
}

# The records of an app-list JSON file, one per line, sorted: apps of the same name keep the
# order the workers finished them in, which differs from run to run.
records() {
  awk '/^  \{$/ {rec = ""; inside = 1; next}
       /^  \}$/ {print rec; inside = 0; next}
       inside {rec = rec $0 "\037"}' "$1" | LC_ALL=C sort
}

# 4. The same records from both builds.
parity() {
  local version="$1" work="$root/build/plist-$1/parity" status=0 seed bundle corpus name b scan
  rm -rf "$work"
  mkdir -p "$work/seeds"
  "$main/bench/pivra-corpus" "$work/corpus" 300 --files-per-bundle-scale 0.05 >/dev/null
  # The fuzzers' seed property lists, each the Info.plist of a bundle: binary lists with cut
  # text, shared and broken references, deep XML, dates.
  for seed in fuzz/corpus/info_plist/*; do
    bundle="$work/seeds/$(basename "$seed").app"
    mkdir -p "$bundle/Contents/MacOS"
    cp "$seed" "$bundle/Contents/Info.plist"
  done
  for corpus in "$work/corpus" "$work/seeds"; do
    name="$(basename "$corpus")"
    for b in main other; do
      scan="$main/cli/pivra-scan"
      [[ $b == other ]] && scan="$root/build/plist-$version/cli/pivra-scan"
      # Same language and clock for both, so nothing but the library can differ.
      LC_ALL=C.UTF-8 LANG=C.UTF-8 "$scan" --root "$corpus" --json "$work/$name-$b.json" \
        >/dev/null 2>"$work/$name-$b.err" || true
    done
    if [[ ! -s "$work/$name-main.json" ]]; then
      echo "plist $version: the main build wrote no JSON for $name" >&2
      status=1
    elif [[ "$(wc -c <"$work/$name-main.json")" == "$(wc -c <"$work/$name-other.json")" ]] &&
      cmp -s <(records "$work/$name-main.json") <(records "$work/$name-other.json"); then
      echo "plist $version: $name: $(records "$work/$name-other.json" | wc -l) records," \
        "identical to $(pkg-config --modversion libplist-2.0)'s"
    else
      echo "plist $version: $name: the JSON differs" >&2
      diff <(records "$work/$name-main.json" | tr '\037' '\n') \
        <(records "$work/$name-other.json" | tr '\037' '\n') | head -40 >&2 || true
      status=1
    fi
  done
  if ((status == 0)); then rm -rf "$work"; fi
  return $status
}

for version in $versions; do
  stage "libplist $version: build" build_library "$version"
  stage "plist $version: configure, build" build_tree "$version"
  stage "plist $version: unit tests" run_tests "$version"
  stage "plist $version: scan parity" parity "$version"
done
