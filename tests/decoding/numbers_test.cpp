/*
 * Parameterized tests pin down the decoding layer's text-to-number helpers: CutToDigits, the
 * lenient ReadDecimal, ReadHex, and NumberText with its decimal separator. Each suite pairs a case
 * struct of plain pointers with a fixture whose single TEST_P compares the helper's result with
 * the expectation and prints the input on failure. The last test feeds NumberText's output back
 * through ReadDecimal, so the writer and the reader are checked together at the ends of the double
 * range.
 */
#include "decoding/numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace {

// One field text, and the text CutToDigits should turn it into.
struct TextCase
{
    const char *text;
    const char *expected;
};

class CutToDigitsTest : public testing::TestWithParam<TextCase>
{
};
TEST_P(CutToDigitsTest, ReplacesCutNumbers)
{
    const TextCase &c = GetParam();
    EXPECT_EQ(decoding::CutToDigits(c.text), c.expected) << "text: \"" << c.text << '"';
}
// The cases expect some upper-case letters to become digits (T, R and U give 0, 1 and 2). Digits,
// other letters and lower case stay as they are, and an empty text stays empty.
INSTANTIATE_TEST_SUITE_P(Fields, CutToDigitsTest,
    testing::Values(TextCase { "TRU", "012" }, TextCase { "VIK", "357" }, TextCase { "MN4", "894" },
        TextCase { "6AE", "6AE" }, TextCase { "tru", "tru" }, TextCase { "", "" },
        TextCase { "TX5", "0X5" }));

// A field text and the double ReadDecimal should give; the expected infinities compare equal as
// plain values.
struct DecimalCase
{
    const char *text;
    double expected;
};

// Texts far beyond the double range, whichever part makes them so: the mantissa's digits,
// its leading zeros or the exponent.
const std::string kDigits400 = "1" + std::string(399, '0');
// A 1 followed by 399 zeros is about 1E399, so it must read as infinity, and with the sign as
// minus infinity.
const std::string kMinusDigits400 = "-" + kDigits400;
// One significant digit after 399 zeros is about 1E-400, below even the smallest subnormal double.
const std::string kTinyFraction = "0." + std::string(399, '0') + "1";
const std::string kTinyTimesE5 = kTinyFraction + "E5";
// 1E399 times 1E-800 is 1E-401, which can read as 0 only if the mantissa's size and the exponent
// are combined before anything overflows.
const std::string kHugeTimesTiny = kDigits400 + "D-800";
// 1E-400 times 1E401 is exactly 10, so the leading zeros must count toward the exponent instead of
// underflowing the mantissa first.
const std::string kTinyTimesE401 = kTinyFraction + "E401";

class ReadDecimalTest : public testing::TestWithParam<DecimalCase>
{
};
TEST_P(ReadDecimalTest, ReadsLeniently)
{
    const DecimalCase &c = GetParam();
    EXPECT_EQ(decoding::ReadDecimal(c.text), c.expected) << "text: \"" << c.text << '"';
}
// "12A" and "1,5" stop at the first character that cannot belong to a number. "E12" has no
// mantissa and gives 0, blanks between digits are skipped, D works like E, and a dangling E or
// sign adds nothing. After &H or &O, "&HFFFF" gives -1 and "&H8000" gives -32768, yet "&H10000"
// stays 65536. An unknown prefix such as &X gives 0.
INSTANTIATE_TEST_SUITE_P(Fields, ReadDecimalTest,
    testing::Values(DecimalCase { "012", 12 }, DecimalCase { "", 0 }, DecimalCase { "1E2", 100 },
        DecimalCase { "E12", 0 }, DecimalCase { "12A", 12 }, DecimalCase { "1D1", 10 },
        DecimalCase { "9E9", 9e9 }, DecimalCase { "9d9", 9e9 }, DecimalCase { "1E", 1 },
        DecimalCase { "1E-", 1 }, DecimalCase { "2E-1", 0.2 }, DecimalCase { " 1 2\t3\n", 123 },
        DecimalCase { "-5", -5 }, DecimalCase { "+7", 7 }, DecimalCase { "-", 0 },
        DecimalCase { "1.5", 1.5 }, DecimalCase { ".5", 0.5 }, DecimalCase { "1.2.3", 1.2 },
        DecimalCase { "1,5", 1 }, DecimalCase { "&H1F", 31 }, DecimalCase { "&hff", 255 },
        DecimalCase { "&H", 0 }, DecimalCase { "&HFFFF", -1 }, DecimalCase { "&H8000", -32768 },
        DecimalCase { "&H10000", 65536 }, DecimalCase { "&HFFFFFFFF", -1 },
        DecimalCase { "&H1G", 1 }, DecimalCase { "&O17", 15 }, DecimalCase { "&O177777", -1 },
        DecimalCase { "&O8", 0 }, DecimalCase { "&X1", 0 }, DecimalCase { "1E999", INFINITY },
        DecimalCase { "1E-999", 0 }, DecimalCase { kDigits400.c_str(), INFINITY },
        DecimalCase { kMinusDigits400.c_str(), -INFINITY },
        DecimalCase { kTinyFraction.c_str(), 0 }, DecimalCase { kTinyTimesE5.c_str(), 0 },
        DecimalCase { kHugeTimesTiny.c_str(), 0 },
        DecimalCase { "1E99999999999999999999", INFINITY },
        DecimalCase { kTinyTimesE401.c_str(), 10 }));

