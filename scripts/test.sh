#!/usr/bin/env bash
# Sets up, builds and runs every test: sanitizer builds, fuzzers, the libplist 2.6 build, then
# the unit and window tests (the window tests under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu)"
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$jobs"

# Sanitizer builds and the fuzzers run first when their scripts are present; the full test
# run (unit and window tests) comes last, so its summary closes the output.
if [[ -x scripts/sanitize.sh ]]; then scripts/sanitize.sh; fi
if [[ -x scripts/fuzz.sh && "$(uname -s)" != "Darwin" ]]; then scripts/fuzz.sh; fi
# The core libraries against libplist 2.6 (what Homebrew installs), with the same records as
# the main build's (Linux: the distribution's libplist).
if [[ -x scripts/plist26.sh && "$(uname -s)" != "Darwin" ]]; then scripts/plist26.sh; fi

if [[ "$(uname -s)" == "Darwin" ]]; then
  ctest --test-dir build/debug --output-on-failure --timeout 600 -j"$jobs"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir build/debug --output-on-failure --timeout 600 -j"$jobs"
fi
