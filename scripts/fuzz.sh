#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14 in build-fuzz/ and runs each for SECONDS
# (default 60), two at a time. Installs clang 14 and its runtime when they are missing.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# New inputs gather in build-fuzz/corpus/<target>/, failures in build-fuzz/artifacts/<target>/,
# the output of each run in build-fuzz/logs/<target>.log. Exits 1 when a target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(decode_text numbers heard_line line_splitter settings converter_arguments)

source "$root/scripts/install_missing.sh"
install_missing clang-14 libclang-rt-14-dev

parallel=$(nproc)
((parallel > 2)) && parallel=2
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j"$parallel"

# A record is 92 characters: the decoder needs room for more than a hundred of them.
max_len() {
    case "$1" in
    decode_text) echo 16384 ;;
    line_splitter) echo 8192 ;;
    *) echo 4096 ;;
    esac
}

run_target() {
    local name=$1
    mkdir -p "$build/corpus/$name" "$build/artifacts/$name" "$build/logs"
    # The first folder takes the new inputs; the seeds in the repository stay as they are.
    "$build/${name}_fuzz" -max_total_time="$seconds" -max_len="$(max_len "$name")" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" \
        "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
    echo $? >"$build/logs/$name.status"
}

for name in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do
        wait -n || true
    done
    echo "fuzzing $name for $seconds s"
    rm -f "$build/logs/$name.status"
    (set +e; run_target "$name") &
done
wait

failed=0
for name in "${targets[@]}"; do
    status=$(cat "$build/logs/$name.status" 2>/dev/null || echo 1)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log")
    if ((status == 0)); then
        echo "$name: ${executions:-?} executions, nothing found"
    else
        failed=1
        echo "$name: FAILED (status $status) after ${executions:-?} executions; see $build/logs/$name.log"
        grep -m3 -E 'property does not hold|ERROR: |runtime error|SUMMARY' "$build/logs/$name.log" || true
        ls "$build/artifacts/$name"
    fi
done
exit "$failed"
