#!/usr/bin/env bash
# Runs one libFuzzer target for a time over a private copy of its seed corpus; exits 0
# when it found nothing, 1 on a finding, with libFuzzer's output in LOG.
#   scripts/fuzz_target.sh TARGET SECONDS SEED_CORPUS LOG
#   FUZZ_UNIT_LIMIT   seconds one unit may take (default 10)
# A crash, an out-of-memory, a leak or a sanitizer's report is always a finding. A unit
# over the time limit is one only when it is slow again run alone: on a busy machine a
# unit of milliseconds can be held past the limit by the machine, not by our code.
set -uo pipefail
target=$1 seconds=$2 seeds=$3 log=$4
limit=${FUZZ_UNIT_LIMIT:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/units"
[ -d "$seeds" ] && cp -r "$seeds/." "$work/corpus/"
"$target" -max_total_time="$seconds" -timeout="$limit" -rss_limit_mb=2048 -print_final_stats=0 \
  -artifact_prefix="$work/units/" "$work/corpus" >"$log" 2>&1 && exit 0

# The unit libFuzzer kept names what it found: timeout-, crash-, oom-, leak-...
units=("$work"/units/*)
[ "${#units[@]}" -eq 1 ] && [ -f "${units[0]}" ] || exit 1
case $(basename "${units[0]}") in timeout-*) ;; *) exit 1 ;; esac
grep -qE "ERROR: [A-Za-z]+Sanitizer|runtime error:" "$log" && exit 1

# The time-out's unit alone: libFuzzer says how long it took. Slow again, a crash, or no
# answer within a few times the limit is a finding.
{
  echo "== the unit over the time limit, run alone:"
  timeout $((limit * 6)) "$target" -rss_limit_mb=2048 "${units[0]}" 2>&1
} >"$work/alone.log"
alone=$?
cat "$work/alone.log" >>"$log"
ms=$(sed -nE 's/^Executed .* in ([0-9]+) ms$/\1/p' "$work/alone.log" | tail -1)
[ "$alone" -eq 0 ] && [ -n "$ms" ] && [ "$ms" -lt $((limit * 1000)) ] || exit 1
echo "== not a finding: the unit over the time limit of ${limit} s took ${ms} ms alone" >>"$log"
exit 0
