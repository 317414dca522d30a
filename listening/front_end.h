#pragma once

#include <complex>
#include <span>
#include <vector>

// The first stages of listening: anti-alias decimation of the input, and the complex down-mix
// that brings the followed tone to 0 Hz at a low sample rate.
namespace listening {

// Linear-phase lowpass, Blackman-windowed sinc, unity gain at 0 Hz. "cutoff" in cycles per
// sample (0 to 0.5).
std::vector<float> LowpassTaps(double cutoff, int count);

// Keeps every "factor"-th sample of a lowpassed real stream. Output n is centred on input
// sample n * factor - (taps - 1) / 2: the line starts filled with silence.
class RealDecimator
{
public:
    RealDecimator(int factor, double cutoff, int taps);
    // The decimator that brings "inputRate" down to a working rate of at least 2 maxHz + 1000 Hz
    // (factor 1 when the input is that low already), with every tone that would fold into
    // 0..maxHz at least 70 dB down.
    static RealDecimator ForBand(double inputRate, double maxHz);
    void Process(std::span<const float> in, std::vector<float> &out);
    int Factor() const { return m_factor; }
    int Taps() const { return static_cast<int>(m_taps.size()); }

private:
    int m_factor;
    std::vector<float> m_taps;
    std::vector<float> m_line; // twice the taps, so the newest taps samples are contiguous
    std::size_t m_pos = 0;
    int m_phase = 0;
};

// Lowpass and decimation of a complex stream, the same way as RealDecimator.
class ComplexDecimator
{
public:
    ComplexDecimator(int factor, double cutoff, int taps);
    // Pushes one sample; returns true and sets "out" when an output is due.
    bool Push(std::complex<float> x, std::complex<float> &out);
    int Taps() const { return static_cast<int>(m_taps.size()); }

private:
    int m_factor;
    std::vector<float> m_taps;
    std::vector<float> m_re, m_im;
    std::size_t m_pos = 0;
    int m_phase = 0;
};

} // namespace listening
