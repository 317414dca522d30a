#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

// Turns record text into a keyed Morse tone with the troubles of a real pass: Doppler drift,
// fading, a steady interferer and white noise at a stated signal-to-noise ratio.
namespace bench {

struct BeaconOptions
{
    double sampleRate = 48000, wpm = 22, toneHz = 700;
    double driftHz = 0; // peak Doppler-like deviation of the tone over the file (S-curve)
    double fadeDb = 0; // key-down level varies by this many dB over seconds (QSB)
    double snrDb = INFINITY; // key-down tone power over white-noise power in 2,500 Hz
    double interfererHz = 0, interfererDb = 0; // steady carrier, level relative to the tone (0 Hz: none)
    double pauseSeconds = 5, leadSeconds = 1, edgeMs = 5;
    unsigned seed = 1;
    // 0: one pass-like S-curve over the whole file; else the tone swings +-driftHz sinusoidally
    // with this period, as over a series of passes.
    double driftPeriodSeconds = 0;
    // Each key-down starts at a random phase, as from a transmitter that keys its oscillator;
    // otherwise the tone keeps its phase through the key-ups.
    bool phaseJumps = false;
    // The troubles of a real band and receiver (see BandTroubles below); all off by default.
    double flutterFadesPerSecond = 0; // Rayleigh flutter of the tone: deep fades this often
    double noiseRampDb = 0; // noise floor rises by this much over the file (SNR at its middle)
    double agcDb = 0; // receiver AGC lifts everything by up to this much between key-downs
    double clicksPerSecond = 0, clickDb = 20; // impulses this much over the tone's peak
    double dropMs = 0, dropEverySeconds = 10; // blocks of samples lost, first after half the period
    // How the keyer times its elements, in dots (a dot lasts 1.2 / wpm seconds at the start).
    // "groupGapDots" at or below "charGapDots" keys the groups back to back, characters apart by
    // the character gap only. Weighting lengthens every key-down by "weightDots" and shortens
    // every key-up by as much. Each element and gap is off by a random amount with a standard
    // deviation of "jitterDots" (clipped at three). The keyer's clock wanders: its speed swings
    // by +-"speedDriftPercent" over "speedDriftPeriodSeconds", from a random phase.
    double dashDots = 3, charGapDots = 3, groupGapDots = 7, weightDots = 0, jitterDots = 0;
    double speedDriftPercent = 0, speedDriftPeriodSeconds = 300;
};

// Where one keyed text lies in the synthesized audio.
struct KeyedSpan
{
    double startSeconds; // first key-down
    double endSeconds; // last key-up
};

// "records" keyed one after another as written: characters a character gap apart, a space is a
// group gap, "pauseSeconds" between records, "leadSeconds" of noise before the first and after
// the last. Characters without a Morse code are skipped.
// With fading, the SNR refers to the key-down power averaged over the fades.
std::vector<float> SynthesizeBeacon(const std::vector<std::string> &records, const BeaconOptions &o);

// The amplitude gain of fading "depthDb" deep, per sample at "rate", with a mean power of one:
// what SynthesizeBeacon applies to the tone.
std::vector<float> FadeGains(std::size_t count, double rate, double depthDb, std::mt19937 &random);

// Rayleigh flutter: complex gains with mean power one, deep fades about "fadesPerSecond" often.
std::vector<std::complex<float>> FlutterGains(std::size_t count, double rate, double fadesPerSecond,
    std::mt19937 &random);

// Adds another station's audio, made by SynthesizeBeacon without noise (any tone, records or
// foreign text), at "levelDb" relative to the key-down tone of "main" made with options "o".
void AddStation(std::vector<float> &main, const BeaconOptions &o, const std::vector<float> &station,
    const BeaconOptions &stationOptions, double levelDb);

// Another station's plain text for SynthesizeBeacon: "lines" lines of random words of letters and
// digits, as a foreign CW beacon or contest station keys them.
std::vector<std::string> RandomCwText(unsigned seed, int lines);

// Keys "records" (as SynthesizeBeacon would, at o.toneHz and o.sampleRate, without noise) into a
// recorded "background" at the same rate, each record at o.snrDb against the background's own
// noise density near the tone over that record's span. The result is as long as the background;
// records that do not fit are cut off.
std::vector<float> KeyIntoBackground(const std::vector<float> &background, const std::vector<std::string> &records,
    const BeaconOptions &o);

// The background's noise power density near "hz" from "from" to "to" seconds, per Hz (one-sided):
// the median power of 300 Hz-wide sums, so a short burst or a neighbouring carrier hardly counts.
double NoiseDensityNear(const std::vector<float> &background, double rate, double hz, double from, double to);

// Where each record of SynthesizeBeacon lies, without synthesizing.
std::vector<KeyedSpan> KeyedSpans(const std::vector<std::string> &records, const BeaconOptions &o);

// A 92-character record without spaces in the groups listeners key: "BJ1SB DFH XW2 XW2 ...".
std::string KeyedGroups(const std::string &record);

// The SNR definition printed with every synthesized file.
inline constexpr const char *kSnrDefinition
    = "SNR = key-down tone power over white-noise power in 2,500 Hz";

} // namespace bench
