#!/bin/sh
# Pivra's daily diff, from cron or a launchd job: scans the Mac, compares the scan with the
# previous one and mails what changed. PIVRA_DIR (default /var/lib/pivra) keeps the last scan
# and one changes file per run that found changes; PIVRA_MAIL_TO gets them.
dir=${PIVRA_DIR:-/var/lib/pivra}
to=${PIVRA_MAIL_TO:-admin@example.com}
cd "$dir" || exit 1
# The time is taken once: a run across midnight writes and mails the same file, and a second
# run on one day keeps the first one's changes.
stamp=$(date +%Y-%m-%dT%H%M%S)
changes="changes-$stamp.json"
if [ ! -e apps.json ]; then  # the first run: nothing to compare with yet
  pivra-scan --extended --launch-agents --quiet --json apps.json || exit 1
fi
pivra-scan --extended --launch-agents --quiet --json today.json \
           --baseline apps.json --changes "$changes" --fail-on-change
case $? in
  0) rm -f "$changes" ;;                        # nothing changed
  4) mail -s "Apps changed on $(hostname)" "$to" < "$changes" || exit 1 ;;
  *) rm -f today.json "$changes"; exit 1 ;;     # keep the previous scan as the baseline
esac
mv today.json apps.json
