#!/usr/bin/env bash
# `dravelo-cli read A` against dravelo-devsim on a pseudo-terminal: the whole process, start to exit, side by
# side in one run with a minimal pyserial client (bench/cli_read_pyserial.py) doing the same read. Runs
# alternate between the two. Writes bench/cli.md, which scripts/bench.sh carries into bench/README.md.
#
# Usage: scripts/bench-cli.sh [runs]    (default 50 of each)
# DRAVELO_BENCH_BUILD picks the build folder (default build-bench, Release); DRAVELO_BENCH_NO_BUILD=1 takes
# the binaries already built there.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-50}
BUILD=${DRAVELO_BENCH_BUILD:-$ROOT/build-bench}
LOCK=/tmp/dravelo-build.lock
# python3-serial is installed by scripts/setup-deps.sh; Debian's own interpreter carries it.
PY=/usr/bin/python3
if [[ ${DRAVELO_BENCH_NO_BUILD:-0} != 1 ]]; then
    flock "$LOCK" cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
    flock "$LOCK" cmake --build "$BUILD" -j2 --target dravelo-cli dravelo-devsim >/dev/null || exit 1
fi
work=$(mktemp -d)
trap 'kill "$devsim" 2>/dev/null; wait "$devsim" 2>/dev/null; rm -rf "$work"' EXIT
"$BUILD/src/sim/dravelo-devsim" --link "$work/tty" >"$work/devsim.out" 2>&1 &
devsim=$!
for _ in $(seq 50); do [[ -e $work/tty ]] && break; sleep 0.1; done
# A table holding A, so that the command line scales the reading as the window does.
printf '"1","A","Air",100,3,0,0,0,0,0,0,0,0,0,0,0\r\n' >"$work/setup.dat"
: >"$work/Dravelo.conf"
"$PY" - "$RUNS" "$BUILD/src/cli/dravelo-cli" "$ROOT/bench/cli_read_pyserial.py" "$work" <<'PYEOF' | tee "$work/result"
import statistics, subprocess, sys, time
runs, cli, client, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {
    "cli": [cli, "read", "A", "--port", work + "/tty", "--config", work],
    "pyserial": ["/usr/bin/python3", client, work + "/tty", "A"],
}
times = {k: [] for k in commands}
failed = {k: 0 for k in commands}
for i in range(runs + 1):
    for name, cmd in commands.items():
        t0 = time.perf_counter()
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ms = (time.perf_counter() - t0) * 1000.0
        if i == 0:
            continue  # the first of each warms the page cache
        if r.returncode != 0 or b'"value"' not in r.stdout:
            failed[name] += 1
        times[name].append(ms)
def q(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p * (len(v) - 1))))]
out = []
for name in commands:
    v = times[name]
    out.append(f"{name}_median_ms={statistics.median(v):.1f} {name}_p90_ms={q(v, 0.9):.1f} "
               f"{name}_min_ms={min(v):.1f} {name}_max_ms={max(v):.1f} {name}_failed={failed[name]}")
print("RESULT bench_cli_read runs=%d %s" % (runs, " ".join(out)))
PYEOF
result=$(grep '^RESULT ' "$work/result")
get() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$result"; }
verdict=$(awk -v m="$(get cli_median_ms)" 'BEGIN { print (m < 100) ? "met" : "**MISSED**" }')
{
    echo "## Command line: one read, start to exit"
    echo
    echo "\`scripts/bench-cli.sh $RUNS\` ($(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BUILD/CMakeCache.txt") build) on $(date -u +%Y-%m-%d), commit $(git -C "$ROOT" rev-parse --short HEAD), $(nproc) cores, load average"
    echo "$(cut -d' ' -f1-3 /proc/loadavg) at the end: \`dravelo-cli read A\` and a minimal pyserial client"
    echo "(\`bench/cli_read_pyserial.py\`: open the port, send \`>At\`, read to the CR, print the number) against"
    echo "\`dravelo-devsim\` on a pseudo-terminal at 9600 baud (its default 3 ms answer time), $RUNS runs of each, alternating;"
    echo "each time is the whole process from its start to its exit, as a script sees it."
    echo
    echo "| Client | Median | 90th percentile | Fastest | Slowest | Failed runs |"
    echo "|---|---|---|---|---|---|"
    echo "| \`dravelo-cli read A\` | $(get cli_median_ms) ms | $(get cli_p90_ms) ms | $(get cli_min_ms) ms | $(get cli_max_ms) ms | $(get cli_failed) |"
    echo "| pyserial client | $(get pyserial_median_ms) ms | $(get pyserial_p90_ms) ms | $(get pyserial_min_ms) ms | $(get pyserial_max_ms) ms | $(get pyserial_failed) |"
    echo
    echo "Target: \`dravelo-cli read A\` below 100 ms, start to exit: $verdict (median)."
} >"$ROOT/bench/cli.md"
