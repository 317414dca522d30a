#pragma once

#include <array>
#include <complex>
#include <vector>

// The followed tone mixed to 0 Hz at a low rate, and the same signal shifted to a few channels
// beside it where the noise is measured; kept as running sums, so the complex sum over any span
// (a dot-long matched filter anywhere) costs two look-ups.
namespace listening {

class Baseband
{
public:
    using Complex = std::complex<double>;
    // Noise is measured in channels beside the tone, the same dot-long filter at these offsets;
    // the mean of the middle two ignores one channel taken by a carrier or another signal.
    static constexpr std::array<double, 4> kNoiseOffsetsHz { -130, -80, 80, 130 };
    static constexpr int kChannels = 1 + static_cast<int>(kNoiseOffsetsHz.size());

    // "rate": baseband samples per second; "offset": working time of sample 0; "noiseGain": per
    // noise channel, the power gain that brings it back to the passband of the baseband filter.
    Baseband(
        double rate, double offset, const std::array<double, kNoiseOffsetsHz.size()> &noiseGain);

    void Push(Complex y);
    // Forgets samples before "seconds", in chunks of at least "minimumSeconds".
    void DropBefore(double seconds, double minimumSeconds);

    double Rate() const { return m_rate; }
    double Index(double seconds) const { return (seconds - m_offset) * m_rate; }
    double Start() const { return static_cast<double>(m_base) / m_rate + m_offset; }
    double End() const
    {
        return static_cast<double>(m_base + static_cast<long long>(m_prefix[0].size()) - 1) / m_rate
            + m_offset;
    }
    double NoiseGain(std::size_t k) const { return m_noiseGain[k]; }

    // Running sum of channel "c" (0: the tone) at fractional sample "u"; clamped to what is kept.
    Complex PrefixAt(int c, double u) const;
    // The complex sum of channel "c" from "from" to "to" seconds.
    Complex Sum(int c, double from, double to) const
    {
        return PrefixAt(c, Index(to)) - PrefixAt(c, Index(from));
    }
    // Energy of the tone channel from "from" to "to" seconds.
    double Energy(double from, double to) const { return std::norm(Sum(0, from, to)); }

private:
    double m_rate, m_offset;
    std::array<double, kNoiseOffsetsHz.size()> m_noiseGain;
    std::array<Complex, kNoiseOffsetsHz.size()> m_rotor {}, m_step {};
    long long m_base = 0; // sample index of m_prefix[c][0]
    long long m_produced = 0;
    std::array<std::vector<Complex>, kChannels> m_prefix;
};

} // namespace listening
