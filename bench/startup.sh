#!/bin/sh
# Times the program from launch until its window is mapped on an X display, five times.
# Needs Xvfb and xdotool (apt-get install xvfb xdotool). Prints figures; asserts nothing.
# Every wait is bounded: a display that never comes up or a window that never shows ends the
# run with a message instead of hanging it.
#
#   bench/startup.sh [BUILD_DIR]
set -eu
program=${1:-build}/bin/vantrel
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool not found: apt-get install xvfb xdotool" >&2; exit 2; }
done

# wait_for SECONDS PID COMMAND...: runs COMMAND until it succeeds. Fails after SECONDS, or as soon
# as process PID (0: none) has ended.
wait_for() {
    deadline=$(($(date +%s) + $1))
    watched=$2
    shift 2
    until "$@" >/dev/null 2>&1; do
        if [ "$watched" != 0 ] && ! kill -0 "$watched" 2>/dev/null; then
            return 1
        fi
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.005
    done
}

display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
pid=""
trap 'kill $xvfb ${pid} 2>/dev/null' EXIT INT TERM
export DISPLAY=$display
wait_for 10 "$xvfb" xdotool getdisplaygeometry || { echo "Xvfb did not start on $display" >&2; exit 1; }
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$program" >/dev/null 2>&1 &
    pid=$!
    if ! wait_for 30 "$pid" xdotool search --onlyvisible --name '^Vantrel$'; then
        echo "run $run: no window within 30 s (or the program ended)" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "run $run: window shown after $(((end - start) / 1000000)) ms"
    kill $pid
    wait $pid 2>/dev/null || true
    pid=""
done
