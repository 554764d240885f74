#!/usr/bin/env bash
# The terminal beside two other serial terminals, CuteCom and GTKTerm, receiving the same continuous
# 115200-baud text stream: a socat pseudo-terminal pair, a writer putting 16-byte pieces into one side at
# 11520 bytes/s, each program on the other side under one private Xvfb server. The programs take turns in
# interleaved rounds (dravelo, dravelo with timestamps shown, cutecom, gtkterm, then again), so a load that
# comes and goes falls on all of them alike. For each run: the process's own CPU (utime + stime from
# /proc/PID/stat) over the measured seconds after a warm-up, and its peak memory (VmHWM).
#
# Usage: bench/peers.sh [dravelo executable=build-bench/src/app/dravelo] [seconds=20] [rounds=3]
# Environment: PEERS_DISPLAY (default :93), PEERS_PROGRAMS (default "dravelo dravelo-stamps cutecom gtkterm"),
#              PEERS_SHOTS (a folder: a screenshot of each run after its warm-up)
# Prints one line per run and a RESULT line with the means (scripts/bench.sh puts them in the report).
# CuteCom and GTKTerm are installed here when missing (apt-get); they serve only this comparison.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DRAVELO=${1:-$ROOT/build-bench/src/app/dravelo}
SECONDS_RUN=${2:-20}
ROUNDS=${3:-3}
WARMUP=3
DISP=${PEERS_DISPLAY:-:93}
PROGRAMS=(${PEERS_PROGRAMS:-dravelo dravelo-stamps cutecom gtkterm})
WORK=$(mktemp -d /tmp/dravelo-peers.XXXXXX)
HZ=$(getconf CLK_TCK)

for tool in Xvfb socat xdotool python3; do
    command -v $tool >/dev/null || { echo "peers.sh: $tool is missing" >&2; exit 2; }
done
if ! command -v cutecom >/dev/null || ! command -v gtkterm >/dev/null; then
    echo "peers.sh: installing cutecom and gtkterm (benchmark peers only)" >&2
    (apt-get install -y cutecom gtkterm || sudo apt-get install -y cutecom gtkterm) >/dev/null || exit 2
fi
[[ -x $DRAVELO ]] || { echo "peers.sh: no executable $DRAVELO" >&2; exit 2; }

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    [[ -n ${PEERS_KEEP:-} ]] || rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb "$DISP" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=$DISP
socat pty,raw,echo=0,link="$WORK/ptyA" pty,raw,echo=0,link="$WORK/ptyB" 2>"$WORK/socat.log" &
pids+=($!)
for _ in $(seq 50); do [[ -e $WORK/ptyA && -e $WORK/ptyB ]] && break; sleep 0.1; done

# The writer: 16-byte pieces of reading lines at 11520 bytes/s, paced on the monotonic clock.
cat >"$WORK/stream.py" <<'EOF'
import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY)
text = b"".join(b"#%d flow 12.34 SLPM total 5678.9\r\n" % (2500 + (n * 37) % 500) for n in range(4000))
piece, rate = 16, 11520.0
start, k, at = time.monotonic(), 0, 0
while True:
    k += 1
    chunk = text[at:at + piece]
    at = (at + piece) % (len(text) - piece)
    os.write(fd, chunk)
    delay = start + k * piece / rate - time.monotonic()
    if delay > 0:
        time.sleep(delay)
EOF

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }
hwm_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# The top-level window of a process, once it is mapped.
window_of() {
    local w
    for _ in $(seq 100); do
        w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | tail -1)
        [[ -n $w ]] && { echo "$w"; return; }
        sleep 0.1
    done
}

start_program() { # NAME -> prints the PID of the program that reads the pty
    local name=$1 home=$WORK/home-$1
    rm -rf "$home"
    mkdir -p "$home/.config/Dravelo" "$home/.config/CuteCom"
    case $name in
    dravelo | dravelo-stamps)
        {
            echo "[Properties]"
            [[ $name == dravelo-stamps ]] && echo "TerminalTimestamps=True"
            echo "[Ports]"
            echo "Com1=$WORK/ptyB"
        } >"$home/.config/Dravelo/Dravelo.conf"
        HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local "$DRAVELO" >"$WORK/$name.log" 2>&1 &
        local pid=$!
        local w
        w=$(window_of $pid)
        sleep 1
        # Terminal > Start (F1): the terminal pane receives what arrives.
        xdotool windowfocus --sync "$w" key F1 2>/dev/null
        echo $pid
        ;;
    cutecom)
        # CuteCom takes its device from its session in its settings file.
        cat >"$home/.config/CuteCom/CuteCom5.conf" <<EOF
