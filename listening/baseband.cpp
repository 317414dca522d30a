/*
 * Keeps, per channel, a running sum of the complex baseband: channel 0 holds the input as is, and
 * each noise channel holds the input turned by its own rotor. The sum over any span is then the
 * difference of two prefix values, interpolated for fractional sample positions.
 */
#include "listening/baseband.h"

#include <cmath>
#include <numbers>

namespace listening {

Baseband::Baseband(
    double rate, double offset, const std::array<double, kNoiseOffsetsHz.size()> &noiseGain)
    : m_rate(rate)
    , m_offset(offset)
    , m_noiseGain(noiseGain)
{
    for (std::size_t k = 0; k < kNoiseOffsetsHz.size(); ++k) {
        m_rotor[k] = 1;
        // Each sample turns the rotor by -2π offset / rate, so the input is shifted down by that
        // offset and the noise channel lands at 0 Hz.
        m_step[k] = std::polar(1.0, -2 * std::numbers::pi * kNoiseOffsetsHz[k] / m_rate);
    }
    for (auto &p : m_prefix)
        p.push_back(0);
}

void Baseband::Push(Complex y)
{
    m_prefix[0].push_back(m_prefix[0].back() + y);
    for (std::size_t k = 0; k < kNoiseOffsetsHz.size(); ++k) {
        m_prefix[k + 1].push_back(m_prefix[k + 1].back() + y * m_rotor[k]);
        m_rotor[k] *= m_step[k];
    }
    // Repeated complex multiplication lets a rotor's magnitude drift by rounding, so every 4096
    // samples each rotor is scaled back to unit length.
    if (++m_produced % 4096 == 0)
        for (Complex &r : m_rotor)
            r /= std::abs(r);
}

void Baseband::DropBefore(double seconds, double minimumSeconds)
{
    const long long drop = static_cast<long long>(std::floor(Index(seconds))) - m_base;
    // Erasing shifts the whole vector, so it is done only once more than minimumSeconds of samples
    // can go; m_base keeps indices absolute.
    if (drop > static_cast<long long>(m_rate * minimumSeconds)) {
        for (auto &p : m_prefix)
            p.erase(p.begin(), p.begin() + drop);
        m_base += drop;
    }
}

Baseband::Complex Baseband::PrefixAt(int c, double u) const
{
    const std::vector<Complex> &p = m_prefix[static_cast<std::size_t>(c)];
    const double local = u - static_cast<double>(m_base);
    if (local <= 0)
        return p.front();
    const auto i = static_cast<std::size_t>(local);
    if (i + 1 >= p.size())
        return p.back();
    const double f = local - static_cast<double>(i);
    // Linear interpolation between neighbouring sums: local 2.25 gives p[2] + 0.25 (p[3] - p[2]).
    return p[i] + f * (p[i + 1] - p[i]);
}

} // namespace listening
