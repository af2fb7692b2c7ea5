#!/bin/sh
# The README's daily diff (scripts/daily_diff.sh) run for real on a small corpus, with mail and
# the clock replaced: it mails the file it wrote, keeps a day's earlier changes, and keeps the
# previous scan when a scan fails. The README shows the script as it is in scripts/.
# daily_diff_test.sh PIVRA_SCAN SOURCE_DIR
set -u
scan=$1
source_dir=$2
script="$source_dir/scripts/daily_diff.sh"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir -p "$work/bin" "$work/state" "$work/home"
# pivra-scan over the corpus instead of this machine's folders.
cat > "$work/bin/pivra-scan" <<EOS
#!/bin/sh
exec "$scan" --root "$work/corpus" "\$@"
EOS
# mail keeps each message: its subject, recipient and text.
cat > "$work/bin/mail" <<EOS
#!/bin/sh
n=\$(ls "$work" | grep -c '^mail-')
{ echo "\$2 to \$3"; cat; } > "$work/mail-\$n"
EOS
# A clock that moves on at every call, as across midnight: the script must ask it once a run.
cat > "$work/bin/date" <<EOS
#!/bin/sh
n=\$(cat "$work/clock" 2>/dev/null || echo 0)
echo \$((n + 1)) > "$work/clock"
printf '2026-12-%02dT235959\n' \$((n + 1))
EOS
chmod +x "$work/bin/"*
bundle() {
  mkdir -p "$work/corpus/$1.app/Contents/MacOS"
  printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\"><dict><key>CFBundleName</key><string>$1</string></dict></plist>" \
    > "$work/corpus/$1.app/Contents/Info.plist"
}
run() {
  HOME="$work/home" PATH="$work/bin:$PATH" PIVRA_DIR="$work/state" PIVRA_MAIL_TO=ops@example.com \
    sh "$script" 2>"$work/stderr"
}
changes() { ls "$work/state" | grep '^changes-' | tr '\n' ' '; }

bundle Alpha
run || fail "first run: status $?: $(cat "$work/stderr")"
[ -s "$work/state/apps.json" ] || fail "first run: no apps.json"
[ -z "$(changes)" ] || fail "first run: changes written: $(changes)"
[ ! -e "$work/mail-0" ] || fail "first run: mail sent"

bundle Beta
run || fail "second run: status $?: $(cat "$work/stderr")"
[ "$(changes)" = "changes-2026-12-02T235959.json " ] || fail "second run: changes files: $(changes)"
grep -q '"Added".*Beta.app' "$work/state/changes-2026-12-02T235959.json" ||
  fail "second run: Beta not in the changes"
[ "$(head -n 1 "$work/mail-0")" = "Apps changed on $(hostname) to ops@example.com" ] ||
  fail "second run: mail header: $(head -n 1 "$work/mail-0")"
tail -n +2 "$work/mail-0" | cmp -s - "$work/state/changes-2026-12-02T235959.json" ||
  fail "second run: the mail is not the file written"
grep -q 'Beta.app' "$work/state/apps.json" || fail "second run: the baseline was not moved on"

bundle Gamma
run || fail "third run: status $?"
[ "$(changes)" = "changes-2026-12-02T235959.json changes-2026-12-03T235959.json " ] ||
  fail "third run: the day's earlier changes are gone: $(changes)"
grep -q 'Gamma.app' "$work/mail-1" || fail "third run: Gamma not mailed"

run || fail "a run without changes: status $?"
[ "$(changes)" = "changes-2026-12-02T235959.json changes-2026-12-03T235959.json " ] ||
  fail "a run without changes left a file: $(changes)"
[ ! -e "$work/mail-2" ] || fail "a run without changes sent mail"

# A scan that fails keeps the previous scan as the baseline and leaves nothing behind.
cp "$work/state/apps.json" "$work/apps.before"
rm -rf "$work/corpus"
if run; then fail "a failed scan: status 0"; fi
cmp -s "$work/state/apps.json" "$work/apps.before" || fail "a failed scan replaced the baseline"
[ ! -e "$work/state/today.json" ] || fail "a failed scan left today.json"

# The README shows this very script.
awk '/^```sh$/ { block = ""; inside = 1; next }
     /^```$/ { if (inside && block ~ /^#!\/bin\/sh\n# Pivra.s daily diff/) { printf "%s", block; exit } inside = 0; next }
     inside { block = block $0 "\n" }' "$source_dir"/README.md "$source_dir"/docs/*.md 2>/dev/null \
  > "$work/readme-script"
cmp -s "$work/readme-script" "$script" || fail "the README's daily diff differs from scripts/daily_diff.sh"

[ "$failures" -eq 0 ] && echo "daily diff: all checks passed"
exit $((failures != 0))
