#!/usr/bin/env bash
# The MQTT backlog after a long outage: 64 devices at 50 ms publish while the broker is down for the given
# time, then the broker comes back and the outbox empties. Writes bench/backlog.md, which scripts/bench.sh
# carries into bench/README.md.
#
# Usage: scripts/bench-backlog.sh [outage_seconds]    (default 600: ten minutes)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUTAGE=${1:-600}
BUILD=${DRAVELO_BENCH_BUILD:-$ROOT/build-bench}
LOCK=/tmp/dravelo-build.lock
flock "$LOCK" cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
flock "$LOCK" cmake --build "$BUILD" -j2 --target bench_mqtt >/dev/null || exit 1
log=$(mktemp)
(cd "$BUILD/bench" && QT_QPA_PLATFORM=offscreen ./bench_mqtt backlog "$OUTAGE") >"$log" 2>/dev/null
rc=$?
cat "$log"
result=$(grep '^RESULT ' "$log")
get() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$result"; }
{
    echo "## MQTT backlog after a long outage"
    echo
    echo "\`scripts/bench-backlog.sh $OUTAGE\` on $(date -u +%Y-%m-%d), commit $(git -C "$ROOT" rev-parse --short HEAD): the multi-unit"
    echo "monitor over 64 simulated devices at 50 ms (page polling: the four devices of the page, 20 reads a second), publishing to a mosquitto broker on loopback that was stopped"
    echo "for $OUTAGE s once the publisher had connected, then started again on the same port."
    echo
    echo "| Figure | Result |"
    echo "|---|---|"
    echo "| Readings shown during the outage | $(get readings) |"
    echo "| Received by the subscriber | $(get received) ($(get repeated) repeated, $(get out_of_order) out of order, $(get lost) lost) |"
    echo "| Broker back to client connected (the client's back-off, at most a minute) | $(printf '%.1f' "$(get reconnect_s)") s |"
    echo "| Connected to the outbox empty (the backlog delivered) | $(printf '%.2f' "$(get deliver_s)") s |"
    echo "| Exit status | $rc |"
} >"$ROOT/bench/backlog.md"
rm -f "$log"
exit $rc
