/*
 * Tests Spectrogram against synthetic input: a sine over Gaussian noise from Tone, fed whole or in
 * pieces. Cases check that a tone falls in its row at its level for several sample rates, that the
 * feeding block sizes change nothing, and that a long input stays within maxColumns while columns
 * keep their times under both WhenFull policies. LoudestRow picks the row of highest dB in one
 * column.
 */
#include "listening/spectrogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using listening::Spectrogram;
using listening::SpectrogramOptions;

namespace {

// A sine of "amplitude" at "hz" from "onSeconds" on, over white noise of "noise" RMS.
std::vector<float> Tone(double rate, double seconds, double hz, double amplitude,
    double onSeconds = 0, double noise = 0)
{
    // Fixed seed 7 makes every call with the same arguments give the same samples.
    std::mt19937 random(7);
    // A normal distribution needs a positive spread, so 1 is used when there is no noise; it is
    // then never drawn from.
    std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
    std::vector<float> samples(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Silence before onSeconds, so a test can see where in time the tone starts.
        const double tone = t >= onSeconds ? amplitude * std::sin(2 * std::numbers::pi * hz * t) : 0;
        samples[i] = static_cast<float>(tone + (noise > 0 ? gauss(random) : 0));
    }
    return samples;
}

std::size_t LoudestRow(const Spectrogram &spectrogram, std::size_t column)
{
    std::size_t best = 0;
    // Starts at row 1 against row 0; on equal levels the lower row is kept.
    for (std::size_t row = 1; row < spectrogram.Rows(); ++row) {
        if (spectrogram.Db(column, row) > spectrogram.Db(column, best))
            best = row;
    }
    return best;
}

} // namespace

struct ToneCase
{
    double rate;
    double hz;
};

class SpectrogramToneTest : public testing::TestWithParam<ToneCase> {};

TEST_P(SpectrogramToneTest, FindsAToneInItsRowAtItsLevel)
{
    const ToneCase &c = GetParam();
    Spectrogram spectrogram(c.rate);
    spectrogram.Feed(Tone(c.rate, 3, c.hz, 0.5, 0, 0.01));
    ASSERT_GT(spectrogram.Columns(), 10u);
    // The rows span from within one row of 200 Hz up to at most 3,000 Hz or the Nyquist frequency,
    // whichever is lower: at 8,000 Hz the limit is 3,000, not 4,000.
    EXPECT_GE(spectrogram.RowHz(0), 200 - spectrogram.RowSpacingHz());
    EXPECT_LE(spectrogram.RowHz(spectrogram.Rows() - 1), std::min(3000.0, c.rate / 2));
    EXPECT_LE(spectrogram.RowSpacingHz(), 12.0);
    // A middle column lies away from the start of the input.
    const std::size_t column = spectrogram.Columns() / 2;
    const std::size_t row = LoudestRow(spectrogram, column);
    EXPECT_NEAR(spectrogram.RowHz(row), c.hz, spectrogram.RowSpacingHz() / 2) << c.rate;
    // Amplitude 0.5 is -6 dB of full scale; the Hann window loses up to 1.5 dB between bins.
    EXPECT_NEAR(spectrogram.Db(column, row), -6.0, 1.6);
    // White noise of RMS 0.01 spreads over the whole band: every cell far below.
    EXPECT_LT(spectrogram.Db(column, (row + spectrogram.Rows() / 2) % spectrogram.Rows()), -40);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpectrogramToneTest,
    testing::Values(ToneCase { 48000, 700 }, ToneCase { 44100, 2870 }, ToneCase { 8000, 312.5 },
        ToneCase { 11025, 1500 }));

