#!/bin/sh
# Times the program from launch until its window is mapped on an X display, five times.
# Needs Xvfb and xdotool (apt-get install xvfb xdotool). Prints figures; asserts nothing.
#
#   bench/startup.sh [BUILD_DIR]
set -eu
program=${1:-build}/bin/vantrel
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool not found: apt-get install xvfb xdotool" >&2; exit 2; }
done
display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT INT TERM
export DISPLAY=$display
until xdotool getdisplaygeometry >/dev/null 2>&1; do sleep 0.05; done
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$program" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^Vantrel$' >/dev/null 2>&1; do sleep 0.005; done
    end=$(date +%s%N)
    echo "run $run: window shown after $(((end - start) / 1000000)) ms"
    kill $pid
    wait $pid 2>/dev/null || true
done
