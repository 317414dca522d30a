#!/bin/sh
# Times vantrel-decode on a generated log of a million lines (CSV and JSON Lines), side by side
# with a plain cat of the same file in the same run, and measures its peak memory there and on
# one 10 MB line. Checks that every thread count writes the very bytes one thread writes.
# Prints figures; asserts nothing.
#
#   bench/decode_throughput.sh [BUILD_DIR] [LINES] [RUNS]
#
# MB are 10^6 bytes of input. Throughput is the best of RUNS runs (default 5), output to
# /dev/null; on a shared machine the best run is the one least disturbed by the others.
set -eu

build=${1:-build}
lines=${2:-1000000}
runs=${3:-5}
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

# Prints "SECONDS PEAK_KB" for one run of the given command, output to /dev/null. Time from the
# clock in nanoseconds (/usr/bin/time counts hundredths, too coarse for cat), memory from
# /usr/bin/time when it is there.
measure() {
    timer=
    [ -x /usr/bin/time ] && timer="/usr/bin/time -f %M -o $work/peak.txt"
    start=$(date +%s%N)
    $timer "$@" >/dev/null 2>"$work/stderr.txt"
    end=$(date +%s%N)
    peak=?
    [ -n "$timer" ] && peak=$(cat "$work/peak.txt")
    echo "$start $end $peak" | awk '{ printf "%.3f %s\n", ($2 - $1) / 1e9, $3 }'
}

# Sets "best" and "peak" to the fastest of "runs" runs of the given command.
best_of() {
    best=
    run=0
    while [ "$run" -lt "$runs" ]; do
        result=$(measure "$@")
        seconds=${result% *}
        if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then
            best=$seconds
            peak=${result#* }
        fi
        run=$((run + 1))
    done
}

size=$(wc -c <"$work/log.txt")
echo "input: $lines lines, $size bytes; $(nproc) processors; load: $(cut -d' ' -f1-3 /proc/loadavg)"
best_of cat "$work/log.txt"
cat_seconds=$best
awk -v s="$size" -v t="$best" 'BEGIN {
    printf "cat  %7.3f s  %7.1f MB/s\n", t, s / t / 1e6 }'
for format in csv json; do
    for threads in 1 default; do
        if [ "$threads" = default ]; then
            set -- "$bin/vantrel-decode" --format "$format" "$work/log.txt"
        else
            set -- "$bin/vantrel-decode" --threads "$threads" --format "$format" "$work/log.txt"
        fi
        best_of "$@"
        awk -v s="$size" -v t="$best" -v p="$peak" -v f="$format" -v n="$threads" -v c="$cat_seconds" 'BEGIN {
            printf "%-4s threads %-7s %7.3f s  %7.1f MB/s  %5.1f x cat  peak %s KB\n",
                f, n, t, s / t / 1e6, t / c, p }'
    done
    echo "     $(tail -n 1 "$work/stderr.txt")"
    # Every thread count, the same bytes as one thread.
    "$bin/vantrel-decode" --threads 1 --format "$format" --report "$work/log.txt" \
        >"$work/one.out" 2>"$work/one.err"
    "$bin/vantrel-decode" --threads 3 --format "$format" --report "$work/log.txt" \
        >"$work/three.out" 2>"$work/three.err"
    if cmp -s "$work/one.out" "$work/three.out" && cmp -s "$work/one.err" "$work/three.err"; then
        echo "     1 and 3 threads: identical output and report"
    else
        echo "     1 and 3 threads: OUTPUT DIFFERS"
    fi
done

set -- $(measure "$bin/vantrel-decode" "$work/line.txt")
echo "one 10 MB line: $1 s, peak $2 KB"
echo "     $(tail -n 1 "$work/stderr.txt")"
