#!/usr/bin/env bash
# The long soak under faults: the program against dravelo-devsim with repeating silent, garbled and late
# spells, the single-unit monitor, a program run and the multi-unit monitor side by side (one process each),
# every auto log value checked against the simulator's reply log. Writes bench/soak.md, which
# scripts/bench.sh carries into bench/README.md.
#
# Usage: scripts/soak.sh [seconds]    (default 3600: an hour)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-3600}
BUILD=${BUILD_DIR:-$ROOT/build}
"$ROOT/scripts/build.sh" >/dev/null || exit 1
LOGS=$(mktemp -d)
export QT_QPA_PLATFORM=offscreen DRAVELO_SOAK_SECONDS=$SECONDS_EACH QTEST_FUNCTION_TIMEOUT=$(((SECONDS_EACH + 600) * 1000))
pids=()
RUNS=(singleUnitMonitorWithTheRecorder programRunWithTheRecorder "multiUnitMonitorOverFourDevices:4 devices"
    "multiUnitMonitorOverFourDevices:64 devices")
for t in "${RUNS[@]}"; do
    "$BUILD/tests/e2e/test_e2e_soak" "$t" >"$LOGS/${t// /_}.log" 2>&1 &
    pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
{
    echo "## Soak under faults"
    echo
    echo "\`scripts/soak.sh $SECONDS_EACH\` on $(date -u +%Y-%m-%d): the real program against \`dravelo-devsim\` with a fault"
    echo "schedule repeating every minute (the device silent for 9 s, garbling for 6 s, answering 900 ms late for 6 s),"
    echo "AskOnNoReply off, recorder on with a row a second; each run in its own process, all side by side."
    echo "Every value in the auto log and in the trend's export is checked against the replies the simulator logged"
    echo "(the device's reading within the poll interval before the row), and no row may be dated inside a silent spell."
    echo
    echo "| Run | Seconds | Polls | Values checked | Boxes | Memory at start | Memory at end | Event loop late at most |"
    echo "|---|---|---|---|---|---|---|---|"
    for t in "${RUNS[@]}"; do
        log="$LOGS/${t// /_}.log"
        line=$(grep '^SOAK ' "$log" | head -1)
        if [[ -z $line ]]; then
            echo "| $t | failed: $(grep -m1 -E 'FAIL|QWARN.*(row|sent)' "$log" | sed 's/|/\\|/g') | | | | | | |"
            continue
        fi
        echo "$line" | sed -E 's/^SOAK ([a-z]+): ([0-9]+) s, polls ([0-9]+), values checked ([0-9]+), boxes ([0-9]+), memory ([0-9]+) kB -> ([0-9]+) kB, event loop late at most ([0-9]+) ms$/| \1 | \2 | \3 | \4 | \5 | \6 kB | \7 kB | \8 ms |/'
    done
    echo
    if [[ $failed == 0 ]]; then
        echo "All runs passed their checks."
    else
        echo "At least one run failed its checks (see above)."
    fi
} >"$ROOT/bench/soak.md"
cat "$ROOT/bench/soak.md"
rm -rf "$LOGS"
exit $failed