[sessions]
1\\BaudRate=115200
1\\DataBits=8
1\\Device=$WORK/ptyB
1\\FlowControl=0
1\\OpenMode=3
1\\Parity=0
1\\StopBits=1
1\\autoReconnect=false
1\\name=Default
1\\showCtrlCharacters=false
1\\showTimestamp=false
size=1
EOF
        HOME=$home XDG_CONFIG_HOME=$home/.config cutecom >"$WORK/$name.log" 2>&1 &
        local pid=$!
        local w
        w=$(window_of $pid)
        sleep 1
        # Its "Open" button (top left), as the operator opens the device.
        xdotool mousemove --window "$w" 40 40 click 1
        echo $pid
        ;;
    gtkterm)
        # Its settings file made beforehand: a first start would otherwise stop at a box saying it made one.
        printf '[default]\nport\t= %s\nspeed\t= 115200\nbits\t= 8\nstopbits\t= 1\nparity\t= none\nflow\t= none\n' \
            "$WORK/ptyB" >"$home/.config/.gtktermrc"
        HOME=$home XDG_CONFIG_HOME=$home/.config gtkterm --port "$WORK/ptyB" --speed 115200 >"$WORK/$name.log" 2>&1 &
        local pid=$!
        window_of $pid >/dev/null
        echo $pid
        ;;
    esac
}

declare -A SUM_CPU SUM_MB N
for round in $(seq "$ROUNDS"); do
    for name in "${PROGRAMS[@]}"; do
        pid=$(start_program "$name")
        python3 "$WORK/stream.py" "$WORK/ptyA" &
        writer=$!
        sleep "$WARMUP"
        [[ -n ${PEERS_SHOTS:-} ]] && import -window root "$PEERS_SHOTS/$name-$round.png"
        # A program that let go of the pty (GTKTerm closes a port its udev lookup does not find, as in a
        # container without udev) received nothing: it is reported and left out.
        pts=$(readlink -f "$WORK/ptyB")
        if ! ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $pts\$"; then
            echo "round $round $name: does not hold $pts open (nothing received); left out"
            kill "$writer" "$pid" 2>/dev/null
            wait "$writer" "$pid" 2>/dev/null
            timeout 1 cat "$WORK/ptyA" >/dev/null 2>&1
            continue
        fi
        c0=$(cpu_ticks "$pid")
        t0=$(date +%s.%N)
        sleep "$SECONDS_RUN"
        c1=$(cpu_ticks "$pid")
        t1=$(date +%s.%N)
        mb=$(awk -v k="$(hwm_kb "$pid")" 'BEGIN { printf "%.1f", k / 1024 }')
        kill "$writer" 2>/dev/null
        wait "$writer" 2>/dev/null
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        if [[ -z $c0 || -z $c1 ]]; then
            echo "round $round $name: the program was not running" >&2
            continue
        fi
        pct=$(awk -v a="$c0" -v b="$c1" -v s="$t0" -v e="$t1" -v hz="$HZ" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (e - s) }')
        echo "round $round $name: CPU $pct % of one core, peak memory $mb MB, load $(cut -d' ' -f1 /proc/loadavg)"
        SUM_CPU[$name]=$(awk -v a="${SUM_CPU[$name]:-0}" -v b="$pct" 'BEGIN { print a + b }')
        SUM_MB[$name]=$(awk -v a="${SUM_MB[$name]:-0}" -v b="$mb" 'BEGIN { print a + b }')
        N[$name]=$(( ${N[$name]:-0} + 1 ))
        # The other side drained, so the next program starts on an empty line.
        timeout 1 cat "$WORK/ptyA" >/dev/null 2>&1
    done
done

line="RESULT terminal_peers seconds=$SECONDS_RUN rounds=$ROUNDS"
for name in "${PROGRAMS[@]}"; do
    [[ -n ${N[$name]:-} ]] || continue
    key=${name//-/_}
    line+=" ${key}_cpu_pct=$(awk -v s="${SUM_CPU[$name]}" -v n="${N[$name]}" 'BEGIN { printf "%.3f", s / n }')"
    line+=" ${key}_mb=$(awk -v s="${SUM_MB[$name]}" -v n="${N[$name]}" 'BEGIN { printf "%.1f", s / n }')"
done
echo "$line"
