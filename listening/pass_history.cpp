/*
 * Turns earlier sure readings in a recording into a bias for reading the next record. Remember
 * keeps, per non-header position, the last sure character and how often it repeated, and Prior
 * turns those counts into log-priors.
 */
#include "listening/pass_history.h"

#include <algorithm>
#include <cmath>

namespace listening {

bool PassHistory::Prior(std::vector<std::vector<float>> &prior) const
{
    // The chance that a position repeats its last value: its count so far, starting from an even
    // guess worth half a record, and never quite sure.
    constexpr double kStartWeight = 0.5, kMostLikely = 0.99;
    const auto &layout = RecordLayout();
    prior.assign(kRecordLength, {});
    bool any = false;
    for (int i = kHeaderLength; i < kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const std::string &alphabet = layout[ui].alphabet;
        // A position whose last value is not in its alphabet, such as one still '?', gets no
        // prior.
        const std::size_t last = alphabet.find(m_last[ui]);
        if (last == std::string::npos || alphabet.size() < 2)
            continue;
        const double m = static_cast<double>(alphabet.size());
        // Example: with an alphabet of 10 and 3 repeats in 4 comparisons, p = 3.05/4.5 ≈ 0.68, so
        // the last value gets ln 6.8 ≈ 1.9 and every other value ln 0.36 ≈ -1.0.
        const double p
            = std::min(kMostLikely, (m_same[ui] + kStartWeight / m) / (m_seen[ui] + kStartWeight));
        // With no comparisons yet, p is exactly 1/m, an even guess, so nothing is added.
        if (p <= 1 / m)
            continue;
        prior[ui].assign(alphabet.size(), static_cast<float>(std::log((1 - p) * m / (m - 1))));
        prior[ui][last] = static_cast<float>(std::log(p * m));
        any = true;
    }
    return any;
}

void PassHistory::Remember(const RecordReading &heard)
{
    constexpr float kSure = 0.9f;
    for (int i = kHeaderLength; i < kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        if (ui >= heard.certainty.size() || heard.certainty[ui] < kSure)
            continue;
        // The first sure character only sets m_last, and repeats are counted from the second on.
        if (m_last[ui] != '?') {
            ++m_seen[ui];
            m_same[ui] += heard.text[ui] == m_last[ui];
        }
        m_last[ui] = heard.text[ui];
    }
}

} // namespace listening
