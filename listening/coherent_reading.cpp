#include "listening/coherent_reading.h"

#include "listening/slot_evidence.h"

#include <algorithm>
#include <cmath>

namespace listening {

std::vector<float> CoherentLlr(const Baseband &baseband, std::span<const SlotWindow> windows,
    double dot, const RecordReading &reading, const std::vector<float> &energy,
    const std::vector<float> &noise, const std::vector<double> &level)
{
    using Complex = std::complex<double>;
    // The key-downs around a slot tell the phase its key-down would have, and a known phase is
    // worth over 1 dB deep in the noise. First the slow residual rotation left by the tone track
    // is taken out, measured on pairs of keyed slots in a row.
    const auto count = static_cast<int>(level.size());
    std::vector<Complex> z(level.size()), turn(level.size());
    for (int k = 0; k < count; ++k) {
        const SlotWindow &w = windows[static_cast<std::size_t>(k)];
        z[static_cast<std::size_t>(k)] = baseband.Sum(0, w.start, w.start + w.length)
            * (w.length != dot ? std::sqrt(dot / w.length) : 1.0);
    }
    for (int k = 0; k + 1 < count; ++k)
        if (KeyedAt(reading, k) && KeyedAt(reading, k + 1))
            turn[static_cast<std::size_t>(k)]
                = z[static_cast<std::size_t>(k + 1)] * std::conj(z[static_cast<std::size_t>(k)]);
    constexpr int kTurnReach = 30; // slots either side
    Complex window = 0;
    for (int k = 0; k < std::min(count, kTurnReach); ++k)
        window += turn[static_cast<std::size_t>(k)];
    double phase = 0;
    for (int k = 0; k < count; ++k) {
        if (k + kTurnReach < count)
            window += turn[static_cast<std::size_t>(k + kTurnReach)];
        if (k - kTurnReach - 1 >= 0)
            window -= turn[static_cast<std::size_t>(k - kTurnReach - 1)];
        z[static_cast<std::size_t>(k)] *= std::polar(1.0, -phase);
        if (std::abs(window) > 0)
            phase += std::arg(window);
    }
    // Per slot, the phase reference from the keyed slots either side (not the slot itself):
    // those joined to it by key-down share its phase whenever it is keyed itself; those across a
    // key-up share it only if the transmitter keeps its phase through key-ups, which is measured
    // on the record itself, as is how far the phase holds at all.
    constexpr int kReach = 3;
    std::vector<Complex> joined(level.size()), across(level.size());
    for (int k = 0; k < count; ++k) {
        for (const int side : { -1, 1 }) {
            bool gap = false;
            for (int d = 1; d <= kReach; ++d) {
                const int m = k + side * d;
                if (m < 0 || m >= count)
                    break;
                if (!KeyedAt(reading, m)) {
                    gap = true;
                    continue;
                }
                const double w = 1 - d / (kReach + 1.0);
                (gap ? across : joined)[static_cast<std::size_t>(k)]
                    += w * z[static_cast<std::size_t>(m)];
            }
        }
    }
    auto agreement = [&](const std::vector<Complex> &reference) {
        double agree = 0, total = 0;
        for (int k = 0; k < count; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            if (!KeyedAt(reading, k))
                continue;
            agree += (z[uk] * std::conj(reference[uk])).real();
            total += std::abs(z[uk]) * std::abs(reference[uk]);
        }
        return total > 0 ? std::clamp(agree / total, 0.0, 1.0) : 0.0;
    };
    const double holdsJoined = agreement(joined), holdsAcross = agreement(across);
    // Each slot in a reference counts by its weight times how far its phase holds: with all
    // weights 1 and the phase held, 2 sqrt(s) / n times it is the exact von Mises concentration
    // of the phase given those slots; the taper and any doubt only make it more modest.
    std::vector<Complex> reference(level.size());
    for (std::size_t k = 0; k < reference.size(); ++k)
        reference[k] = holdsJoined * (joined[k] + holdsAcross * across[k]);
    // Key-down with a phase known to a von Mises spread over key-up, for the slot's complex sum.
    std::vector<float> llr(level.size());
    for (int k = 0; k < count; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        const double s = level[uk];
        const double n = noise[uk] + kSelfNoise * s;
        if (!(n > 0) || !(energy[uk] >= 0))
            continue;
        const double a = std::sqrt(s);
        const Complex known = 2 * a / n * reference[uk];
        const double l = WithFades(
            -s / n + LogI0(std::abs(2 * a / n * z[uk] + known)) - LogI0(std::abs(known)), energy[uk], s, n);
        llr[uk] = static_cast<float>(std::clamp(l, -kClipLlr, kClipLlr));
    }
    return llr;
}

} // namespace listening
