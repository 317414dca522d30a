/*
 * Builds the lowpass filters and runs the decimators that bring the input to a working rate.
 * LowpassTaps gives a symmetric Blackman-windowed sinc normalised to unit gain. ForBand picks the
 * integer decimation factor and a tap count wide enough for the transition band. Both decimators
 * hold a delay line written twice, so the newest taps samples can be read in one contiguous run. A
 * filtered output is computed only on every factor-th input.
 */
#include "listening/front_end.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace listening {

std::vector<float> LowpassTaps(double cutoff, int count)
{
    std::vector<double> taps(static_cast<std::size_t>(count));
    // Centring the sinc on (count - 1) / 2 makes the taps symmetric, hence linear phase.
    const double middle = (count - 1) / 2.0;
    for (int i = 0; i < count; ++i) {
        const double x = i - middle;
        // At x = 0, sin(2π cutoff x) / (π x) tends to 2 cutoff.
        const double sinc = x == 0 ? 2 * cutoff
                                   : std::sin(2 * std::numbers::pi * cutoff * x) / (std::numbers::pi * x);
        const double w = count > 1 ? 2 * std::numbers::pi * i / (count - 1) : 0;
        taps[static_cast<std::size_t>(i)] = sinc * (0.42 - 0.5 * std::cos(w) + 0.08 * std::cos(2 * w));
    }
    // Dividing by the sum sets the gain at 0 Hz to exactly 1.
    const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
    std::vector<float> result;
    for (const double t : taps)
        result.push_back(static_cast<float>(t / sum));
    return result;
}

RealDecimator::RealDecimator(int factor, double cutoff, int taps)
    : m_factor(factor)
    , m_taps(factor > 1 ? LowpassTaps(cutoff, taps) : std::vector<float> { 1.0f })
    , m_line(2 * m_taps.size(), 0.0f)
{
}

RealDecimator RealDecimator::ForBand(double inputRate, double maxHz)
{
    // Example: 48000 Hz input with maxHz 1500 gives factor 48000 / 4000 = 12, workRate 4000 and
    // room 1000. Taps are then ceil(288000 / 1000) | 1 = 289, and the cutoff is 4000 / 2 / 48000 ≈
    // 0.0417.
    const int factor = std::max(1, static_cast<int>(inputRate / (2 * maxHz + 1000)));
    if (factor == 1)
        return RealDecimator(1, 0.5, 1);
    // Tones from the working rate less maxHz upwards fold into the band: the filter passes maxHz
    // and has reached the Blackman window's stopband there. Its transition takes about 6 / taps
    // of the input rate, so the taps follow from the room between the two.
    const double workRate = inputRate / factor;
    const double room = workRate - 2 * maxHz;
    // Or-ing with 1 keeps the count odd, so the filter's centre falls on a sample.
    const int taps = static_cast<int>(std::ceil(6 * inputRate / room)) | 1;
    return RealDecimator(factor, workRate / 2 / inputRate, taps);
}

void RealDecimator::Process(std::span<const float> in, std::vector<float> &out)
{
    if (m_factor == 1) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    const std::size_t n = m_taps.size();
    for (const float x : in) {
        m_line[m_pos] = x;
        // Each sample is written at m_pos and m_pos + n. After m_pos advances, line[0..n-1] holds
        // the newest n samples, oldest first.
        m_line[m_pos + n] = x;
        m_pos = m_pos + 1 == n ? 0 : m_pos + 1;
        if (++m_phase < m_factor)
            continue;
        m_phase = 0;
        const float *line = m_line.data() + m_pos; // oldest first
        float sum = 0;
        for (std::size_t k = 0; k < n; ++k)
            sum += m_taps[k] * line[k];
        out.push_back(sum);
    }
}

ComplexDecimator::ComplexDecimator(int factor, double cutoff, int taps)
    : m_factor(factor)
    , m_taps(LowpassTaps(cutoff, taps))
    , m_re(2 * m_taps.size(), 0.0f)
    , m_im(2 * m_taps.size(), 0.0f)
{
}

bool ComplexDecimator::Push(std::complex<float> x, std::complex<float> &out)
{
    const std::size_t n = m_taps.size();
    // The same doubled-line scheme as RealDecimator, kept separately for the real and imaginary
    // parts.
    m_re[m_pos] = m_re[m_pos + n] = x.real();
    m_im[m_pos] = m_im[m_pos + n] = x.imag();
    m_pos = m_pos + 1 == n ? 0 : m_pos + 1;
    if (++m_phase < m_factor)
        return false;
    m_phase = 0;
    const float *re = m_re.data() + m_pos;
    const float *im = m_im.data() + m_pos;
    float sumRe = 0, sumIm = 0;
    for (std::size_t k = 0; k < n; ++k) {
        sumRe += m_taps[k] * re[k];
        sumIm += m_taps[k] * im[k];
    }
    out = { sumRe, sumIm };
    return true;
}

} // namespace listening
