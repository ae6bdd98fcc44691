#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite in a normal build,
# the suite again under AddressSanitizer + UndefinedBehaviorSanitizer, then the fuzz
# targets for a fixed total time. Exits non-zero on any failure.
#   FUZZ_BUDGET   wall-clock seconds for all fuzz targets together (default 300), shared
#                 out over the targets and the cores, at least 10 s a target
#   FUZZ_SECONDS  seconds per target instead (overrides the budget)
set -uo pipefail
cd "$(dirname "$0")/.."
FUZZ_BUDGET=${FUZZ_BUDGET:-300}

bash scripts/install-deps.sh || exit 1

passed=0
failed=0
count_ctest() {  # adds the counts of a ctest log to the totals
  local line total fails
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  fails=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - fails)); failed=$((failed + fails))
}

# ctest counts test programs (each runs all its cases in one process, a long one split in
# shards) and the other checks; scripts/test_tally.py then counts the cases themselves.
# Most tests wait for a peer, a process start or the other side of a socket rather than
# compute, and every wait is for an event, not a time: twice as many run at once as there
# are cores (at least four).
jobs=$(( $(nproc) * 2 )); [ "$jobs" -ge 4 ] || jobs=4

# Each stage says how long it took, on the clock and in processor time (its processes'
# user + system time), so that a stage that grows shows in the log of every run.
stage_clock=$SECONDS
stage_cpu=0
children_cpu() {  # sets cpu to the processor seconds of every finished child so far
  local times_file user sys
  times_file=$(mktemp); times >"$times_file"
  read -r user sys < <(tail -1 "$times_file" | sed -E 's/([0-9]+)m([0-9.]+)s/\1 \2/g' |
                        awk '{printf "%d %d\n", $1 * 60 + $2, $3 * 60 + $4}')
  rm -f "$times_file"
  cpu=$((user + sys))
}
stage_done() {  # name
  local cpu; children_cpu
  echo "== $1 took $(( (SECONDS - stage_clock) / 60 ))m$(( (SECONDS - stage_clock) % 60 ))s, processor $(( (cpu - stage_cpu) / 60 ))m$(( (cpu - stage_cpu) % 60 ))s"
  stage_clock=$SECONDS; stage_cpu=$cpu
}

run_suite() {  # flavour
  local flavour=$1 dir log
  dir=build; [ "$flavour" = asan ] && dir=build-asan
  echo "== $flavour build"
  if ! bash scripts/build.sh "$flavour"; then echo "== $flavour build failed"; failed=$((failed + 1)); return; fi
  stage_done "$flavour build"
  log=$(mktemp)
  echo "== $flavour tests"
  rm -rf "$dir/test-results"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" 2>&1 | tee "$log"
  count_ctest "$log"
  rm -f "$log"
  python3 scripts/test_tally.py "$dir/test-results"
  stage_done "$flavour tests"
}

run_fuzzers() {
  echo "== fuzz build"
  if ! bash scripts/build.sh fuzz; then echo "== fuzz build failed"; failed=$((failed + 1)); return; fi
  stage_done "fuzz build"
  local f name results running=0 slots
  slots=$(( $(nproc) / 2 )); [ "$slots" -ge 1 ] || slots=1
  local targets seconds
  targets=$(find build-fuzz/bin -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | wc -l)
  [ "$targets" -ge 1 ] || targets=1
  seconds=${FUZZ_SECONDS:-$(( FUZZ_BUDGET * slots / targets ))}
  [ "$seconds" -ge 10 ] || seconds=10
  echo "   $targets targets, $seconds s each, $slots at a time"
  results=$(mktemp -d)
  # Each target runs in a private copy of its seed corpus (scripts/fuzz_target.sh says
  # what counts as a finding); several run side by side.
  for f in build-fuzz/bin/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    (
      if bash scripts/fuzz_target.sh "$f" "$seconds" "tests/fuzz/corpus/${name#fuzz_}" "$results/$name.log"; then
        echo ok >"$results/$name.result"
      else
        echo finding >"$results/$name.result"
      fi
    ) &
    running=$((running + 1))
    if [ "$running" -ge "$slots" ]; then wait -n; running=$((running - 1)); fi
  done
  wait
  for r in "$results"/*.result; do
    [ -e "$r" ] || continue
    name=$(basename "$r" .result)
    if [ "$(cat "$r")" = ok ]; then
      passed=$((passed + 1)); echo "   $name: no finding in ${seconds}s"
      grep -h "^== not a finding" "$results/$name.log" | sed 's/^== /     /'
    else
      failed=$((failed + 1)); echo "   $name: FINDING"; tail -40 "$results/$name.log"
    fi
  done
  rm -rf "$results"
  stage_done "fuzz run"
}

run_suite normal
run_suite asan
run_fuzzers
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
