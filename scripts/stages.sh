# Sourced by the build and test scripts: `stage NAME COMMAND...` runs COMMAND and records how
# long it took, wall clock and processor time (user + system of everything it started). The
# script that sources this first prints the table of every stage at its exit, including the
# stages of the scripts it runs, and a stage that failed is marked so. Bash 3.2 (macOS) safe.

# Processor seconds of the shell's finished children, into _pivra_cpu. `times` must run in this
# shell itself: in a command substitution it would be a new process with no children yet.
_pivra_cpu_now() {
  local file="$PIVRA_STAGE_LOG.times"
  times >"$file"
  _pivra_cpu="$(sed -n 2p "$file" | awk '{
    t = 0
    for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.1f", t }')"
  rm -f "$file"
}

if [[ -z "${PIVRA_STAGE_LOG:-}" ]]; then
  PIVRA_STAGE_LOG="$(mktemp "${TMPDIR:-/tmp}/pivra-stages.XXXXXX")"
  export PIVRA_STAGE_LOG
  _pivra_stage_owner=1
else
  _pivra_stage_owner=0
fi
_pivra_stage_name=""

stage_table() {
  [[ -s "$PIVRA_STAGE_LOG" ]] || return 0
  echo
  awk -F '\t' '
    BEGIN { printf "%-34s %8s %8s\n", "stage", "wall s", "cpu s" }
    { printf "%-34s %8d %8d%s\n", $1, $2, $3, ($4 == "" ? "" : "  " $4); w += $2 }
    END { printf "%-34s %8d\n", "total (wall)", w }' "$PIVRA_STAGE_LOG"
}

_pivra_stage_record() {
  _pivra_cpu_now
  printf '%s\t%d\t%s\t%s\n' "$_pivra_stage_name" $((SECONDS - _pivra_stage_start)) \
    "$(awk -v a="$_pivra_cpu" -v b="$_pivra_stage_cpu" 'BEGIN {printf "%.0f", a - b}')" \
    "$1" >>"$PIVRA_STAGE_LOG"
  _pivra_stage_name=""
}

_pivra_stage_exit() {
  local status=$?
  if [[ -n "$_pivra_stage_name" ]]; then
    _pivra_stage_record "FAILED ($status)"
  fi
  if ((_pivra_stage_owner)); then
    stage_table
    rm -f "$PIVRA_STAGE_LOG"
  fi
  return $status
}
trap _pivra_stage_exit EXIT

# Stages do not nest: a stage that runs a script with stages of its own is that script's call.
stage() {
  local name="$1"
  shift
  echo "== $name" >&2
  _pivra_stage_name="$name"
  _pivra_stage_start=$SECONDS
  _pivra_cpu_now
  _pivra_stage_cpu="$_pivra_cpu"
  "$@"
  _pivra_stage_record ""
}
