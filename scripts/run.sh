#!/usr/bin/env bash
# Sets up, builds (release) and starts Pivra.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc 2>/dev/null || sysctl -n hw.ncpu)" --target pivra
if [[ "$(uname -s)" == "Darwin" ]]; then
  exec build/release/shell/Pivra.app/Contents/MacOS/Pivra
fi
exec build/release/shell/pivra
