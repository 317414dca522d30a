/*
 * Checks the record grid that RecordLayout describes: each position's alphabet and the gap before
 * it in dot units, checked at chosen positions given 1-based. OpenHeaderLayout is checked to widen
 * only the header alphabets while keeping every gap, and MorseOf is checked for the timing of a
 * character's elements.
 */
#include "listening/record_layout.h"

#include <gtest/gtest.h>

namespace {

using listening::RecordLayout;

constexpr const char *kDecimal = "0123456789TRUVIKMN";
// The same symbols as kDecimal with A to F appended: 24 against 18.
constexpr const char *kHex = "0123456789TRUVIKMNABCDEF";

struct PositionCase
{
    int position; // 1-based, as the channel table counts
    const char *alphabet;
    int gapBefore;
};

class RecordLayoutTest : public testing::TestWithParam<PositionCase> {};

TEST_P(RecordLayoutTest, HoldsWhatTheRecordCarriesThere)
{
    const PositionCase &c = GetParam();
    // The case counts positions from 1, the layout is indexed from 0.
    const listening::RecordPosition &p = RecordLayout()[static_cast<std::size_t>(c.position - 1)];
    EXPECT_EQ(p.alphabet, c.alphabet) << "position " << c.position;
    EXPECT_EQ(p.gapBefore, c.gapBefore) << "position " << c.position;
}

INSTANTIATE_TEST_SUITE_P(Positions, RecordLayoutTest,
    testing::Values(PositionCase { 1, "B", 0 }, PositionCase { 4, "S", 3 },
        PositionCase { 5, "BCDEFG", 3 }, PositionCase { 6, "D", 7 }, PositionCase { 9, "X", 7 },
        PositionCase { 14, "2", 3 }, PositionCase { 15, kDecimal, 7 }, PositionCase { 16, kDecimal, 3 },
        PositionCase { 36, kDecimal, 7 }, // sign of the OBC temperature, first of its group
        PositionCase { 39, kDecimal, 7 }, // sign of the RF PA temperature
        PositionCase { 50, kDecimal, 3 }, PositionCase { 51, kHex, 7 }, PositionCase { 77, kHex, 3 },
        PositionCase { 78, kHex, 7 }, // unread tail after the hex fields
        PositionCase { 92, kHex, 3 }),
    [](const testing::TestParamInfo<PositionCase> &test) {
        return "Position" + std::to_string(test.param.position);
    });

TEST(RecordLayout, OpenHeaderDiffersOnlyInTheHeader)
{
    const auto &open = listening::OpenHeaderLayout();
    for (int i = 0; i < listening::kRecordLength; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        if (i < listening::kHeaderLength)
            EXPECT_EQ(open[ui].alphabet.size(), 36u) << "position " << i + 1;
        else
            EXPECT_EQ(open[ui].alphabet, RecordLayout()[ui].alphabet) << "position " << i + 1;
        // Gaps are compared for every position, header included, so the open layout keeps the same
        // timing grid.
        EXPECT_EQ(open[ui].gapBefore, RecordLayout()[ui].gapBefore) << "position " << i + 1;
    }
}

TEST(MorseOf, KeysElementsOneDotApart)
{
    const listening::MorseChar zero = listening::MorseOf('0');
    // Zero is five dashes of 3 dots with one-dot gaps: 5 × 3 + 4 = 19, and the fifth dash starts
    // at 4 × (3 + 1) = 16.
    EXPECT_EQ(zero.length, 19);
    ASSERT_EQ(zero.runs.size(), 5u);
    EXPECT_EQ(zero.runs[4].start, 16);
    const listening::MorseChar f = listening::MorseOf('F'); // ..-.
    EXPECT_EQ(f.length, 9);
    // F: dot at 0, dot at 2, then the dash starts at 4 and runs 3, a dot at 8, ending at 9.
    EXPECT_EQ(f.runs[2].start, 4);
    EXPECT_EQ(f.runs[2].length, 3);
    // A character without Morse gives a MorseChar whose letter is 0.
    EXPECT_EQ(listening::MorseOf('#').letter, 0);
}

} // namespace
