#!/usr/bin/env bash
# Sets up, builds and runs every test, as CI does (.ci/run): the debug build; on Linux the
# sanitizer builds, the fuzz targets over their seed corpora for a short time each and the core
# libraries against libplist 2.7; then the unit, window, package and browser tests of the debug
# build (the window tests under Xvfb). Ends with how long each stage took.
#   PIVRA_FUZZ_SECONDS  fuzzing time per target here (default 10; scripts/fuzz.sh alone: 60)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh
jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu)"
darwin=0
if [[ "$(uname -s)" == "Darwin" ]]; then darwin=1; fi

stage setup scripts/setup.sh
# ccache (when installed) serves the objects the build folders share, above all those of the
# libplist check, which differ from the debug build's only where libplist's header is included.
# Paths are hashed relative to the checkout, and not the build folder's own name.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

stage "debug: configure" cmake --preset debug >/dev/null
stage "debug: build" cmake --build --preset debug -j"$jobs"

# Sanitizer builds, the fuzzers and the other libplist come before the debug build's own tests,
# so that the test summary closes the output, just above the table of times.
scripts/sanitize.sh
if ((!darwin)); then
  # The asan folder holds the fuzz targets already; longer runs: scripts/fuzz.sh by hand.
  PIVRA_FUZZ_BUILD=build/asan PIVRA_FUZZ_SECONDS="${PIVRA_FUZZ_SECONDS:-10}" scripts/fuzz.sh
  # The core libraries against libplist 2.7 (what Homebrew installs), with the same records as
  # the main build's (the distribution's libplist).
  scripts/plist_versions.sh
fi

if ((darwin)); then
  stage "debug: tests" ctest --test-dir build/debug --output-on-failure --timeout 600 -j"$jobs"
else
  stage "debug: tests" xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build/debug --output-on-failure --timeout 600 -j"$jobs"
fi