TEST(SpectrogramTest, BlockSizeDoesNotMatter)
{
    // 4 s at 8 kHz with the tone coming on at 1 s, so some columns hold noise alone and some the
    // onset.
    const std::vector<float> samples = Tone(8000, 4, 900, 0.3, 1, 0.05);
    Spectrogram whole(8000), pieces(8000);
    whole.Feed(samples);
    std::size_t at = 0;
    // Piece sizes go 1, 4, 13, 40, 121 and so on, each 3 × size + 1, with the last clipped to what
    // is left, so pieces fall across column boundaries in many ways.
    for (std::size_t size = 1; at < samples.size(); size = size * 3 + 1) {
        const std::size_t take = std::min(size, samples.size() - at);
        pieces.Feed(std::span(samples).subspan(at, take));
        at += take;
    }
    ASSERT_EQ(whole.Columns(), pieces.Columns());
    for (std::size_t c = 0; c < whole.Columns(); ++c)
        for (std::size_t r = 0; r < whole.Rows(); ++r)
            ASSERT_EQ(whole.Db(c, r), pieces.Db(c, r)) << c << ", " << r;
}

struct FullCase
{
    const char *name;
    SpectrogramOptions::WhenFull whenFull;
    double toneOnSeconds; // inside what the spectrogram still holds at the end
};

class SpectrogramFullTest : public testing::TestWithParam<FullCase> {};

// A long input stays within the columns it was given, and the columns stay where their time is:
// a tone switched on at 70 s shows from the column that covers 70 s. 100 s of input fill the
// columns ten times over.
TEST_P(SpectrogramFullTest, StaysBoundedAndInTime)
{
    SpectrogramOptions options;
    // 100 columns of 0.1 s cover 10 s; the 100 s fed below is ten times that.
    options.maxColumns = 100;
    options.columnSeconds = 0.1;
    options.whenFull = GetParam().whenFull;
    const double rate = 8000;
    Spectrogram spectrogram(rate, options);
    const std::vector<float> samples = Tone(rate, 100, 1000, 0.5, GetParam().toneOnSeconds, 0.01);
    for (std::size_t at = 0; at < samples.size(); at += 4000)
        spectrogram.Feed(std::span(samples).subspan(at, std::min<std::size_t>(4000, samples.size() - at)));

    EXPECT_LE(spectrogram.Columns(), options.maxColumns);
    // At least half the columns stay filled after the spectrogram has made room.
    EXPECT_GE(spectrogram.Columns(), options.maxColumns / 2);
    // The last column's end, start plus columns × column width, must lie within one column of the
    // time fed.
    const double end = spectrogram.StartSeconds()
        + static_cast<double>(spectrogram.Columns()) * spectrogram.ColumnSeconds();
    EXPECT_NEAR(end, spectrogram.SecondsFed(), spectrogram.ColumnSeconds());

    // The row of 1,000 Hz, from the first row's frequency and the spacing.
    const auto row = static_cast<std::size_t>(std::lround(
        (1000 - spectrogram.RowHz(0)) / spectrogram.RowSpacingHz()));
    std::size_t on = 0;
    // Scans for the first column where that row rises to -20 dB or more; with noise of RMS 0.01
    // the cells before the tone stay far below it.
    while (on < spectrogram.Columns() && spectrogram.Db(on, row) < -20)
        ++on;
    ASSERT_LT(on, spectrogram.Columns());
    const double onSeconds = spectrogram.StartSeconds()
        + static_cast<double>(on) * spectrogram.ColumnSeconds();
    // The tolerance scales with the column width in use at the end, plus 0.1 s.
    EXPECT_NEAR(onSeconds, GetParam().toneOnSeconds, 1.5 * spectrogram.ColumnSeconds() + 0.1);
}

INSTANTIATE_TEST_SUITE_P(WhenFull, SpectrogramFullTest,
    testing::Values(
        FullCase { "HalveResolution", SpectrogramOptions::WhenFull::HalveResolution, 70 },
        FullCase { "DropOldest", SpectrogramOptions::WhenFull::DropOldest, 95 }),
    [](const testing::TestParamInfo<FullCase> &param) { return param.param.name; });
