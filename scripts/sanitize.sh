#!/usr/bin/env bash
# Builds the core libraries' tests with AddressSanitizer + UndefinedBehaviorSanitizer
# (preset asan, clang) and runs every unit test, then with ThreadSanitizer (preset tsan) and runs
# the tests that drive the scan engine's worker threads. Fails on the first sanitizer report.
# On Linux the asan folder also builds the libFuzzer targets (the same instrumented libraries),
# so that scripts/fuzz.sh can run them from there without building the libraries again.
#   PIVRA_SANITIZE_ONLY  "asan" or "tsan" to run one half (default both)
#   PIVRA_SANITIZE_JOBS  build and test jobs (default: processor count)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

jobs="${PIVRA_SANITIZE_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu)}"
only="${PIVRA_SANITIZE_ONLY:-}"

# Apple's AddressSanitizer has no leak checker and aborts every process asked for one.
leaks=1
if [[ "$(uname -s)" == "Darwin" ]]; then leaks=0; fi
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:detect_leaks=$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Sanitizer reports name functions only with a symbolizer.
if command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
fi

if [[ -z "$only" || "$only" == asan ]]; then
  # Apple's clang has no libFuzzer.
  fuzz=OFF
  if [[ "$(uname -s)" != "Darwin" ]]; then fuzz=ON; fi
  stage "asan: configure" cmake --preset asan -DPIVRA_BUILD_FUZZ=$fuzz >/dev/null
  # Only what its tests (and on Linux the fuzzers) need: every test binary, which brings the
  # programs its tests start, and fuzz_all; not the man pages, icons or the corpus tool.
  asan_targets=()
  while IFS= read -r t; do asan_targets+=("$t"); done < <(
    cmake --build --preset asan --target help | sed -nE 's/^([A-Za-z0-9_]+_tests|fuzz_all): .*/\1/p')
  stage "asan: build" cmake --build --preset asan -j"$jobs" --target "${asan_targets[@]}"
  stage "asan: unit tests" \
    ctest --test-dir build/asan -L unit -j"$jobs" --output-on-failure --timeout 900
fi

if [[ -z "$only" || "$only" == tsan ]]; then
  # The scanner tests run the worker pool; the hostile-tree test runs a whole scan on it, the
  # command's tests the scan with its progress and signal handling.
  tsan_tests=(scanner_tests hostile_tests cli_tests)
  stage "tsan: configure" cmake --preset tsan >/dev/null
  targets=()
  for t in "${tsan_tests[@]}"; do
    if cmake --build --preset tsan --target help | grep -q "^$t:"; then targets+=("$t"); fi
  done
  stage "tsan: build ${targets[*]}" cmake --build --preset tsan -j"$jobs" --target "${targets[@]}"
  # ctest has no test-binary filter: select the suites those binaries hold.
  suites=()
  for t in "${targets[@]}"; do
    binary="$(find build/tsan -type f -name "$t" -perm -u+x | head -n 1)"
    while IFS= read -r line; do
      [[ "$line" =~ ^([A-Za-z0-9_/]+)\.$ ]] && suites+=("${BASH_REMATCH[1]}")
    done < <("$binary" --gtest_list_tests)
  done
  regex="^($(printf '%s\n' "${suites[@]}" | sort -u | paste -sd '|' -))\\."
  stage "tsan: unit tests" \
    ctest --test-dir build/tsan -L unit -R "$regex" -j"$jobs" --output-on-failure --timeout 900
fi
echo "Sanitizer runs passed."
