#!/bin/bash
# Hostile inputs for vantrel-listen: exit status, the first line of standard error, peak memory
# and time of each, as a Markdown table. Nothing may take more than 200 MB or 10 s.
#   bench/hostile_inputs.sh build
set -u
build=${1:-build}
listen=$(realpath "$build/bin/vantrel-listen")
beacon=$(realpath "$build/bin/make_beacon")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$beacon" --generate 2 --rate 8000 --snr 0 --lead 3 pass.wav >/dev/null
"$beacon" --generate 2 --rate 8000 --snr 0 --lead 3 pass.flac >/dev/null
"$beacon" --generate 2 --rate 8000 --snr 0 --lead 3 pass.ogg >/dev/null
"$beacon" --generate 2 --rate 16000 --snr 0 --lead 3 pass.mp3 >/dev/null
# A WAV header naming any rate, over a minute of 16-bit samples at 8 kHz.
python3 - <<'PY'
import random, struct
def wav(name, rate, samples):
    data = bytes(random.getrandbits(8) for _ in range(2 * samples))
    head = b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVEfmt ' + struct.pack(
        '<IHHIIHH', 16, 1, 1, rate, 2 * rate, 2, 16) + b'data' + struct.pack('<I', len(data))
    open(name, 'wb').write(head + data)
random.seed(1)
for rate in (1, 33, 400, 1999, 384001):
    wav(f'rate{rate}.wav', rate, 8000 * 60)
nan = struct.pack('<f', float('nan'))
inf = struct.pack('<f', float('inf'))
one = b''.join(struct.pack('<f', 0.1 * random.uniform(-1, 1)) for _ in range(8000 * 30))
open('nan.f32', 'wb').write(one[:40000] + nan * 100 + inf * 100 + one[40000:])
open('random.bin', 'wb').write(bytes(random.getrandbits(8) for _ in range(2_000_000)))
PY
size() { stat -c %s "$1"; }
head -c $(($(size pass.wav) * 2 / 3)) pass.wav >cut.wav
head -c $(($(size pass.flac) * 2 / 3)) pass.flac >cut.flac
head -c $(($(size pass.ogg) * 2 / 3)) pass.ogg >cut.ogg
: >empty.ogg

run() { # label, then the command line (run by bash)
    local label=$1
    shift
    /usr/bin/time -v -o time.txt timeout 12 bash -c "$*" >out.txt 2>err.txt
    local status=$?
    local peak=$(awk -F': ' '/Maximum resident/ {printf "%.1f MB", $2 / 1024}' time.txt)
    local wall=$(awk -F': ' '/Elapsed/ {print $2}' time.txt)
    local first=$(head -n 1 err.txt | cut -c1-110)
    printf '| %s | %s | %s | %s | %s |\n' "$label" "$status" "$first" "$peak" "$wall"
}

echo "| input | exit | first line of standard error | peak memory | time |"
echo "|---|---|---|---|---|"
for rate in 1 33 400 1999 384001; do
    run "WAV header at $rate Hz" "'$listen' rate$rate.wav"
done
for rate in 1 33 1999 384001 1e-300 1e300 nan inf -8000; do
    run "--rate $rate" "'$listen' --rate $rate - <random.bin"
done
run "random bytes as raw s16 at 2000 Hz" "'$listen' --rate 2000 - <random.bin"
run "random bytes as raw f32 at 384 kHz, 4 channels" "'$listen' --rate 384000 --encoding f32 --channels 4 - <random.bin"
run "NaN and infinity among f32 samples" "'$listen' --report --rate 8000 --encoding f32 - <nan.f32"
run "random bytes as a file" "'$listen' random.bin"
run "empty Ogg" "'$listen' empty.ogg"
run "cut WAV" "'$listen' cut.wav"
run "cut WAV through a pipe" "cat cut.wav | '$listen'"
run "cut FLAC" "'$listen' cut.flac"
run "cut FLAC through a pipe" "cat cut.flac | '$listen'"
run "cut Ogg" "'$listen' cut.ogg"
run "cut Ogg through a pipe" "cat cut.ogg | '$listen'"
run "whole FLAC through a pipe" "cat pass.flac | '$listen'"
mkfifo fifo
run "whole FLAC through a FIFO" "cat pass.flac >fifo & '$listen' fifo"
run "MP3 (length in its header an estimate)" "'$listen' pass.mp3"
run "a terminal on standard input" "set -o pipefail; script -qec \"'$listen'\" /dev/null </dev/null | tr -d '\r' >&2"
