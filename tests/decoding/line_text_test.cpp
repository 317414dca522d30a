/*
 * Tests two text helpers. CharacterBytes gives the number of bytes the first character of a string
 * takes. NormalizeLine counts the characters of a line and returns a verdict. A well-formed UTF-8
 * sequence is taken whole and any other byte on its own, so a broken sequence costs one character
 * per byte.
 */
#include "decoding/line_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using decoding::LineVerdict;

struct BytesCase
{
    const char *name;
    std::string text;
    std::size_t bytes;
};

void PrintTo(const BytesCase &c, std::ostream *os)
{
    *os << c.name;
}

class CharacterBytesTest : public testing::TestWithParam<BytesCase>
{
};
TEST_P(CharacterBytesTest, TakesWellFormedSequencesWholeAndBrokenOnesByteByByte)
{
    // Only the first character is measured, so the trailing byte in the Ascii case is ignored, and
    // a sequence cut off at the end of the text gives 1.
    EXPECT_EQ(decoding::CharacterBytes(GetParam().text), GetParam().bytes);
}
// The edges of each range of well-formed sequences, and the first byte past each.
INSTANTIATE_TEST_SUITE_P(Utf8, CharacterBytesTest,
    testing::Values(BytesCase { "Ascii", "\x7F\x80", 1 },
        BytesCase { "LoneContinuation", "\x80\x80", 1 },
        BytesCase { "OverlongTwoBytes", "\xC1\xBF", 1 },
        BytesCase { "LowestTwoBytes", "\xC2\x80", 2 },
        BytesCase { "HighestTwoBytes", "\xDF\xBF", 2 },
        BytesCase { "OverlongThreeBytes", "\xE0\x9F\xBF", 1 },
        BytesCase { "LowestThreeBytes", "\xE0\xA0\x80", 3 },
        BytesCase { "BelowSurrogates", "\xED\x9F\xBF", 3 },
        BytesCase { "Surrogate", "\xED\xA0\x80", 1 },
        BytesCase { "AboveSurrogates", "\xEE\x80\x80", 3 },
        BytesCase { "HighestThreeBytes", "\xEF\xBF\xBF", 3 },
        BytesCase { "OverlongFourBytes", "\xF0\x8F\xBF\xBF", 1 },
        BytesCase { "LowestFourBytes", "\xF0\x90\x80\x80", 4 },
        BytesCase { "HighestCodePoint", "\xF4\x8F\xBF\xBF", 4 },
        BytesCase { "BeyondHighestCodePoint", "\xF4\x90\x80\x80", 1 },
        BytesCase { "LeadNeverUsed", "\xF5\x80\x80\x80", 1 },
        BytesCase { "ThirdByteNotContinuation", "\xE2\x82\x41", 1 },
        BytesCase { "FourthByteNotContinuation", "\xF0\x9F\x93\x41", 1 },
        BytesCase { "CutAtTheEnd", "\xF0\x9F\x93", 1 }),
    [](const testing::TestParamInfo<BytesCase> &test) { return std::string(test.param.name); });

TEST(NormalizeLine, CountsCharactersNotBytesAndKeepsHugeLinesSmall)
{
    std::string normalized;
    std::size_t length = 0;
    // Spaces are dropped and letters upper-cased. The two-byte character, the three-byte character
    // and the stray byte each become one 0x80 byte, so 8 bytes count as 4 characters.
    EXPECT_EQ(decoding::NormalizeLine("a\xC3\xB8 \xE2\x82\xAC\xFF", normalized, length),
        LineVerdict::WrongLength);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(normalized, "A\x80\x80\x80");

    // All million characters are counted, but the normalised copy stops at 93 bytes, one past the
    // 92 a record needs, which is already enough to reject the line.
    EXPECT_EQ(decoding::NormalizeLine(std::string(1'000'000, 'x'), normalized, length),
        LineVerdict::WrongLength);
    EXPECT_EQ(length, 1'000'000u);
    EXPECT_EQ(normalized.size(), 93u);
}

} // namespace
