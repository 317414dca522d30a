/*
 * Estimates the keying speed from edge timing. Dot-long evidence taken at every baseband sample
 * yields interpolated times where the tone rises through, or falls through, a threshold. Each
 * candidate dot length maps these times onto a circle of that period. Rises and falls are scored
 * separately, since each may sit at its own lag. A geometric coarse search is followed by a finer
 * one, and the best result is refused unless it beats chance.
 */
#include "listening/dot_estimate.h"

#include "listening/slot_evidence.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace listening {

std::optional<double> EstimateDot(const Baseband &baseband, double from, double to, double lo,
    double hi, double step, double nominal, double &coherence)
{
    using Complex = std::complex<double>;
    constexpr double kTwoPi = 2 * std::numbers::pi;
    coherence = 0;
    from = std::max(from, baseband.Start());
    // The end is pulled in by one filter length.
    to = std::min(to, baseband.End() - nominal);
    if (to - from < 2)
        return std::nullopt;
    // Key-down edges of a dot-long filter at the sample rate; they fall on the keying grid,
    // rises and falls each at their own constant lag.
    const double gridStep = 1 / baseband.Rate();
    const int count = static_cast<int>((to - from) / gridStep);
    const Evidence ev = SlotEvidence(baseband, from, gridStep, count, nominal, 16);
    std::vector<double> rises, falls;
    bool down = false;
    for (int i = 1; i < count; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        if (ev.signal[ui] < ev.noise[ui])
            continue;
        // The threshold is the noise plus a quarter of the key-down level. Points where the signal
        // is below the noise are skipped, and they leave the key-down state unchanged.
        const double threshold = ev.noise[ui] + ev.signal[ui] / 4;
        const bool now = ev.energy[ui] > threshold;
        if (now == down)
            continue;
        const double e0 = ev.energy[ui - 1], e1 = ev.energy[ui];
        // The crossing is placed by linear interpolation between samples i-1 and i. For example,
        // with e0 = 1, e1 = 5 and threshold 2, f = 0.25; equal energies take the midpoint.
        const double f = e1 != e0 ? std::clamp((threshold - e0) / (e1 - e0), 0.0, 1.0) : 0.5;
        (now ? rises : falls).push_back(from + (i - 1 + f) * gridStep);
        down = now;
    }
    const std::size_t total = rises.size() + falls.size();
    if (total < 20)
        return std::nullopt;
    // The mean resultant length of the rise phases, plus that of the fall phases, over all edges.
    // It reaches 1 only when every rise shares one phase and every fall shares another.
    auto fit = [&](double dot) {
        Complex r = 0, f = 0;
        for (const double t : rises)
            r += std::polar(1.0, kTwoPi * t / dot);
        for (const double t : falls)
            f += std::polar(1.0, kTwoPi * t / dot);
        return (std::abs(r) + std::abs(f)) / static_cast<double>(total);
    };
    double best = 0, bestDot = 0;
    // Geometric steps: lo 0.05 s with step 0.02 tries 0.05, 0.051, 0.05202, ...
    for (double dot = lo; dot <= hi; dot *= 1 + step) {
        const double c = fit(dot);
        if (c > best) {
            best = c;
            bestDot = dot;
        }
    }
    // A finer look around the best.
    const double fine = step / 8;
    for (double dot = bestDot * (1 - step); dot <= bestDot * (1 + step); dot *= 1 + fine) {
        const double c = fit(dot);
        if (c > best) {
            best = c;
            bestDot = dot;
        }
    }
    coherence = best;
    // Random phases give a resultant of about 1/sqrt(N), so at least 3/sqrt(total) is required,
    // and never less than 0.12. For example, 100 edges need 0.3.
    if (best < std::max(0.12, 3 / std::sqrt(static_cast<double>(total))))
        return std::nullopt;
    return bestDot;
}

} // namespace listening
