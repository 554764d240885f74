#!/usr/bin/env bash
# Builds the benchmarks in a Release build folder, runs them one after another on this machine and writes
# the report bench/README.md, every figure from this one run.
#
# Usage: scripts/bench.sh            (about three minutes of benchmarks after the build)
# Environment: DRAVELO_BENCH_BUILD    build folder (default build-bench)
#              DRAVELO_BENCH_WAIT     seconds to wait for no compiler running before starting (default 0)
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${DRAVELO_BENCH_BUILD:-$ROOT/build-bench}
LOGS=$BUILD/bench-logs
REPORT=$ROOT/bench/README.md
LOCK=/tmp/dravelo-build.lock

# Each benchmark with the arguments of the report's run.
BENCHES=(
    "bench_idle 10"
    "bench_single_monitor 15 sim"
    "bench_multi_monitor 15 8"
    "bench_multi_monitor 15 8 nohealth"
    "bench_fast_poll 10"
    "bench_program_run 20"
    "bench_terminal_stream 10 115200"
    "bench_terminal_stream 10 115200 stamps"
    "bench_terminal_stream 10 115200 plain nocr"
    "bench_terminal_stream 10 115200 hex nocr"
    "bench_terminal_append 1 16 64"
    "bench_textfile_send 1024 512"
    "bench_startup 7"
    "bench_peak_memory 5"
    "bench_serial_roundtrip 200"
    "bench_trend single 12"
    "bench_trend multi 12"
    "bench_trend memory"
    "bench_mqtt 15"
    "bench_mqtt backlog 60"
    "bench_outbox 200"
)

cd "$ROOT" || exit 1
command -v socat >/dev/null || echo "bench.sh: socat is missing (scripts/setup-deps.sh installs it); bench_textfile_send will fail" >&2

# --- build (through the shared lock: one build at a time on this machine) ---
targets=(dravelo dravelo-devsim)
for b in "${BENCHES[@]}"; do
    name=${b%% *}
    [[ -f bench/$name.cpp ]] && targets+=("$name")
done
echo "== configuring $BUILD (Release)"
flock "$LOCK" cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
echo "== building ${targets[*]}"
flock "$LOCK" cmake --build "$BUILD" -j2 --target "${targets[@]}" || exit 1

# --- wait for a quiet machine, if asked ---
wait_left=${DRAVELO_BENCH_WAIT:-0}
while (( wait_left > 0 )) && [[ $(pgrep -c cc1plus) -gt 0 ]]; do
    sleep 5
    wait_left=$((wait_left - 5))
done

