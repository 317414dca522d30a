#include "listening/keying.h"

#include <algorithm>
#include <cmath>

namespace listening {
namespace {

constexpr double kPauseDots = 12;

// One-dimensional k-means on the logarithm of "values", from "centres" (kept where a cluster
// gets no member); returns each value's cluster.
std::vector<int> Cluster(const std::vector<double> &values, std::vector<double> &centres)
{
    std::vector<int> member(values.size(), 0);
    for (int iteration = 0; iteration < 12; ++iteration) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            double best = 1e300;
            for (std::size_t c = 0; c < centres.size(); ++c) {
                const double d = std::abs(std::log(values[i] / centres[c]));
                if (d < best) {
                    best = d;
                    member[i] = static_cast<int>(c);
                }
            }
        }
        for (std::size_t c = 0; c < centres.size(); ++c) {
            double sum = 0;
            int n = 0;
            for (std::size_t i = 0; i < values.size(); ++i)
                if (member[i] == static_cast<int>(c)) {
                    sum += std::log(values[i]);
                    ++n;
                }
            if (n > 0)
                centres[c] = std::exp(sum / n);
        }
    }
    return member;
}

} // namespace

std::vector<KeyingRun> SegmentKeying(const Baseband &baseband, double from, double to, double dot)
{
    std::vector<KeyingRun> runs;
    const double step = dot / 8, window = dot / 2;
    const int count = static_cast<int>((to - from) / step);
    if (count < 16)
        return runs;
    const Evidence levels = SlotEvidence(baseband, from, step, count, window, 24);
    // A window is keyed when its energy passes a quarter of the key-down level: half of the
    // window's amplitude, so it turns when its middle crosses the keying edge. A key-down must
    // somewhere reach a third of the level, a key-up somewhere fall to a tenth: noise rarely does
    // either, and a run that does neither is the noise's.
    struct Run
    {
        KeyingRun run;
        double peak, trough; // of (energy - noise) / level
    };
    std::vector<Run> raw;
    for (int i = 0; i < count; ++i) {
        const auto c = static_cast<std::size_t>(i);
        const double t0 = from + i * step;
        const double noise = levels.noise[c], signal = levels.signal[c];
        const double x = signal > noise ? (levels.energy[c] - noise) / signal : 0;
        const bool on = x > 0.25;
        const double t = t0 + window / 2;
        if (raw.empty() || raw.back().run.on != on)
            raw.push_back({ { on, t, t + step }, x, x });
        else {
            raw.back().run.end = t + step;
            raw.back().peak = std::max(raw.back().peak, x);
            raw.back().trough = std::min(raw.back().trough, x);
        }
    }
    for (Run &r : raw)
        runs.push_back({ r.run.on ? r.peak >= 0.35 : r.trough > 0.1, r.run.start, r.run.end });
    // Slivers are noise: each joins the run before it, and runs alike that then meet join too.
    std::vector<KeyingRun> joined;
    for (const KeyingRun &r : runs) {
        if (!joined.empty() && (r.end - r.start < dot / 3 || joined.back().on == r.on)) {
            joined.back().end = r.end;
            continue;
        }
        joined.push_back(r);
    }
    return joined;
}

LearnedKeying LearnKeying(const std::vector<KeyingRun> &runs, const LearnedKeying &guess)
{
    LearnedKeying k = guess;
    std::vector<double> marks, gaps;
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        const double dots = (runs[i].end - runs[i].start) / guess.dot;
        if (runs[i].on)
            marks.push_back(dots);
        else if (dots < kPauseDots)
            gaps.push_back(dots);
    }
    k.marks = static_cast<int>(marks.size());
    k.gaps = static_cast<int>(gaps.size());
    if (marks.size() < 8 || gaps.size() < 8)
        return k;
    std::vector<double> markCentres { guess.dotMark, guess.dashMark };
    Cluster(marks, markCentres);
    std::vector<double> gapCentres { guess.elementGap, guess.charGap,
        std::max(guess.groupGap, guess.charGap * 1.6) };
    const std::vector<int> member = Cluster(gaps, gapCentres);
    const auto charGaps = std::count(member.begin(), member.end(), 1);
    const auto groupGaps = std::count(member.begin(), member.end(), 2);
    // Too few gaps apart from the character gaps, or too close to them: no groups. A record
    // keys a group gap after every third character, the header after its fifth.
    k.groups = groupGaps >= 2 && 8 * groupGaps >= charGaps + groupGaps
        && gapCentres[2] - gapCentres[1] > 0.7;
    if (!k.groups) {
        std::vector<double> two { gapCentres[0], gapCentres[1] };
        Cluster(gaps, two);
        gapCentres = { two[0], two[1], two[1] };
    }
    // A dot and the gap after it make two dots whatever the weighting.
    const double unit = (markCentres[0] + gapCentres[0]) / 2;
    if (!(unit > 0.5 && unit < 2))
        return k;
    k.dot = guess.dot * unit;
    k.dotMark = markCentres[0] / unit;
    k.dashMark = markCentres[1] / unit;
    k.elementGap = gapCentres[0] / unit;
    k.charGap = gapCentres[1] / unit;
    k.groupGap = gapCentres[2] / unit;
    return k;
}

std::vector<SlotWindow> KeyedSlots(
    const std::vector<KeyingRun> &runs, std::size_t first, const LearnedKeying &keying, int count)
{
    std::vector<SlotWindow> slots;
    const double dashAt = std::sqrt(keying.dotMark * keying.dashMark);
    const double charAt = std::sqrt(keying.elementGap * keying.charGap);
    const double groupAt = std::sqrt(keying.charGap * keying.groupGap);
    double end = first < runs.size() ? runs[first].start : 0;
    for (std::size_t i = first; i < runs.size() && static_cast<int>(slots.size()) < count; ++i) {
        const KeyingRun &r = runs[i];
        const double dots = (r.end - r.start) / keying.dot;
        int n;
        if (r.on)
            n = dots < dashAt ? 1 : 3;
        else if (dots >= kPauseDots)
            n = std::max(7, static_cast<int>(std::lround(dots)));
        else if (dots < charAt)
            n = 1;
        else if (keying.groups && dots >= groupAt)
            n = 7;
        else
            n = 3;
        for (int s = 0; s < n; ++s)
            slots.push_back({ r.start + (r.end - r.start) * s / n, (r.end - r.start) / n });
        end = r.end;
    }
    while (static_cast<int>(slots.size()) < count) {
        slots.push_back({ end, keying.dot });
        end += keying.dot;
    }
    slots.resize(static_cast<std::size_t>(count));
    return slots;
}

bool DiffersFromGrid(const LearnedKeying &keying)
{
    return !keying.groups || std::abs(keying.dashMark - 3) > 0.2
        || std::abs(keying.charGap - 3) > 0.3 || std::abs(keying.groupGap - 7) > 0.6
        || std::abs(keying.dotMark - keying.elementGap) > 0.3;
}

} // namespace listening
