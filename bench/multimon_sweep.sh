#!/bin/sh
# Runs the general-purpose Morse decoder of multimon-ng (-a MORSE_CW) on the very files the
# listening sweep wrote, and scores its copy against the sent records in the sweep's layout:
# once behind a band-pass filter 500 Hz wide around the tone, once without a filter.
#
#   build/bin/listen_sweep --wav-dir DIR ...     writes DIR/<condition>_<snr>.wav and .txt
#   bench/multimon_sweep.sh DIR [BUILD_DIR] [TONE_HZ]
#
# multimon-ng reads 16-bit mono at 22,050 Hz: sox converts each file (and filters it). A record
# is exact when it appears unchanged in the copy; its character errors are the fewest edits
# that turn it into some stretch of the copy, at most 92 (score_copy). Needs multimon-ng and sox.
set -eu

dir=${1:?usage: bench/multimon_sweep.sh DIR [BUILD_DIR] [TONE_HZ]}
build=${2:-build}
tone=${3:-700}
score=$build/bin/score_copy
for tool in multimon-ng sox; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool not found: install the Debian package $tool" >&2
        exit 2
    fi
done
if [ ! -x "$score" ]; then
    echo "$score not found: build it first (cmake --build $build --target score_copy)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The sweep's files, condition by condition, from the strongest signal down.
files() {
    for condition in white drift300 fade15; do
        for wav in "$dir/${condition}"_*.wav; do
            [ -f "$wav" ] || continue
            name=$(basename "$wav" .wav)
            echo "${name##*_} $wav"
        done | sort -g -r | cut -d' ' -f2-
    done
}

low=$((tone - 250))
high=$((tone + 250))
for filter in "band-pass $low-$high Hz" "no filter"; do
    effect=
    [ "$filter" = "no filter" ] || effect="sinc $low-$high"
    echo
    echo "multimon-ng -a MORSE_CW, $filter:"
    echo
    echo "| condition | SNR dB | exact records | character errors | speed (x real time) |"
    echo "|---|---|---|---|---|"
    files | while read -r wav; do
        name=$(basename "$wav" .wav)
        sent=${wav%.wav}.txt
        seconds=$(soxi -D "$wav")
        start=$(date +%s%N)
        # shellcheck disable=SC2086 # the effect is several words, or none
        sox "$wav" -t raw -e signed -b 16 -c 1 -r 22050 - $effect 2>/dev/null \
            | multimon-ng -q -t raw -a MORSE_CW - >"$work/copy.txt" 2>/dev/null
        end=$(date +%s%N)
        set -- $("$score" "$sent" "$work/copy.txt")
        awk -v name="$name" -v exact="$1" -v sent="$2" -v errors="$3" -v s="$seconds" \
            -v t="$(((end - start) / 1000000))" 'BEGIN {
                n = split(name, part, "_")
                printf "| %s | %+d | %d/%d = %.0f %% | %.2f %% | %.0f |\n", part[1], part[n],
                    exact, sent, 100 * exact / (sent > 0 ? sent : 1),
                    100 * errors / (92 * (sent > 0 ? sent : 1)), s / (t > 0 ? t / 1000 : 0.001) }'
    done
done
