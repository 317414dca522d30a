#pragma once

#include <cmath>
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

// Where each record of SynthesizeBeacon lies, without synthesizing.
std::vector<KeyedSpan> KeyedSpans(const std::vector<std::string> &records, const BeaconOptions &o);

// A 92-character record without spaces in the groups listeners key: "BJ1SB DFH XW2 XW2 ...".
std::string KeyedGroups(const std::string &record);

// The SNR definition printed with every synthesized file.
inline constexpr const char *kSnrDefinition
    = "SNR = key-down tone power over white-noise power in 2,500 Hz";

} // namespace bench
