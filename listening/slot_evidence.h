#pragma once

#include "listening/baseband.h"
#include "listening/record_reader.h"

#include <span>
#include <vector>

// What each dot-long slot of the baseband says about key-down: its energy, the noise and
// key-down levels around it, and the log-likelihood ratio of key-down over key-up.
namespace listening {

// No single slot may outweigh this many nats: noise bursts.
inline constexpr double kClipLlr = 16;
// A slot next to a key-down picks up some of it through keying edges and timing error: that
// share of the key-down energy counts as noise, or a strong signal would key every gap.
inline constexpr double kSelfNoise = 0.01;

// Level estimates look this far beyond the slots they judge, in seconds.
inline constexpr double kContextSeconds = 3;

// ln I0(x), the modified Bessel function's logarithm.
double LogI0(double x);

// The key-down level is known only from the slots around: fast flutter (Rayleigh fades every
// second or two) takes a key-down far under it between them. This share of key-downs is taken to
// be of unknown level (Rayleigh-faded, energy exponential with mean s + n), so a faded key-down
// costs a reading ln(1 + s/n) nats, not s/n: more signal must never make a fade cost more.
inline constexpr double kFadedShare = 0.05;
// Key-down over key-up given the likelihood ratio "known" of a key-down at the level s, mixed
// with that of a faded key-down.
double WithFades(double known, double e, double s, double n);

// Key-down over key-up for a dot-long filter's energy "e": key-up energy is exponential with
// mean "n", key-down energy Rician with signal energy "s". Clipped to +-kClipLlr.
float SlotLlr(double e, double s, double n);

// Per slot, how much better "key down" explains it than an even guess, and the same for key up.
double FitOn(double llr);
double FitOff(double llr);

// The "q" quantile of "values" (reorders them); 0 for none.
double Quantile(std::vector<float> &values, double q);

// Slot energies on a regular grid and what the levels around them make of them.
struct Evidence
{
    std::vector<float> energy, noise, signal, llr;
};

// "count" slots of "dot" seconds starting every "step" seconds from "start": noise from the
// channels beside the tone (the median over seconds, unless the last dot or two were louder),
// key-down level from the upper quartile of the energy within "levelDots" dots. Slots outside
// the kept baseband carry no evidence.
Evidence SlotEvidence(
    const Baseband &baseband, double start, double step, int count, double dot, double levelDots);

// A slot's window in seconds.
struct SlotWindow
{
    double start, length;
};

// The same on slots of any timing, one per window of "windows", in order; each window's energies
// are scaled to those of a "dot"-long one.
Evidence SlotEvidence(
    const Baseband &baseband, std::span<const SlotWindow> windows, double dot, double levelDots);

// Key-down level per slot from the slots "reading" keys, smoothed over a few dots, so it follows
// fading; where few slots are keyed it leans on the evidence's own level. Also rewrites "llr"
// with those levels.
std::vector<double> FollowKeyDownLevel(
    const Evidence &ev, const RecordReading &reading, std::vector<float> &llr);

} // namespace listening