# --- run, with a sampler noting the compilers running meanwhile ---
rm -rf "$LOGS"
mkdir -p "$LOGS"
( while :; do echo "$(pgrep -c cc1plus) $(cut -d' ' -f1 /proc/loadavg)"; sleep 1; done ) >"$LOGS/load.txt" &
sampler=$!
trap 'kill $sampler 2>/dev/null' EXIT
started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
t0=$(date +%s)
declare -A STATUS SECS
for b in "${BENCHES[@]}"; do
    read -r name args <<<"$b"
    exe=$BUILD/bench/$name
    if [[ ! -x $exe ]]; then
        STATUS[$name]="not built"
        echo "== $name: not built, skipped"
        continue
    fi
    echo "== $name $args"
    s=$(date +%s.%N)
    # shellcheck disable=SC2086
    # One log per run: a benchmark run more than once is told apart by its first argument.
    log=$name
    [[ $name == bench_trend ]] && log=$name-${args%% *}
    [[ $args == *nohealth ]] && log=$name-nohealth
    [[ $name == bench_terminal_stream && $args == *stamps ]] && log=$name-stamps
    [[ $name == bench_terminal_stream && $args == *nocr ]] && log=$name-nocr-$(awk '{ print $3 }' <<<"$args")
    [[ $name == bench_mqtt && $args == backlog* ]] && log=$name-backlog
    (cd "$BUILD/bench" && QT_QPA_PLATFORM=offscreen timeout 300 "$exe" $args) >"$LOGS/$log.txt" 2>"$LOGS/$log.err"
    rc=$?
    SECS[$name]=$(awk -v a="$s" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
    STATUS[$name]=$([[ $rc -eq 0 ]] && echo ok || echo "exit $rc")
    grep -v '^RESULT ' "$LOGS/$log.txt" | sed 's/^/   /'
    [[ $rc -eq 0 ]] || { echo "   (exit $rc)"; sed 's/^/   stderr: /' "$LOGS/$log.err" | grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints | head -5; }
done
# --- the terminal beside CuteCom and GTKTerm under one Xvfb (bench/peers.sh; DRAVELO_BENCH_PEERS=0 skips) ---
if [[ ${DRAVELO_BENCH_PEERS:-1} != 0 ]]; then
    echo "== bench/peers.sh $BUILD/src/app/dravelo 20 3"
    bash bench/peers.sh "$BUILD/src/app/dravelo" 20 3 >"$LOGS/peers.txt" 2>"$LOGS/peers.err"
    STATUS[peers]=$([[ $? -eq 0 ]] && echo ok || echo failed)
    grep -v '^RESULT ' "$LOGS/peers.txt" | sed 's/^/   /'
fi
total=$(( $(date +%s) - t0 ))
kill $sampler 2>/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# --- gather the RESULT lines: R[bench.key]=value ---
declare -A R
while read -r _ name rest; do
    for kv in $rest; do R[$name.${kv%%=*}]=${kv#*=}; done
done < <(cat "$LOGS"/*.txt | grep '^RESULT ')

# v KEY [printf format]: a figure, or "n/a" when the run gave none.
v() {
    local x=${R[$1]:-}
    if [[ -z $x ]]; then echo "n/a"; else awk -v x="$x" -v f="${2:-%.2f}" 'BEGIN { printf f, x }'; fi
}
# verdict KEY AWK-CONDITION-ON-x: "met", "**MISSED**", or "not measured".
verdict() {
    local x=${R[$1]:-}
    if [[ -z $x ]]; then echo "not measured"; return; fi
    if awk -v x="$x" "BEGIN { exit !($2) }"; then echo "met"; else echo "**MISSED**"; fi
}
# The terminal against each peer that could be measured: below every one of them.
peers_verdict() {
    local x=${R[terminal_peers.dravelo_cpu_pct]:-} measured=() peer
    [[ -n $x ]] || { echo "not measured"; return; }
    for peer in cutecom gtkterm; do
        local y=${R[terminal_peers.${peer}_cpu_pct]:-}
        [[ -n $y ]] || continue
        measured+=("$peer")
        awk -v x="$x" -v y="$y" 'BEGIN { exit !(x < y) }' || { echo "**MISSED**"; return; }
    done
    case ${#measured[@]} in
    0) echo "not measured" ;;
    2) echo "met" ;;
    *) echo "met against $([[ ${measured[0]} == cutecom ]] && echo CuteCom || echo GTKTerm); the other peer could not be measured" ;;
    esac
}
# why BENCH: a note for a benchmark that did not run cleanly.
why() {
    local s=${STATUS[$1]:-not run}
    [[ $s == ok ]] && return
    echo " ($1: $s)"
}

# multi-unit drift and rate checks need two figures
multi_rate_pct=n/a
[[ -n ${R[multi_monitor.polls_per_s]:-} && -n ${R[multi_monitor.tick_rate]:-} ]] &&
    multi_rate_pct=$(awk -v a="${R[multi_monitor.polls_per_s]}" -v b="${R[multi_monitor.tick_rate]}" 'BEGIN { printf "%.1f", 100 * a / b }')
single_mean_pct=n/a
[[ -n ${R[single_monitor.mean_ms]:-} ]] &&
    single_mean_pct=$(awk -v a="${R[single_monitor.mean_ms]}" -v b="${R[single_monitor.interval_ms]}" 'BEGIN { printf "%+.2f", 100 * (a - b) / b }')

# ratio A B: A / B of two figures, or n/a
ratio() {
    local a=${R[$1]:-} b=${R[$2]:-}
    if [[ -z $a || -z $b ]]; then echo "n/a"; else awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; fi
}
# pct KEY: a fraction as a percentage, or n/a
pct() {
    local x=${R[$1]:-}
    if [[ -z $x ]]; then echo "n/a"; else awk -v x="$x" 'BEGIN { printf "%.1f", 100 * x }'; fi
}
# The fast polling runs read every unit only where the monitor polls the whole table (PollAllUnits).
fast_short=()
fast_unshown=()
for b in 9600 38400 115200; do
    u=${R[fast_poll.polled_units_$b]:-}
    shown=${R[fast_poll.units_$b]:-}
    [[ -n $u ]] && (( ${u%.*} < 64 )) && fast_short+=("$u at $b baud")
    [[ -n $u && -n $shown ]] && (( ${shown%.*} < ${u%.*} )) && fast_unshown+=("$shown at $b baud")
done
# joined ITEMS...: "a, b, c"
joined() {
    local out="" x
    for x in "$@"; do out+="${out:+, }$x"; done
    echo "$out"
}
fast_units_note=""
(( ${#fast_short[@]} > 0 )) &&
    fast_units_note="**Units polled of the 64: $(joined "${fast_short[@]}"). This build's monitor does not poll every unit (PollAllUnits): the figures below are those of page polling.**"
(( ${#fast_short[@]} == 0 && ${#fast_unshown[@]} > 0 )) &&
    fast_units_note="Every unit was polled, but readings were shown (\`readingShown\`) of fewer: $(joined "${fast_unshown[@]}"). The devices' mean answer period is the refresh of every unit."
stamps_ratio=$(ratio terminal_stream_stamps.cpu_pct terminal_stream.cpu_pct)
R[terminal_stream.stamps_ratio]=$stamps_ratio
[[ $stamps_ratio == n/a ]] && unset 'R[terminal_stream.stamps_ratio]'
nocr_hex_ratio=$(ratio terminal_stream_nocr_hex.cpu_s terminal_stream_nocr.cpu_s)
R[terminal_stream.nocr_hex_ratio]=$nocr_hex_ratio
[[ $nocr_hex_ratio == n/a ]] && unset 'R[terminal_stream.nocr_hex_ratio]'

compilers=$(awk '{ n++; if ($1 > 0) busy++; if ($1 > max) max = $1; la += $2 } END {
    printf "%d of %d one-second samples saw a compiler (cc1plus) running, at most %d at once; mean 1-minute load average %.2f", busy, n, max, (n ? la / n : 0) }' "$LOGS/load.txt")
quiet=$(awk '{ if ($1 > 0) busy++ } END { print (busy ? "no" : "yes") }' "$LOGS/load.txt")
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$([[ -n $(git status --porcelain 2>/dev/null) ]] && echo " plus uncommitted changes" || true)
cpu_model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
qt_dir=$(grep -m1 'Qt6Core_DIR:PATH=' "$BUILD/CMakeCache.txt" | cut -d= -f2)
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\([0-9.]*\)")/\1/p' "$qt_dir"/Qt6CoreConfigVersion*.cmake 2>/dev/null | head -1)
compiler=$(grep -m1 'CMAKE_CXX_COMPILER:' "$BUILD/CMakeCache.txt" | cut -d= -f2)
compiler_version=$("$compiler" --version 2>/dev/null | head -1)

{
cat <<EOF
# Benchmark report

Regenerated by \`scripts/bench.sh\` (builds the benchmarks in \`build-bench\`, Release, runs them one after
another and rewrites this file). Every figure below comes from the one run described under "Conditions".
CPU is user + system time of the program's process as a percentage of one core. Benchmarks are not tests:
nothing here fails a build.

## Conditions

- Run: $started, ${total} s of benchmarks; commit $commit$dirty.
- Machine: $(nproc) cores, $cpu_model; $(uname -sr); Qt ${qt_version:-?}; $compiler_version; Release build.
- Load: 1/5/15-minute load average $load_before before, $load_after after; $compilers.
  Machine quiet for the whole run: **$quiet**. $( [[ $quiet == no ]] && echo "CPU and spacing figures measured while other builds ran are noisy (higher CPU, wider spread) — compare with a quiet run before drawing conclusions." )
- Platform: Qt offscreen (no display); the simulated line is the program's in-process line with realistic
  line timing (9600 baud unless stated); pseudo-terminals stand in for serial ports where the real
  \`QSerialPort\` backend is the point.

## Summary

| Figure | Measured | Target | Verdict |
|---|---|---|---|
| Idle, window open on the simulated line, port open, nothing running: CPU | $(v idle.cpu_pct %.3f) % ($(v idle.wakeups_per_s %.1f) wake-ups/s; port closed $(v idle.closed_cpu_pct %.3f) %) | none set | —$(why bench_idle) |
| Single-unit monitor, 50 ms polls, recorder on: CPU | $(v single_monitor.cpu_pct) % | < 1 % | $(verdict single_monitor.cpu_pct 'x < 1')$(why bench_single_monitor) |
| Single-unit monitor: read-frame spacing mean | $(v single_monitor.mean_ms %.3f) ms against $(v single_monitor.interval_ms %.0f) ms ($single_mean_pct %) | within 5 % (47.5–52.5 ms) | $(verdict single_monitor.mean_ms 'x >= 47.5 && x <= 52.5') |
| Multi-unit monitor, 64 devices, 50 ms: polls per second | $(v multi_monitor.polls_per_s) /s against $(v multi_monitor.tick_rate) ticks/s ($multi_rate_pct %) | within 5 % of 20 /s (19–21) | $(verdict multi_monitor.polls_per_s 'x >= 19 && x <= 21')$(why bench_multi_monitor) |
| Multi-unit monitor: CPU | $(v multi_monitor.cpu_pct) % | < 2 % | $(verdict multi_monitor.cpu_pct 'x < 2') |
| Multi-unit monitor, every unit as fast as the line goes (PollAllUnits, PollAsFast), 64 devices on a pty at 9600 baud: polls per second | $(v fast_poll.pps_9600 %.1f) /s against the line's $(v fast_poll.limit_9600 %.1f) /s ($(pct fast_poll.ratio_9600) %; $(v fast_poll.polled_units_9600 %.0f) of 64 units polled) | ≥ 90 % of the limit | $(verdict fast_poll.ratio_9600 'x >= 0.9')$(why bench_fast_poll) |
| The same at 38400 baud | $(v fast_poll.pps_38400 %.1f) /s against $(v fast_poll.limit_38400 %.1f) /s ($(pct fast_poll.ratio_38400) %) | ≥ 85 % of the limit | $(verdict fast_poll.ratio_38400 'x >= 0.85') |
| The same at 115200 baud | $(v fast_poll.pps_115200 %.1f) /s against $(v fast_poll.limit_115200 %.1f) /s ($(pct fast_poll.ratio_115200) %) | ≥ 80 % of the limit | $(verdict fast_poll.ratio_115200 'x >= 0.8') |
| The same at 115200 baud: CPU | $(v fast_poll.cpu_115200) % | < 5 % | $(verdict fast_poll.cpu_115200 'x < 5') |
| Trend dock shown, single-unit monitor at 50 ms: CPU against the same run with the dock hidden | $(v trend_single.cpu_shown_pct) % against $(v trend_single.cpu_hidden_pct) % ($(v trend_single.ratio)×) | ≤ 1.5× | $(verdict trend_single.ratio 'x <= 1.5')$(why bench_trend) |
| Trend dock shown, multi-unit monitor, 64 devices, 50 ms: CPU | $(v trend_multi.cpu_shown_pct) % (dock hidden: $(v trend_multi.cpu_hidden_pct) %) | < 3 % | $(verdict trend_multi.cpu_shown_pct 'x < 3') |
| Trend after one simulated hour of 64 devices at the fastest rate: memory | resident set +$(v trend_memory.rss_growth_mb) MB (history $(v trend_memory.history_mb) MB, $(v trend_memory.samples %.0f) samples, $(v trend_memory.points %.0f) points drawn) | < 40 MB | $(verdict trend_memory.rss_growth_mb 'x < 40') |
| Trend after an hour on each of 64 devices in turn (single-unit monitor at 50 ms, deviation alarm on): memory | resident set +$(v trend_memory.switching_rss_growth_mb) MB (history $(v trend_memory.switching_history_mb) MB, whole trend $(v trend_memory.switching_trend_mb) MB at the most; $(v trend_memory.switching_samples %.0f) samples at the end) | < 40 MB | $(verdict trend_memory.switching_rss_growth_mb 'x < 40') |
| MQTT publishing, multi-unit monitor, 64 devices, 50 ms: CPU against the same run without publishing | $(v mqtt.cpu_on_pct) % against $(v mqtt.cpu_off_pct) % ($(v mqtt.ratio)×) | ≤ 1.3× | $(verdict mqtt.ratio 'x <= 1.3')$(why bench_mqtt) |
| MQTT publishing: readings that reached a subscriber | $(v mqtt.received %.0f) of $(v mqtt.readings %.0f) ($(v mqtt.received_pct %.1f) %) | every one | $(verdict mqtt.received_pct 'x >= 100') |
| MQTT publishing: delay from the reading to its arrival | median $(v mqtt.median_delay_ms %.1f) ms (95th percentile $(v mqtt.p95_delay_ms %.1f) ms) | median < 20 ms | $(verdict mqtt.median_delay_ms 'x < 20') |
| MQTT backlog after a $(v mqtt_backlog.outage_seconds %.0f) s outage (64 devices, 50 ms): readings received once each, in order | $(v mqtt_backlog.received %.0f) of $(v mqtt_backlog.readings %.0f) ($(v mqtt_backlog.repeated %.0f) repeated, $(v mqtt_backlog.out_of_order %.0f) out of order); connected $(v mqtt_backlog.reconnect_s %.1f) s after the broker was back, backlog out in $(v mqtt_backlog.deliver_s %.2f) s | every one | $(verdict mqtt_backlog.lost 'x == 0') |
| Outbox on disk: append, hand out and acknowledge a 200-byte reading | $(v outbox.us_per_message %.2f) µs each | (no target: it must stay small beside the publishing) | measured |
| Outbox on disk: delivering a 200 MB backlog | $(v outbox.deliver_s %.2f) s ($(v outbox.deliver_mb_per_s %.0f) MB/s) | (no target) | measured |
| Program run (one ramp 0–100 %F.S. over 20 s): CPU | $(v program_run.cpu_pct) % | < 2 % | $(verdict program_run.cpu_pct 'x < 2')$(why bench_program_run) |
| Program run: tick spacing mean | $(v program_run.mean_ms %.2f) ms | 108–120 ms | $(verdict program_run.mean_ms 'x >= 108 && x <= 120') |
| Terminal receiving a continuous 115200-baud stream: CPU | $(v terminal_stream.cpu_pct) % ($(v terminal_stream.received_pct %.1f) % of the bytes sent arrived) | none set | —$(why bench_terminal_stream) |
| Terminal on the same stream with Show Timestamps on: CPU against timestamps off | $(v terminal_stream_stamps.cpu_pct) % against $(v terminal_stream.cpu_pct) % (${stamps_ratio}×) | ≤ 1.5× | $(verdict terminal_stream.stamps_ratio 'x <= 1.5') |
| Terminal on 64 KB without a CR at 115200 baud, one line growing past the bound, with Show Hex on: CPU against the plain view | $(v terminal_stream_nocr_hex.cpu_s %.3f) s against $(v terminal_stream_nocr.cpu_s %.3f) s (${nocr_hex_ratio}×) | ≤ 1.5× | $(verdict terminal_stream.nocr_hex_ratio 'x <= 1.5') |
| Terminal beside CuteCom on one 115200-baud stream, 16-byte pieces, under one Xvfb: CPU | $(v terminal_peers.dravelo_cpu_pct) % against CuteCom $(v terminal_peers.cutecom_cpu_pct) % ($(ratio terminal_peers.dravelo_cpu_pct terminal_peers.cutecom_cpu_pct)×), GTKTerm $(v terminal_peers.gtkterm_cpu_pct) % | below both | $(peers_verdict) (see "Terminal beside other serial terminals") |
| Terminal append, cursor edits at the end: CPU per MB | $(v terminal_append.cpu_s_per_mb %.3f) s | < 0.5 s | $(verdict terminal_append.cpu_s_per_mb 'x < 0.5')$(why bench_terminal_append) |
| Naive whole-text replacement, same stream: CPU per MB | $(v terminal_append.naive_cpu_s_per_mb %.2f) s | (comparison) | — |
| Text file transmission, 1 MB over a pty | $(v textfile_send.bytes_per_s %.0f) bytes/s, CPU $(v textfile_send.cpu_pct %.1f) % of one core while sending, received bytes $( [[ ${R[textfile_send.identical]:-} == 1 ]] && echo "identical to the file" || echo "**not identical / not measured**" ) | none set | —$(why bench_textfile_send) |
| Start-up of \`dravelo\` to the first shown window | $(v startup.exec_ms %.1f) ms median (from exec) | none set | —$(why bench_startup) |
| Peak memory (VmHWM) during a single-unit monitor run | $(v peak_memory.monitor_hwm_kb %.0f) kB | none set | —$(why bench_peak_memory) |

## Poll and tick spacing

| Mode | Frames | Mean | Against | Spread (sd) | Min – max | Drift over the run |
|---|---|---|---|---|---|---|
| Single-unit monitor, 50 ms | $(v single_monitor.polls %.0f) | $(v single_monitor.mean_ms %.3f) ms | $(v single_monitor.interval_ms %.0f) ms | $(v single_monitor.sd_ms %.3f) ms | $(v single_monitor.min_ms %.2f) – $(v single_monitor.max_ms %.2f) ms | $(v single_monitor.drift_ms %.1f) ms ($(v single_monitor.drift_per_poll_ms %.3f) ms per poll) |
| Multi-unit monitor, 64 devices, 50 ms | $(v multi_monitor.polls %.0f) | $(v multi_monitor.mean_ms %.3f) ms | $(v multi_monitor.interval_ms %.0f) ms | $(v multi_monitor.sd_ms %.3f) ms | $(v multi_monitor.min_ms %.2f) – $(v multi_monitor.max_ms %.2f) ms | $(v multi_monitor.drift_ms %.1f) ms ($(v multi_monitor.drift_per_poll_ms %.3f) ms per poll) |
| Program run ticks | $(v program_run.ticks %.0f) | $(v program_run.mean_ms %.3f) ms | 108 ms minimum | $(v program_run.sd_ms %.3f) ms | $(v program_run.min_ms %.2f) – $(v program_run.max_ms %.2f) ms | — (no fixed period: each tick waits 0.108 s from the last) |

Drift: time from the first to the last frame minus (frames − 1) × interval, i.e. how far the last poll
landed behind a perfect clock. Multi-unit: replies handled $(v multi_monitor.replies_pct %.1f) % of polls.

## Polling every unit as fast as the line goes

\`bench_fast_poll 10\`: the whole program over the real port backend on a pty to \`dravelo-devsim --baud <speed>
--answer-ms 2 --pace-frames\`, 64 devices on RS-485 (4-20 mA, no noise: every answer is \`#4000\` CR), the
multi-unit monitor with Properties \`PollAllUnits=True\` and \`PollAsFast=True\` for 10 s after a 1 s start; then
the 50 ms page polling (both False, 8-pane page) at 9600. The line's limit is one poll per ten character
times (\`>At\` CR and \`#4000\` CR, ten bits a character) plus the devices' 2 ms answer delay: 80.5 /s at 9600,
217.2 /s at 38400, 348.7 /s at 115200. A pty hands a frame over at once; \`--pace-frames\` has devsim take
it as a line would, ending when its last character has crossed, so that the limit holds on the pty.

$fast_units_note

| Mode | Line | Polls/s | Line's limit | Ratio | Of the plain client's | Refresh of a unit, mean (slowest unit) | Units read | Devices answering, mean period | Missed | CPU | CPU per poll | devsim CPU |
|---|---|---|---|---|---|---|---|---|---|---|---|---|
| All units, as fast | 9600 | $(v fast_poll.pps_9600 %.1f) | $(v fast_poll.limit_9600 %.1f) | $(pct fast_poll.ratio_9600) % | $(pct fast_poll.of_plain_9600) % | $(v fast_poll.refresh_ms_9600 %.1f) ms ($(v fast_poll.refresh_max_ms_9600 %.1f) ms) | $(v fast_poll.units_9600 %.0f) | $(v fast_poll.polled_units_9600 %.0f), $(v fast_poll.polled_ms_9600 %.1f) ms | $(v fast_poll.missed_9600 %.0f) | $(v fast_poll.cpu_9600) % | $(v fast_poll.cpu_ms_per_poll_9600 %.3f) ms | $(v fast_poll.devsim_cpu_9600) % |
| All units, as fast | 38400 | $(v fast_poll.pps_38400 %.1f) | $(v fast_poll.limit_38400 %.1f) | $(pct fast_poll.ratio_38400) % | $(pct fast_poll.of_plain_38400) % | $(v fast_poll.refresh_ms_38400 %.1f) ms ($(v fast_poll.refresh_max_ms_38400 %.1f) ms) | $(v fast_poll.units_38400 %.0f) | $(v fast_poll.polled_units_38400 %.0f), $(v fast_poll.polled_ms_38400 %.1f) ms | $(v fast_poll.missed_38400 %.0f) | $(v fast_poll.cpu_38400) % | $(v fast_poll.cpu_ms_per_poll_38400 %.3f) ms | $(v fast_poll.devsim_cpu_38400) % |
| All units, as fast | 115200 | $(v fast_poll.pps_115200 %.1f) | $(v fast_poll.limit_115200 %.1f) | $(pct fast_poll.ratio_115200) % | $(pct fast_poll.of_plain_115200) % | $(v fast_poll.refresh_ms_115200 %.1f) ms ($(v fast_poll.refresh_max_ms_115200 %.1f) ms) | $(v fast_poll.units_115200 %.0f) | $(v fast_poll.polled_units_115200 %.0f), $(v fast_poll.polled_ms_115200 %.1f) ms | $(v fast_poll.missed_115200 %.0f) | $(v fast_poll.cpu_115200) % | $(v fast_poll.cpu_ms_per_poll_115200 %.3f) ms | $(v fast_poll.devsim_cpu_115200) % |
| Page, 50 ms interval | 9600 | $(v fast_poll.pps_page50 %.1f) | $(v fast_poll.limit_9600 %.1f) | $(pct fast_poll.ratio_page50) % | | $(v fast_poll.refresh_ms_page50 %.1f) ms | $(v fast_poll.units_page50 %.0f) | $(v fast_poll.polled_units_page50 %.0f) | | $(v fast_poll.cpu_page50) % | $(v fast_poll.cpu_ms_per_poll_page50 %.3f) ms | |

The pty and devsim checked alone: a plain client writing each read frame as soon as the answer before it
has its CR (2 s per line), against the same devsim with \`--pace-frames\` and without it (unpaced, a poll costs
only the answer's six characters and the delay, so the line's limit does not hold):

| Line | Line's limit | Plain client, paced | Ratio | Plain client, unpaced |
|---|---|---|---|---|
| 9600 | $(v fast_poll.limit_9600 %.1f) /s | $(v fast_poll.plain_pps_9600 %.1f) /s | $(pct fast_poll.plain_ratio_9600) % | $(v fast_poll.plain_unpaced_pps_9600 %.1f) /s |
| 38400 | $(v fast_poll.limit_38400 %.1f) /s | $(v fast_poll.plain_pps_38400 %.1f) /s | $(pct fast_poll.plain_ratio_38400) % | $(v fast_poll.plain_unpaced_pps_38400 %.1f) /s |
| 115200 | $(v fast_poll.limit_115200 %.1f) /s | $(v fast_poll.plain_pps_115200 %.1f) /s | $(pct fast_poll.plain_ratio_115200) % | $(v fast_poll.plain_unpaced_pps_115200 %.1f) /s |

## Bus health bookkeeping

Both monitors count every poll in the bus health (polls, replies, time-outs, bad replies, reply times).
The multi-unit monitor run above, repeated with the bookkeeping switched off (\`bench_multi_monitor 15 8
nohealth\`, a switch of the benchmark only):

| Figure | With bookkeeping | Without |
|---|---|---|
| CPU of the whole program | $(v multi_monitor.cpu_pct) % | $(v multi_monitor_nohealth.cpu_pct) % |
| Polls per second | $(v multi_monitor.polls_per_s) /s | $(v multi_monitor_nohealth.polls_per_s) /s |
| Poll spacing, mean and sd | $(v multi_monitor.mean_ms %.3f) ms, $(v multi_monitor.sd_ms %.3f) ms | $(v multi_monitor_nohealth.mean_ms %.3f) ms, $(v multi_monitor_nohealth.sd_ms %.3f) ms |
| The bookkeeping of one poll and its reply, timed alone (64 addresses, 4 million polls) | $(v multi_monitor.health_ns_per_poll %.1f) ns | |

At the fastest rate (20 polls a second) that is about $(awk -v n="${R[multi_monitor.health_ns_per_poll]:-0}" 'BEGIN { printf "%.5f", n * 20 / 1e7 }') % of one core.

## Terminal

| Figure | Value |
|---|---|
| Append through the terminal (cursor edits, bounded text, events after every 16-byte chunk) | $(v terminal_append.cpu_s_per_mb %.3f) CPU s per MB over $(v terminal_append.mb %.2f) MB (target < 0.5) |
| Naive whole-text replacement (read, edit, set back) | $(v terminal_append.naive_cpu_s_per_mb %.2f) CPU s per MB ($(v terminal_append.ratio %.0f)× the cursor edits) |
| The same append paced at 115200 baud (16-byte events from a 1 ms timer) | $(v terminal_append.paced_cpu_pct) % of one core, of which the 1 ms pacing timer alone $(v terminal_append.pacing_timer_cpu_pct) % |
| Continuous 115200-baud stream through the real port backend into txtTerm | $(v terminal_stream.cpu_pct) % of one core, $(v terminal_stream.wakeups_per_s %.0f) wake-ups/s (all threads, Qt's painting helpers included); $(v terminal_stream.received_bytes_per_s %.0f) bytes/s arrived ($(v terminal_stream.received_pct %.1f) % of the 11520 bytes/s sent) |

## Terminal beside other serial terminals

\`bench/peers.sh\` (run from this script; \`DRAVELO_BENCH_PEERS=0\` skips it): one private Xvfb, a socat pty pair,
a writer putting the same reading lines into one side in 16-byte pieces at 11520 bytes/s (115200 baud),
each program on the other side, in three interleaved rounds of 20 s after a 3 s warm-up (Dravelo, Dravelo
with Show Timestamps, CuteCom, GTKTerm, then again). CPU is the program's own process (utime + stime from
/proc/PID/stat), memory its peak resident set (VmHWM). CuteCom and GTKTerm are installed by the script
(\`apt-get install cutecom gtkterm\`) when missing: they serve only this comparison, not the build or the
tests. CuteCom gets its device from a session written into its settings file in a private HOME and is
opened with its Open button (xdotool); GTKTerm gets \`--port\` and a settings file made beforehand. A
program that does not hold the pty open during its run is reported as such and left out. GTKTerm 1.2.1 is one
such program on a machine without udev (this one runs in a container): it opens the pty, looks the device
up through udev (\`/sys/dev/char/136:N\`, which a pseudo-terminal does not have here), and shows "No open
port" with the pty closed.

| Program | CPU (mean of the rounds) | Peak memory | Against Dravelo |
|---|---|---|---|
| Dravelo | $(v terminal_peers.dravelo_cpu_pct) % | $(v terminal_peers.dravelo_mb %.1f) MB | — |
| Dravelo, Show Timestamps on | $(v terminal_peers.dravelo_stamps_cpu_pct) % | $(v terminal_peers.dravelo_stamps_mb %.1f) MB | $(ratio terminal_peers.dravelo_stamps_cpu_pct terminal_peers.dravelo_cpu_pct)× Dravelo |
| CuteCom | $(v terminal_peers.cutecom_cpu_pct) % | $(v terminal_peers.cutecom_mb %.1f) MB | Dravelo uses $(ratio terminal_peers.dravelo_cpu_pct terminal_peers.cutecom_cpu_pct)× its CPU |
| GTKTerm | $(v terminal_peers.gtkterm_cpu_pct) % | $(v terminal_peers.gtkterm_mb %.1f) MB | Dravelo uses $(ratio terminal_peers.dravelo_cpu_pct terminal_peers.gtkterm_cpu_pct)× its CPU |

Each run:

\`\`\`
$(grep -v '^RESULT ' "$LOGS/peers.txt" 2>/dev/null || echo "not run")
\`\`\`

## Text file transmission

| Figure | Value |
|---|---|
| File | $(v textfile_send.bytes %.0f) bytes, output buffer $(v textfile_send.buffer %.0f) bytes, real \`QSerialPort\` backend on a socat pty pair |
| Throughput | $(v textfile_send.bytes_per_s %.0f) bytes/s ($(v textfile_send.seconds %.3f) s) |
| CPU | $(v textfile_send.cpu_s %.3f) s = $(v textfile_send.cpu_pct %.1f) % of one core |
| Received bytes compared with the file | $(v textfile_send.received %.0f) bytes, $( [[ ${R[textfile_send.identical]:-} == 1 ]] && echo "identical" || echo "**not identical / not measured**" ) |

A pty has no baud rate: the throughput is what the program and the kernel manage, not a line speed.

## Start-up and memory

| Figure | Value |
|---|---|
| \`dravelo\` start-up to the first exposed window, from exec | median $(v startup.exec_ms %.1f) ms over $(v startup.runs %.0f) warm runs (min $(v startup.exec_min_ms %.1f), max $(v startup.exec_max_ms %.1f)) |
| the same, from the start of \`main()\` | median $(v startup.main_ms %.1f) ms |
| Max resident set of \`dravelo\` in those runs (to the first window and out) | $(v startup.max_rss_kb %.0f) kB |
| Peak resident set (VmHWM), program built as \`main()\` builds it, window shown | $(v peak_memory.shown_hwm_kb %.0f) kB |
| Peak resident set after a $(v peak_memory.seconds %.0f) s single-unit monitor run at 50 ms (auto log and recorder on) | $(v peak_memory.monitor_hwm_kb %.0f) kB |

## Round trip of a read frame (extra)

| Line | ms per trip | CPU ms per trip |
|---|---|---|
| Simulated line, 9600 timing | $(v roundtrip_sim_9600.ms_per_trip %.3f) | $(v roundtrip_sim_9600.cpu_ms_per_trip %.3f) |
| Simulated line, 115200 timing | $(v roundtrip_sim_115200.ms_per_trip %.3f) | $(v roundtrip_sim_115200.cpu_ms_per_trip %.3f) |
| pty to dravelo-devsim, 9600 timing | $(v roundtrip_pty_9600.ms_per_trip %.3f) | $(v roundtrip_pty_9600.cpu_ms_per_trip %.3f) |
| pty to dravelo-devsim, 115200 timing | $(v roundtrip_pty_115200.ms_per_trip %.3f) | $(v roundtrip_pty_115200.cpu_ms_per_trip %.3f) |

## How each figure is measured

| Benchmark | What it runs |
|---|---|
| \`bench_idle\` | The program built as \`main()\` builds it (line control with Com1 on the simulated line), window shown; CPU over 5 s with the port closed, then over 10 s with the port open (Open), nothing running. Wake-ups are voluntary context switches. |
| \`bench_single_monitor\` | The whole program on the simulated line, one device, sampling interval 50 ms, auto log open and recorder on; 15 s of Auto Single. Spacing is measured between the read frames written to the line. |
| \`bench_multi_monitor\` | 64 devices on the simulated line, 8-pane page, 50 ms, auto log and recorder on; 15 s of Auto Multi; run a second time with the bus health bookkeeping off (\`nohealth\`). |
| \`bench_program_run\` | One device on the simulated line; a program whose step 1 ramps to 100 %F.S. over 20 s (steps 2–12 empty), started as Timer9 starts it; CPU over the whole run including the closing pause. |
| \`bench_terminal_stream\` | A child process writes reading lines into the master side of a pty at 11520 bytes/s (10 ms pacing, the byte rate of 115200 baud 8N1); the program has Com1 on the pty's slave side (real \`QSerialPort\` backend) with the terminal started, so the text goes through the receive handler and the terminal into txtTerm. CPU of the program's process over 10 s after a 1 s start. With \`nocr\` (plain and hex views) the child writes 64 KB of the same readings without any CR or LF, once, at the same pace; CPU from the first byte until the last one is shown (about 6 s). |
| \`bench_terminal_append\` | 1 MB of reading lines handed to the terminal's append in 16-byte chunks as fast as it goes, events processed after each chunk; then 5 s of the same appends paced at 11520 bytes/s by a 1 ms timer (and 5 s of that timer alone); beside them 64 kB through a naive whole-text replacement on a full box. |
| \`bench_textfile_send\` | Transmit Text File of a 1 MB file through the real backend into a socat pty pair, \`cat\` copying the far end into a file that is then compared with the source. |
| \`bench_startup\` | The real \`dravelo\` executable (copied beside a one-device setup.dat, Com1 = sim, settings in a temporary folder), started 7 times with \`DRAVELO_EXIT_AFTER_SHOWN=1\` (main() prints the time to the first exposed window and quits); the first run only warms the page cache. Max resident set from getrusage(RUSAGE_CHILDREN). |
| \`bench_peak_memory\` | The program built as \`main()\` builds it on the simulated line; VmHWM after the window is shown and after 5 s of Auto Single at 50 ms with auto log and recorder. The \`dravelo\` executable cannot be driven into a monitor run from outside, so this runs the same code in the benchmark's process. |
| \`bench_trend\` | The trend dock. Single: the bench_single_monitor run (simulated line, 50 ms, auto log and recorder on) in four alternating quarters with the dock hidden and shown. Multi: 64 devices, 8-pane page, 50 ms, dock shown, hidden, shown. Memory: the program with a manual clock, the dock shown on the 60-minute window and redrawn every 10 simulated seconds, fed one hour of readings at the multi-unit monitor's fastest rate (one per 50 ms tick round the 64 devices); the resident set's growth over that hour. Also the same hour with every device read every 50 ms (more than one line carries), which the history's sample limit bounds. Then the single-unit monitor at 50 ms with its deviation alarm on, an hour on each of the 64 devices in turn (the dock redrawn every simulated minute): the largest bytes held by the history and by the whole trend (alarm limits included) after each device's hour, and the resident set's growth over the 64 hours. |
| \`bench_serial_roundtrip\` | 200 read-frame round trips per line. |
| \`bench_fast_poll 10\` | The program as main() builds it (LineControl, Com1 the link of a \`dravelo-devsim\` pty, port settings \`<speed>,n,8,1\`), 64 devices on RS-485; per line speed a fresh devsim and a fresh program, Auto Multi for 10 s after a 1 s start. Polls: the read frames in devsim's \`--record\` file during the run. Refresh: the times of the monitor's \`readingShown\` per unit; devices answering: devsim's \`--reply-log\`. CPU: the benchmark's own process, which is the program. |
| \`bench_mqtt backlog 60\` | The same program, broker and subscriber: the broker is stopped once the publisher connected, Auto Multi runs 60 s meanwhile (every reading goes to the outbox on disk), then the broker starts again on the same port. Counts each device's readings by their \`time\` as the subscriber got them (repeats, order), the time from the broker's restart to the client connected (its back-off, up to a minute), and from connected to the outbox empty. \`scripts/bench-backlog.sh\` runs the ten-minute outage. |
| \`bench_outbox 200\` | The outbox alone in a temporary folder: 200-byte readings appended, handed out and acknowledged one after another; then a 200 MB backlog appended, the store reopened (every record checked) and read out. |
| \`bench_mqtt\` | A mosquitto broker started on a free loopback port and \`mosquitto_sub -F '%U %p'\` (its own process, so its work is not counted) subscribed to the readings. 64 devices on the simulated line, 50 ms: 15 s of Auto Multi with publishing off, then 15 s with it on (connected before the monitor starts). Delay: the subscriber's arrival time minus the reading's \`time\` (taken when the pane showed it, millisecond resolution). |

Run one benchmark alone: \`build-bench/bench/<name> [arguments]\` (each prints its figures and one \`RESULT\` line).

## Raw results

\`\`\`
$(cat "$LOGS"/*.txt | grep '^RESULT ')
\`\`\`
EOF
for b in "${BENCHES[@]}"; do
    name=${b%% *}
    s=${STATUS[$name]:-not run}
    [[ $s == ok ]] || echo "- \`$name\`: $s."
done | { notes=$(cat); [[ -n $notes ]] && printf '\nBenchmarks that did not finish cleanly:\n\n%s\n' "$notes"; true; }
# The long soak runs apart (scripts/soak.sh, an hour); its last report is carried in.
[[ -f "$ROOT/bench/soak.md" ]] && { echo; cat "$ROOT/bench/soak.md"; }
# So does the ten-minute MQTT outage (scripts/bench-backlog.sh).
[[ -f "$ROOT/bench/backlog.md" ]] && { echo; cat "$ROOT/bench/backlog.md"; }
[[ -f "$ROOT/bench/station.md" ]] && { echo; cat "$ROOT/bench/station.md"; }
# And the command line's start-to-exit read beside a pyserial client (scripts/bench-cli.sh).
[[ -f "$ROOT/bench/cli.md" ]] && { echo; cat "$ROOT/bench/cli.md"; }
} >"$REPORT"
# A figure that could not be measured has no unit.
sed -i -e 's|n/a %|n/a|g' -e 's|n/a MB|n/a|g' -e 's|Dravelo uses n/a× its CPU|not measured|' "$REPORT"

echo "== report written to $REPORT (${total} s of benchmarks; machine quiet: $quiet)"
