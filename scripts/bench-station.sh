#!/usr/bin/env bash
# dravelo-station over 64 simulated devices: CPU and resident memory in the first and the last minute of a
# long run at 50 ms, then a minute as fast as the line allows at 115200 baud. Writes bench/station.md, which
# scripts/bench.sh carries into bench/README.md.
#
# Usage: scripts/bench-station.sh [seconds]    (default 3600: an hour)
#        scripts/bench-station.sh --from FILE   (the report from a bench_station run's saved output)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
log=$(mktemp)
if [ "${1:-}" = "--from" ]; then
    cp "$2" "$log"
    rc=0
    BUILD_KIND="the build the output came from"
else
    SECONDS_RUN=${1:-3600}
    BUILD=${DRAVELO_BENCH_BUILD:-$ROOT/build-bench}
    LOCK=/tmp/dravelo-build.lock
    flock "$LOCK" cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
    flock "$LOCK" cmake --build "$BUILD" -j2 --target bench_station >/dev/null || exit 1
    "$BUILD/bench/bench_station" "$SECONDS_RUN" >"$log"
    rc=$?
    BUILD_KIND="Release build"
fi
cat "$log"
result=$(grep '^RESULT ' "$log")
SECONDS_RUN=$(sed -n 's/.* seconds=\([^ ]*\).*/\1/p' <<<"$result")
get() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$result"; }
verdict() { awk -v x="$1" "BEGIN { exit !($2) }" && echo met || echo MISSED; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
{
    echo "## The station"
    echo
    echo "\`bench_station $SECONDS_RUN\` on $(date -u +%Y-%m-%d), commit $(git -C "$ROOT" rev-parse --short HEAD), $BUILD_KIND:"
    echo "\`dravelo-station\` over 64 devices of \`dravelo-devsim --baud <speed> --answer-ms 2 --pace-frames\` on a pty,"
    echo "every device polled (the station's rule), the auto log recording a line a second, publishing off. CPU: the"
    echo "station process's user + system time over the minute, from /proc; reads: the answers in devsim's reply log."
    echo
    echo "| Figure | First minute | Last minute | Target |"
    echo "|---|---|---|---|"
    echo "| CPU, 50 ms interval, 9600 baud | $(printf '%.2f' "$(get cpu_first)") % | $(printf '%.2f' "$(get cpu_last)") % | < 0.5 % of a core: $(verdict "$(get cpu_last)" 'x < 0.5') |"
    echo "| Resident memory | $(mb "$(get rss_first_kb)") MB | $(mb "$(get rss_last_kb)") MB | < 20 MB, flat: $(verdict "$(get rss_last_kb)" 'x < 20480') |"
    echo "| Reads a second | $(printf '%.1f' "$(get reads_first)") | $(printf '%.1f' "$(get reads_last)") | 20 (the 50 ms interval) |"
    echo
    echo "As fast as the line allows at 115200 baud (a minute): $(printf '%.1f' "$(get fast_reads)") reads a second of the line's"
    echo "$(printf '%.1f' "$(get fast_limit)") ($(awk -v a="$(get fast_reads)" -v b="$(get fast_limit)" 'BEGIN { printf "%.1f", 100 * a / b }') %), CPU $(printf '%.2f' "$(get fast_cpu)") % of a core"
    echo "(target < 2 %: $(verdict "$(get fast_cpu)" 'x < 2')), resident $(mb "$(get fast_rss_kb)") MB."
} >"$ROOT/bench/station.md"
rm -f "$log"
exit $rc
