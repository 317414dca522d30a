/*
 * Locates a record header. MakeHeaderTemplates turns the layout's first kHeaderLength positions
 * into one on/off dot pattern per satellite letter, each preceded by the quiet pause. FindHeader
 * computes evidence on a quarter-dot grid and converts it to per-slot on and off fits. It slides
 * every template over every start and keeps the highest sum. AlignHeader then refines a start in
 * sixteenth-dot steps by the energy contrast between keyed and unkeyed dots.
 */
#include "listening/header_search.h"

#include "listening/record_layout.h"
#include "listening/slot_evidence.h"

#include <algorithm>

namespace listening {

std::vector<HeaderTemplate> MakeHeaderTemplates(
    const std::array<RecordPosition, kRecordLength> &layout)
{
    std::vector<HeaderTemplate> templates;
    for (const char letter : kSatelliteLetters) {
        HeaderTemplate h { letter, 0, std::vector<std::int8_t>(kHeaderQuietDots, 0) };
        for (int i = 0; i < kHeaderLength; ++i) {
            const RecordPosition &p = layout[static_cast<std::size_t>(i)];
            // Position 4 takes the template's satellite letter; every other position takes the
            // first letter of its alphabet.
            const MorseChar m = MorseOf(i == 4 ? letter : p.alphabet[0]);
            // Each character is laid down as its gapBefore key-up dots, then its length in zeros,
            // with its runs set to 1.
            h.on.insert(h.on.end(), static_cast<std::size_t>(p.gapBefore), 0);
            const std::size_t start = h.on.size();
            h.on.insert(h.on.end(), static_cast<std::size_t>(m.length), 0);
            for (const MorseRun &run : m.runs)
                std::fill_n(h.on.begin()
                        + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(run.start)),
                    run.length, 1);
        }
        // The length leaves out the quiet lead.
        h.length = static_cast<int>(h.on.size()) - kHeaderQuietDots;
        templates.push_back(std::move(h));
    }
    return templates;
}

HeaderHit FindHeader(const Baseband &baseband, const std::vector<HeaderTemplate> &templates,
    double from, double to, double dot)
{
    HeaderHit hit;
    constexpr int kPerDot = 4;
    const double step = dot / kPerDot;
    std::size_t longest = 0;
    for (const HeaderTemplate &h : templates)
        longest = std::max(longest, h.on.size());
    const double gridStart = from - kHeaderQuietDots * dot - kContextSeconds;
    // Example: from 10 to 11 s with dot 0.06 gives step 0.015 and 67 starts.
    const int starts = static_cast<int>((to - from) / step) + 1;
    const int lead = static_cast<int>((kHeaderQuietDots * dot + kContextSeconds) / step);
    // The grid spans the lead before the first start, every start, the longest template and
    // trailing context.
    const int count = lead + starts + static_cast<int>(longest) * kPerDot
        + static_cast<int>(kContextSeconds / step);
    const Evidence ev = SlotEvidence(baseband, gridStart, step, count, dot, 12);
    std::vector<float> on(ev.llr.size()), off(ev.llr.size());
    for (std::size_t i = 0; i < ev.llr.size(); ++i) {
        on[i] = static_cast<float>(FitOn(ev.llr[i]));
        off[i] = static_cast<float>(FitOff(ev.llr[i]));
    }
    for (int s = 0; s < starts; ++s) {
        // lead + s is the grid index of start s. Stepping back kHeaderQuietDots dots reaches the
        // template's first entry, and each template dot is then read every kPerDot grid points.
        const auto j0 = static_cast<std::size_t>(lead + s - kHeaderQuietDots * kPerDot);
        for (const HeaderTemplate &h : templates) {
            double score = 0;
            for (std::size_t k = 0; k < h.on.size(); ++k) {
                const std::size_t j = j0 + k * kPerDot;
                score += h.on[k] ? on[j] : off[j];
            }
            // Because the comparison is strict, a tie keeps the earlier start and the earlier
            // template.
            if (score > hit.score) {
                hit.score = score;
                hit.start = from + s * step;
                hit.dot = dot;
                hit.letter = h.letter;
            }
        }
    }
    return hit;
}

double AlignHeader(
    const Baseband &baseband, const HeaderTemplate &header, double hitStart, double dot)
{
    // Sums the energy of each dot-long span, adding it when the dot is keyed and subtracting it
    // otherwise. Each span reuses the previous end's prefix value.
    auto contrast = [&baseband](double start, double d, const std::vector<std::int8_t> &keyed) {
        double c = 0;
        auto p0 = baseband.PrefixAt(0, baseband.Index(start));
        for (std::size_t k = 0; k < keyed.size(); ++k) {
            const auto p1
                = baseband.PrefixAt(0, baseband.Index(start + static_cast<double>(k + 1) * d));
            const double e = std::norm(p1 - p0);
            c += keyed[k] ? e : -e;
            p0 = p1;
        }
        return c;
    };
    double start = hitStart, bestContrast = -1e300;
    // Seventeen tries, a sixteenth of a dot apart, cover half a dot either side.
    for (int i = -8; i <= 8; ++i) {
        const double s = hitStart + i * dot / 16;
        // The pattern begins kHeaderQuietDots before the first key-down, so the contrast starts
        // there.
        const double c = contrast(s - kHeaderQuietDots * dot, dot, header.on);
        if (c > bestContrast) {
            bestContrast = c;
            start = s;
        }
    }
    return start;
}

} // namespace listening
