#!/bin/bash
# CPU of each tool as a user runs it: its own process under X (xcb on Xvfb), the simulator in
# another process, the window driven with xdotool (no window manager: windows sit at 0,0).
# Prints one line per figure: % of one core over SECS seconds, the time each of the program's
# threads ran (/proc/PID/task/*/schedstat, in ns: exact, unlike /proc/PID/stat's 10 ms ticks,
# and without the cost perf's counters add to every switch).
#   bench/light.sh [BUILD_DIR]      SECS=30 DISPLAY_NO=77 to change the defaults
set -u
B=$(realpath "${1:-build}")
SECS=${SECS:-30}
D=:${DISPLAY_NO:-77}
T=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT

# ns PID: the CPU time of the process's threads so far (threads that ended are not counted;
# the tools' threads live as long as the port)
ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f", t }'; }
# cpu PID LABEL: % of one core over SECS seconds
cpu() {
    local a b
    a=$(ns "$1")
    sleep "$SECS"
    b=$(ns "$1")
    awk -v a="$a" -v b="$b" -v s="$SECS" -v l="$2" 'BEGIN { printf "%-48s %6.3f %% of a core\n", l, 100 * (b - a) / 1e9 / s }'
}
click() { DISPLAY=$D xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }

Xvfb "$D" -screen 0 1280x800x24 >/dev/null 2>&1 & pids+=($!)
sleep 2

# The console against a 900 MHz reader.
mkdir -p "$T/c"
"$B/tools/readersim/readersim" --dir "$T/c" --port COM1=vrx900 --flood --tags 20 >/dev/null 2>&1 & sim=$!; pids+=($sim)
sleep 1
(cd "$T/c" && COMPORT_DIR="$T/c" QT_QPA_PLATFORM=xcb DISPLAY=$D exec "$B/console/main/qelm18") >/dev/null 2>&1 & con=$!; pids+=($con)
sleep 3
click 845 39 4                      # COM: detection
cpu "$con" "console connected, idle"
click 471 290 3                     # EPC_INVENTORY_TIME: the flood starts
cpu "$con" "console at the line rate, receive list in front"
click 143 12 2                      # TRM tab
cpu "$con" "console at the line rate, terminal in front"
click 35 12 2                       # title tab: no list shown
cpu "$con" "console at the line rate, no list shown"
kill "$con"; wait "$con" 2>/dev/null; kill "$sim"; wait "$sim" 2>/dev/null  # the device stays until the tool is gone

# The service tool against the DSP board.
mkdir -p "$T/s"
printf 'COM1\r\n' >"$T/s/SRV.dat"
"$B/tools/readersim/readersim" --dir "$T/s" --port COM1=dsp >/dev/null 2>&1 & sim=$!; pids+=($sim)
sleep 1
(cd "$T/s" && COMPORT_DIR="$T/s" QT_QPA_PLATFORM=xcb DISPLAY=$D exec "$B/service/veldor") >/dev/null 2>&1 & svc=$!; pids+=($svc)
sleep 3
cpu "$svc" "service tool connected, before any command"
click 30 60 2                       # Send 1
cpu "$svc" "service tool idle after its first command"
click 830 60 2                      # TIMER: the repeater
cpu "$svc" "service tool, repeater on"
kill "$svc"; wait "$svc" 2>/dev/null; kill "$sim"; wait "$sim" 2>/dev/null

# The floor under these figures: what Qt alone costs here for the same wake-ups.
QT_QPA_PLATFORM=xcb DISPLAY=$D "$B/bench/bench_qt_floor" --seconds "$SECS" 2>/dev/null | sed 's/^/floor: /'
