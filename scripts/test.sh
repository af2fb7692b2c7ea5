#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, then the window tests under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu)"
cmake --preset debug >/dev/null
cmake --build --preset debug -j"$jobs"

run_ctest() { ctest --test-dir build/debug --output-on-failure --timeout 600 "$@"; }

run_ctest -L unit -j"$jobs"
if [[ "$(uname -s)" == "Darwin" ]]; then
  run_ctest -L gui
else
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build/debug --output-on-failure \
    --timeout 600 -L gui
fi
