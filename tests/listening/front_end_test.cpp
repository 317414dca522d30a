#include "listening/front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Power of the decimator's output for a unit sine at "hz", after the filter has settled.
double OutputPower(double rate, double hz)
{
    listening::RealDecimator decimator = listening::RealDecimator::ForBand(rate, 3000);
    std::vector<float> in(static_cast<std::size_t>(rate)), out;
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    decimator.Process(in, out);
    double sum = 0;
    const std::size_t settled = static_cast<std::size_t>(decimator.Taps()) / static_cast<std::size_t>(decimator.Factor()) + 1;
    for (std::size_t i = settled; i < out.size(); ++i)
        sum += static_cast<double>(out[i]) * out[i];
    return sum / static_cast<double>(out.size() - settled);
}

class DecimatorAt : public testing::TestWithParam<double> {};

// A sine of power 1/2 in: the band comes out whole, and every tone that would fold into it
// (from the working rate less 3,000 Hz up to the working rate less 200 Hz) at least 60 dB down.
TEST_P(DecimatorAt, KeepsTheBandAndFoldsNothingIntoIt)
{
    const double rate = GetParam();
    const listening::RealDecimator d = listening::RealDecimator::ForBand(rate, 3000);
    const double workRate = rate / d.Factor();
    EXPECT_GE(workRate, 7000);
    for (const double hz : { 200.0, 1000.0, 3000.0 })
        EXPECT_NEAR(10 * std::log10(OutputPower(rate, hz) / 0.5), 0, 0.5) << hz << " Hz";
    if (d.Factor() == 1)
        return;
    for (double hz = workRate - 3000; hz <= std::min(rate / 2 - 100, workRate - 200); hz += 150)
        EXPECT_LT(10 * std::log10(OutputPower(rate, hz) / 0.5), -60) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, DecimatorAt, testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 96000.0),
    [](const testing::TestParamInfo<double> &rate) { return std::to_string(static_cast<int>(rate.param)) + "Hz"; });

} // namespace
