/*
 * Refines a record's start time and dot length from one reading. The reading is split into groups
 * wherever a gap reaches 7 dots. For each group, the baseband energy is correlated with the
 * reading's keyed pattern at 17 sub-dot shifts, and the peak is refined by a parabola. A line of
 * offset against slot is then fitted in three passes with shrinking outlier bounds. Its intercept
 * moves the start and its slope scales the dot.
 */
#include "listening/record_timing.h"

#include "listening/record_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace listening {

std::optional<RecordGrid> FitGridToReading(const Baseband &baseband, const RecordReading &reading,
    RecordGrid grid, int horizon, double trusted)
{
    const double start = grid.start, dot = grid.dot;
    const auto &layout = RecordLayout();
    std::vector<double> xs, ys, ws;
    for (int first = 0; first < kRecordLength;) {
        int last = first + 1;
        while (last < kRecordLength && layout[static_cast<std::size_t>(last)].gapBefore < 7)
            ++last;
        // The group's slots, widened by 2 on each side and kept within 0..horizon.
        const int a = std::max(0, reading.charStart[static_cast<std::size_t>(first)] - 2);
        const int b = std::min(horizon,
            (last < kRecordLength ? reading.charStart[static_cast<std::size_t>(last)]
                                  : reading.endSlot)
                + 2);
        first = last;
        // Groups come in order, so once one ends past the trusted share of the reading every later
        // one does too.
        if (b > trusted * reading.endSlot + 2)
            break;
        constexpr int kShifts = 8;
        std::array<double, 2 * kShifts + 1> c {};
        for (int i = -kShifts; i <= kShifts; ++i)
            for (int k = a; k < b; ++k) {
                // Shift i moves the window by i/16 of a dot, so the 17 shifts span half a dot
                // either way.
                const double t = start + (k + i / 16.0) * dot;
                const double e = baseband.Energy(t, t + dot);
                c[static_cast<std::size_t>(i + kShifts)] += KeyedAt(reading, k) ? e : -e;
            }
        const auto peak = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
        double offset = peak - kShifts;
        // A parabola through the peak and its neighbours refines the offset. This is done only
        // when the parabola opens downwards, and by at most half a shift step.
        if (peak > 0 && peak < 2 * kShifts) {
            const double l = c[static_cast<std::size_t>(peak - 1)],
                         m = c[static_cast<std::size_t>(peak)],
                         r = c[static_cast<std::size_t>(peak + 1)];
            const double d2 = l - 2 * m + r;
            if (d2 < 0)
                offset += std::clamp(0.5 * (l - r) / d2, -0.5, 0.5);
        }
        const double floor = *std::min_element(c.begin(), c.end());
        // A group whose correlation is the same at every shift tells nothing.
        if (c[static_cast<std::size_t>(peak)] - floor <= 0)
            continue;
        xs.push_back((a + b) / 2.0);
        ys.push_back(offset / 16);
        ws.push_back(1);
    }
    if (xs.size() < 3)
        return std::nullopt;
    double lineA = 0, lineB = 0;
    for (int pass = 0; pass < 3; ++pass) {
        double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // Pass 0 fits every group; passes 1 and 2 drop groups more than 0.25, then 0.12 dot,
            // off the previous pass's line.
            if (pass > 0 && std::abs(ys[i] - (lineA + lineB * xs[i])) > (pass == 1 ? 0.25 : 0.12))
                continue;
            sw += ws[i];
            sx += ws[i] * xs[i];
            sy += ws[i] * ys[i];
            sxx += ws[i] * xs[i] * xs[i];
            sxy += ws[i] * xs[i] * ys[i];
        }
        const double det = sw * sxx - sx * sx;
        // Too few groups kept leaves the last good line; with none, start and dot come back
        // unchanged.
        if (sw < 3 || det <= 0)
            break;
        lineB = (sw * sxy - sx * sy) / det;
        lineA = (sy - lineB * sx) / sw;
    }
    // The line gives the grid error in dots at slot x as lineA + lineB x, so the start moves by
    // lineA dots and each dot grows by lineB of itself.
    return RecordGrid { start + lineA * dot, dot * (1 + lineB) };
}

} // namespace listening
