#!/bin/sh
# Times vantrel-decode on a generated log of a million lines (CSV and JSON Lines) and measures
# its peak memory there and on one 10 MB line. Prints figures; asserts nothing.
#
#   bench/decode_throughput.sh [BUILD_DIR] [LINES]
#
# MB are 10^6 bytes of input. Throughput is the best of three runs, output to /dev/null.
set -eu

build=${1:-build}
lines=${2:-1000000}
bin=$build/bin
for program in vantrel-decode make_telemetry_log; do
    if [ ! -x "$bin/$program" ]; then
        echo "$bin/$program not found: build it first (cmake --build $build --target $program)" >&2
        exit 2
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

"$bin/make_telemetry_log" "$lines" >"$work/log.txt"
"$bin/make_telemetry_log" --line 10000000 >"$work/line.txt"
cat "$work/log.txt" "$work/line.txt" >/dev/null # into the page cache

# Prints "SECONDS PEAK_KB" for one run of vantrel-decode with the given arguments.
measure() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%e %M' -o "$work/time.txt" "$bin/vantrel-decode" "$@" \
            >/dev/null 2>"$work/stderr.txt"
        cat "$work/time.txt"
    else
        start=$(date +%s.%N)
        "$bin/vantrel-decode" "$@" >/dev/null 2>"$work/stderr.txt"
        end=$(date +%s.%N)
        echo "$start $end" | awk '{ printf "%.2f ?\n", $2 - $1 }'
    fi
}

size=$(wc -c <"$work/log.txt")
echo "input: $lines lines, $size bytes"
for format in csv json; do
    best=
    for run in 1 2 3; do
        set -- $(measure --format "$format" "$work/log.txt")
        if [ -z "$best" ] || awk "BEGIN { exit !($1 < $best) }"; then
            best=$1
            peak=$2
        fi
    done
    awk -v s="$size" -v t="$best" -v p="$peak" -v f="$format" 'BEGIN {
        printf "%-4s %7.2f s  %7.1f MB/s  peak %s KB\n", f, t, s / t / 1e6, p }'
    echo "     $(tail -n 1 "$work/stderr.txt")"
done

set -- $(measure "$work/line.txt")
echo "one 10 MB line: $1 s, peak $2 KB"
echo "     $(tail -n 1 "$work/stderr.txt")"
