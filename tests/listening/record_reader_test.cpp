/*
 * Tests ReadRecord and ReadBeaconRecord on evidence built by Keyed, which lays each character's
 * Morse runs onto the RecordLayout grid and can report where each character starts. Those starts
 * let a test spoil or replace the keying of exactly one character. The cases cover clean reads,
 * characters of equal span told apart by their gaps, doubt limited to a spoilt character, no
 * certainty without evidence, and the call sign agreeing with the satellite number.
 */
#include "listening/record_reader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace listening;

constexpr const char *kRecord
    = "BJ1SFDFHXW2XW2UUM1TRRR7RM6U4TRKNR64RN4RTRTKT4VKTVURRIE0CKEFF5EFM6NI4BBVMV6CIRNKEAA6EIMTREARE";

// Evidence of "text" keyed on the grid: "on" where it keys down, "off" elsewhere.
std::vector<float> Keyed(const std::string &text, float on, float off, std::vector<int> *starts = nullptr)
{
    std::vector<float> llr(2100, off);
    int t = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The start is taken after the gap, so the span from one start to the next holds a
        // character's keying plus the gap before the following one.
        t += RecordLayout()[i].gapBefore;
        if (starts)
            starts->push_back(t);
        const MorseChar m = MorseOf(text[i]);
        for (const MorseRun &run : m.runs)
            for (int k = 0; k < run.length; ++k)
                llr[static_cast<std::size_t>(t + run.start + k)] = on;
        t += m.length;
    }
    return llr;
}

TEST(ReadRecord, ReadsCleanEvidenceExactlyAndSurely)
{
    // Strong evidence of plus and minus 6 must give both the exact text and certainty above 0.99
    // at every one of the 92 positions.
    const RecordReading r = ReadRecord(Keyed(kRecord, 6, -6), RecordLayout(), true);
    EXPECT_EQ(r.text, kRecord);
    ASSERT_EQ(r.certainty.size(), 92u);
    for (std::size_t i = 0; i < 92; ++i)
        EXPECT_GT(r.certainty[i], 0.99f) << "character " << i + 1;
}

TEST(ReadRecord, KeepsCharacterLengthsApartFromTheirNeighbours)
{
    // "RM" and "1" key the same span; so do "E0" and "2A": only the gaps tell them apart.
    const std::string text = kRecord;
    // Weaker evidence of plus and minus 2; the text must still come back exact.
    const RecordReading r = ReadRecord(Keyed(text, 2, -2), RecordLayout(), false);
    EXPECT_EQ(r.text, text);
}

TEST(ReadRecord, DoubtsOnlyWhereTheEvidenceWasSpoilt)
{
    std::vector<int> starts;
    std::vector<float> llr = Keyed(kRecord, 6, -6, &starts);
    // Fixed seed 3 makes the spoiling noise the same on every run.
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 6);
    constexpr int kSpoilt = 40; // 0-based
    // Noise replaces character 41's slots up to 3 before the next start; those last 3 slots lie in
    // the gap and stay key-up.
    for (int k = starts[kSpoilt]; k < starts[kSpoilt + 1] - 3; ++k)
        llr[static_cast<std::size_t>(k)] = noise(random);
    const RecordReading r = ReadRecord(llr, RecordLayout(), true);
    for (std::size_t i = 0; i < 92; ++i) {
        // The two neighbours share the spoilt span's edges, so only characters at least two away
        // must stay sure.
        if (std::abs(static_cast<int>(i) - kSpoilt) <= 1)
            continue;
        EXPECT_GT(r.certainty[i], 0.95f) << "character " << i + 1;
    }
    EXPECT_LT(r.certainty[kSpoilt], 0.9f);
}

TEST(ReadRecord, WithoutEvidenceNothingIsSure)
{
    // All-zero evidence favours neither key-up nor key-down; only positions 15 to 92 are checked.
    const RecordReading r = ReadRecord(std::vector<float>(2100, 0.0f), RecordLayout(), true);
    for (std::size_t i = 14; i < 92; ++i)
        EXPECT_LT(r.certainty[i], 0.5f) << "character " << i + 1;
}

TEST(ReadBeaconRecord, TheCallSignAndTheSatelliteNumberAgreeUnlessClearlyHeardOtherwise)
{
    // Position 5 keyed faintly as G (--.), which differs from F (..-.) in one slot; position 76
    // clearly says 5 ("I"), satellite F.
    std::string faint = kRecord;
    // Index 4 is position 5, whose alphabet is BCDEFG.
    faint[4] = 'G';
    std::vector<int> starts;
    std::vector<float> llr = Keyed(kRecord, 6, -6, &starts);
    const std::vector<float> weak = Keyed(faint, 1.5f, -1.5f);
    // Replaces position 5's span with faint keying of G, leaving every other character strong.
    for (int k = starts[4]; k < starts[5]; ++k)
        llr[static_cast<std::size_t>(k)] = weak[static_cast<std::size_t>(k)];
    // Read alone, the faint G wins at position 5.
    EXPECT_EQ(ReadRecord(llr, RecordLayout(), false).text[4], 'G');
    const RecordReading agreed = ReadBeaconRecord(llr, nullptr);
    EXPECT_EQ(agreed.text, kRecord);
    EXPECT_LT(agreed.certainty[4], 0.999f) << "the letter was not heard clearly";

    // A number clearly keyed against the call sign stands.
    std::string odd = kRecord;
    odd[75] = 'V'; // 3
    // The changed satellite number at position 76 is keyed strongly, and ReadBeaconRecord keeps it
    // as heard.
    EXPECT_EQ(ReadBeaconRecord(Keyed(odd, 6, -6)).text, odd);
}

} // namespace
