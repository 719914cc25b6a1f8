#!/bin/bash
# Time from a tool's start to its first frame on the display, as a user starts it: its own
# process on xcb under Xvfb, no window manager. The program says when its first paint has gone
# to the display (QELM18_STARTUP_TRACE, else silent); the time is taken from just before the
# exec, so loading the libraries counts.
#   bench/startup.sh [BUILD_DIR]      RUNS=10 DISPLAY_NO=78 to change the defaults
# Prints each run and the mean, median and worst in ms.
set -u
B=$(realpath "${1:-build}")
RUNS=${RUNS:-10}
D=:${DISPLAY_NO:-78}
T=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT

Xvfb "$D" -screen 0 1280x800x24 >/dev/null 2>&1 & pids+=($!)
sleep 2
mkdir -p "$T/c"
# One start first so the libraries and fonts are in the page cache, as on a second start.
for i in $(seq 0 "$RUNS"); do
    rm -f "$T/err"
    t0=$(date +%s%N)
    (cd "$T/c" && COMPORT_DIR="$T/c" QT_QPA_PLATFORM=xcb DISPLAY=$D QELM18_STARTUP_TRACE=1 \
        exec "$B/console/main/qelm18") 2>"$T/err" >/dev/null &
    con=$!
    for _ in $(seq 100); do
        grep -q "first frame" "$T/err" 2>/dev/null && break
        sleep 0.1
    done
    line=$(grep "first frame" "$T/err")
    kill "$con" 2>/dev/null
    wait "$con" 2>/dev/null
    [ -n "$line" ] || { echo "run $i: no first frame within 10 s" >&2; continue; }
    [ "$i" -eq 0 ] && continue
    # "<name>: first frame <realtime ns> <ms since main()>"
    echo "$line" | awk -v t0="$t0" -v i="$i" '{ printf "run %2d: %7.1f ms to the first frame (%7.1f ms of it after main())\n", i, ($4 - t0) / 1e6, $5 }'
done | tee "$T/runs"
awk '{ print $3 }' "$T/runs" | sort -n | awk '{ v[NR] = $1; s += $1 } END { if (NR) printf "mean %.1f ms, median %.1f ms, worst %.1f ms over %d runs\n", s / NR, v[int((NR + 1) / 2)], v[NR], NR }'
