#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed time over a copy of its
# seed corpus (libFuzzer runs every seed first). Fails when a target crashes, hangs (-timeout)
# or grows past -rss_limit_mb.
#   PIVRA_FUZZ_SECONDS  time per target (default 60; scripts/test.sh runs a short time)
#   PIVRA_FUZZ_SEED     libFuzzer's random seed (default 1, so a run can be repeated exactly;
#                       explore further with a longer time or another seed)
#   PIVRA_FUZZ_TARGETS  space-separated subset of targets (default all)
#   PIVRA_FUZZ_JOBS     build jobs and targets run at a time (default: processor count)
#   PIVRA_FUZZ_BUILD    a build folder that already holds the targets (scripts/sanitize.sh's
#                       build/asan on Linux); default build/fuzz, configured here with
#                       optimisation, which fuzzes faster over long runs
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stages.sh

seconds="${PIVRA_FUZZ_SECONDS:-60}"
seed="${PIVRA_FUZZ_SEED:-1}"
jobs="${PIVRA_FUZZ_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu)}"
build="${PIVRA_FUZZ_BUILD:-build/fuzz}"
targets="${PIVRA_FUZZ_TARGETS:-$(cd fuzz/corpus && ls)}"

if [[ -z "${PIVRA_FUZZ_BUILD:-}" ]]; then
  stage "fuzz: configure" env CC="${CC:-clang}" CXX="${CXX:-clang++}" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIVRA_BUILD_FUZZ=ON \
    -DPIVRA_BUILD_GUI=OFF -DPIVRA_BUILD_TESTS=OFF >/dev/null
elif ! grep -q '^PIVRA_BUILD_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "fuzz.sh: $build was not configured with PIVRA_BUILD_FUZZ=ON" >&2
  exit 1
fi
# Nothing to do when the folder's build has made them already.
stage "fuzz: build" cmake --build "$build" -j"$jobs" --target fuzz_all

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# One target over a copy of its seeds; the repository's seeds stay untouched: new inputs and
# crash files go to the copy.
run_one() {
  local name="$1" binary="$build/fuzz/fuzz_$1" work="$build/runs/$1"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp fuzz/corpus/"$name"/* "$work/corpus/"
  "$binary" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$work/log.txt" 2>&1
}

# The targets run side by side, as many at a time as there are jobs (each is one process).
run_targets() {
  local name
  failed=()
  local -a batch=()
  for name in $targets; do
    run_one "$name" &
    batch+=("$name:$!")
    if ((${#batch[@]} == jobs)); then
      wait_batch || true
    fi
  done
  wait_batch || true
  if ((${#failed[@]})); then
    echo "Failed fuzz targets: ${failed[*]}"
    return 1
  fi
  echo "All fuzz targets ran clean."
}

# Waits for the running batch and reports each target in turn.
wait_batch() {
  local entry name pid work
  ((${#batch[@]})) || return 0
  for entry in "${batch[@]}"; do
    name="${entry%%:*}"
    pid="${entry##*:}"
    work="$build/runs/$name"
    if wait "$pid"; then
      echo "fuzz_$name: $(grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" \
        "$work/log.txt" | tr -s ' ' | tr '\n' ' ')"
    else
      echo "fuzz_$name FAILED; log: $work/log.txt, inputs: $work/artifacts/"
      tail -n 40 "$work/log.txt"
      failed+=("$name")
    fi
  done
  batch=()
}

stage "fuzz: run ${seconds}s each" run_targets