struct HexCase
{
    const char *text;
    std::int32_t expected;
};

class ReadHexTest : public testing::TestWithParam<HexCase>
{
};
TEST_P(ReadHexTest, ReadsFieldText)
{
    const HexCase &c = GetParam();
    EXPECT_EQ(decoding::ReadHex(c.text), c.expected) << "text: \"" << c.text << '"';
}
// "FFF" gives 4095, but "FFFF" gives -1 while "0FFFF" gives 65535. "1FFFFFFFF", beyond 32 bits,
// gives 0. A leading 0X or &H is passed over, blanks are skipped ("A B" is 171), reading stops at
// a non-hex letter, and a minus sign gives 0.
INSTANTIATE_TEST_SUITE_P(Fields, ReadHexTest,
    testing::Values(HexCase { "1F", 31 }, HexCase { "0X5", 5 }, HexCase { "0x5", 5 },
        HexCase { "G", 0 }, HexCase { "1G", 1 }, HexCase { "", 0 }, HexCase { "FFF", 4095 },
        HexCase { "&HA", 10 }, HexCase { "FFFF", -1 }, HexCase { "0FFFF", 65535 },
        HexCase { "FFFFFFFF", -1 }, HexCase { "1FFFFFFFF", 0 }, HexCase { "0X", 0 },
        HexCase { "A B", 171 }, HexCase { "-1", 0 }));

// A double, the decimal separator to write, and the text NumberText should produce.
struct NumberTextCase
{
    double number;
    char separator;
    const char *expected;
};

class NumberTextTest : public testing::TestWithParam<NumberTextCase>
{
};
TEST_P(NumberTextTest, WritesGeneralForm)
{
    const NumberTextCase &c = GetParam();
    EXPECT_EQ(decoding::NumberText(c.number, c.separator), c.expected) << "number: " << c.number;
}
// In binary, 123 * 1.3 / 100 is 1.5990000000000002; rounded to 15 significant digits it is written
// "1.599", and 0.1 + 0.2 likewise becomes "0.3". A 15-digit integer is written out in full, while
// 1E15, which would need a 16th digit, switches to the exponent form. Negative zero loses its
// sign.
INSTANTIATE_TEST_SUITE_P(Values, NumberTextTest,
    testing::Values(NumberTextCase { 123 * 1.3 / 100, '.', "1.599" },
        NumberTextCase { 123 * 1.3 / 100, ',', "1,599" }, NumberTextCase { -6, '.', "-6" },
        NumberTextCase { 2.56, '.', "2.56" }, NumberTextCase { 40, '.', "40" },
        NumberTextCase { 0.5, '.', "0.5" }, NumberTextCase { 1.3 / 100, '.', "0.013" },
        NumberTextCase { -0.0, '.', "0" }, NumberTextCase { 3839, '.', "3839" },
        NumberTextCase { 9e9, '.', "9000000000" }, NumberTextCase { 0.1 + 0.2, '.', "0.3" },
        NumberTextCase { 123456789012345, '.', "123456789012345" },
        NumberTextCase { 1e15, '.', "1E+15" }, NumberTextCase { -4095.5, '.', "-4095.5" },
        NumberTextCase { DBL_MAX, '.', "1.79769313486231E+308" },
        NumberTextCase { -DBL_MAX, '.', "-1.79769313486231E+308" },
        NumberTextCase { 1.79769313486231e308, '.', "1.79769313486231E+308" },
        NumberTextCase { 1e308, '.', "1E+308" }));

// Whatever NumberText writes reads back as a number, even at the ends of the double range.
TEST(NumberTextTest, ReadsBackAtTheEndsOfTheRange)
{
    // The list holds the two largest finite values, the smallest normal and subnormal values, and
    // a value just below DBL_MAX.
    for (const double number :
        { DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 1.797693134862315e308 }) {
        const double back = decoding::ReadDecimal(decoding::NumberText(number));
        // Rounding to 15 significant digits is off by at most 5E-15 of the value. The added
        // DBL_TRUE_MIN keeps the bound above zero at the subnormal end, where the relative term is
        // close to nothing.
        EXPECT_LE(std::fabs(back - number), std::fabs(number) * 5e-15 + DBL_TRUE_MIN)
            << "number: " << number;
    }
}

} // namespace
