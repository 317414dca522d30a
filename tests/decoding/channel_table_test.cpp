#include "decoding/channel_table.h"
#include "decoding/frame_decoder.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>

namespace {

struct ChannelCase
{
    const char *name;
    std::vector<std::pair<int, std::string_view>> fields;
    int channel;
    double expected;
};

void PrintTo(const ChannelCase &c, std::ostream *os)
{
    *os << c.name;
}

class ChannelArithmeticTest : public testing::TestWithParam<ChannelCase>
{
};
TEST_P(ChannelArithmeticTest, StoresTransformedValue)
{
    const ChannelCase &c = GetParam();
    decoding::TelemetryFrame frame;
    decoding::DecodeLine(TelemetryLine(c.fields), frame);
    EXPECT_EQ(frame.value[static_cast<std::size_t>(c.channel)], c.expected);
}

const ChannelCase kCases[] = {
    { "ObcTemperatureSignT", { { 36, "T" }, { 37, "70" } }, 7, -6 },
    { "ObcTemperatureNoSign", { { 36, "0" }, { 37, "70" } }, 7, 6 },
    { "ObcTemperatureCutDigits", { { 36, "4" }, { 37, "KT" } }, 7, 6 },
    { "ObcTemperatureSignOtherLetter", { { 36, "N" }, { 37, "70" } }, 7, 6 },
    { "RfPaTemperatureSignT", { { 39, "T" }, { 40, "25" } }, 8, -25 },
    { "RfPaTemperatureNoSign", { { 39, "R" }, { 40, "25" } }, 8, 25 },
    { "CommandTransmissionsF", { { 53, "F" } }, 13, 7 },
    { "CrcCheckF", { { 53, "F" } }, 14, 1 },
    { "CommandTransmissionsA", { { 53, "A" } }, 13, 5 },
    { "CrcCheckA", { { 53, "A" } }, 14, 0 },
    { "I2cSwitch7", { { 69, "7" } }, 23, 3 },
    { "I2cInits7", { { 69, "7" } }, 24, 7 },
    { "I2cSwitch8", { { 69, "8" } }, 23, 4 },
    { "I2cInits8", { { 69, "8" } }, 24, 0 },
    { "CheckFlagMasksEff", { { 73, "FFF" } }, 40, 3839 },
    { "SoftwareVersion9", { { 77, "9" } }, 38, 9 },
    { "TxRate9", { { 77, "9" } }, 39, 1 },
    { "SoftwareVersion7", { { 77, "7" } }, 38, 7 },
    { "TxRate7", { { 77, "7" } }, 39, 0 },
    { "AgcVoltage123", { { 42, "123" } }, 9, 123 * 1.3 / 100 },
    { "PrimaryVoltage", { { 21, "RUK" } }, 2, 12.7 },
    { "DcDcVoltageAdds256", { { 27, "100" } }, 4, 3.56 },
    { "DcDcCurrentAdds256", { { 30, "100" } }, 5, 356 },
    { "ObcPowerVoltage", { { 33, "250" } }, 6, 5 },
    { "RfReflected", { { 48, "125" } }, 11, 12.5 },
    { "CpuResetsHex", { { 51, "1F" } }, 12, 31 },
    { "CounterWithZeroX", { { 54, "TX5" } }, 15, 5 },
    { "SatelliteNumber", { { 76, "3" } }, 37, 3 },
    { "UnreadableDecimal",
        { { 45,
            "\x80"
            "12" } },
        10, 0 },
};
INSTANTIATE_TEST_SUITE_P(Table, ChannelArithmeticTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<ChannelCase> &test) { return std::string(test.param.name); });

// Two records in which neighbouring characters differ in every bit a channel reads, so that a
// channel reading a wrong position or length, with the wrong reader, offset, factor, divisor,
// mask or sign character gets a value other than its own. Decimal fields hold cut-number letters
// and no E or D (which would read as exponents); single-character hex fields hold letters, which
// read as 0 in decimal. The second record flips what one record alone cannot tell apart: which
// sign character belongs to which channel, bit 0 of the switch characters, and bit 3 of
// characters 76 and 77.
// clang-format off
const std::string kWholeRecord = "BJ1SBDFHXW2XW2" // not read
                                 "123" "101" "234" "V45" "456" "IKM" "678" // 15-35
                                 "T" "89" "T" "91" // 36-41: signs and temperatures
                                 "135" "RUN" "357" // 42-50
                                 "3C" "B" "4D2" "A5F" "C" "7E" "1B8" "E2" // 51-67
                                 "D" "ECFDFCE" "B" "D" // 68-77
                                 "000000000000000"; // not read
const std::string kMirroredRecord
    = std::string(kWholeRecord).replace(38, 1, "5").replace(67, 10, "CFDECEDF39");

struct WholeRecordRow
{
    int channel;
    double whole; // from kWholeRecord
    double mirrored; // from kMirroredRecord
};

// Worked out by hand from the two records above.
const WholeRecordRow kWholeRecordRows[] = {
    { 0, 123, 123 }, // 15-17 "123"
    { 1, 101, 101 }, // 18-20 "101"
    { 2, 23.4, 23.4 }, // "234" / 10
    { 3, 345, 345 }, // "V45"
    { 4, 7.12, 7.12 }, // ("456" + 256) / 100
    { 5, 834, 834 }, // "IKM" = 578, + 256
    { 6, 13.56, 13.56 }, // "678" * 2 / 100
    { 7, -25, -25 }, // -("89" - 64), T at 36
    { 8, -91, 91 }, // "91", T at 39 in the first record only
    { 9, 1.755, 1.755 }, // "135" * 1.3 / 100
    { 10, 129, 129 }, // "RUN"
    { 11, 35.7, 35.7 }, // "357" / 10
    { 12, 60, 60 }, // 3C
    { 13, 5, 5 }, // (B AND 14) / 2
    { 14, 1, 1 }, // B AND 1
    { 15, 1234, 1234 }, // 4D2
    { 16, 2655, 2655 }, // A5F
    { 17, 12, 12 }, // C
    { 18, 126, 126 }, // 7E
    { 19, 440, 440 }, // 1B8
    { 20, 226, 226 }, // E2
    { 21, 6, 6 }, // 68: D / C, (AND 14) / 2
    { 22, 1, 0 }, // 68 AND 1
    { 23, 7, 7 }, // 69: E / F
    { 24, 6, 7 }, // 69 AND 7
    { 25, 6, 6 }, // 70: C / D
    { 26, 4, 5 }, // 70 AND 7
    { 27, 7, 7 }, // 71: F / E
    { 28, 7, 6 }, // 71 AND 7
    { 29, 6, 6 }, // 72: D / C
    { 30, 5, 4 }, // 72 AND 7
    { 31, 7, 7 }, // 73: F / E
    { 32, 7, 6 }, // 73 AND 7
    { 33, 6, 6 }, // 74: C / D
    { 34, 4, 5 }, // 74 AND 7
    { 35, 7, 7 }, // 75: E / F
    { 36, 6, 7 }, // 75 AND 7
    { 37, 11, 3 }, // 76: B / 3
    { 38, 13, 9 }, // 77: D / 9
    { 39, 1, 1 }, // (77 AND 8) / 8
    { 40, 3790, 3807 }, // FCE / EDF AND EFF
};
// clang-format on

class WholeRecordTest : public testing::TestWithParam<WholeRecordRow>
{
};
TEST_P(WholeRecordTest, EveryChannelGetsItsOwnValue)
{
    const WholeRecordRow &row = GetParam();
    const auto index = static_cast<std::size_t>(row.channel);
    decoding::TelemetryFrame whole;
    decoding::TelemetryFrame mirrored;
    decoding::DecodeLine(kWholeRecord, whole);
    decoding::DecodeLine(kMirroredRecord, mirrored);
    EXPECT_DOUBLE_EQ(whole.value[index], row.whole) << decoding::kChannels[index].caption;
    EXPECT_DOUBLE_EQ(mirrored.value[index], row.mirrored) << decoding::kChannels[index].caption;
}
INSTANTIATE_TEST_SUITE_P(Channels, WholeRecordTest, testing::ValuesIn(kWholeRecordRows),
    [](const testing::TestParamInfo<WholeRecordRow> &test) {
        return "Channel" + std::to_string(test.param.channel);
    });

TEST(WholeRecordTest, RowsCoverEveryChannelInOrder)
{
    ASSERT_EQ(std::size(kWholeRecordRows), static_cast<std::size_t>(decoding::kChannelCount));
    for (int c = 0; c < decoding::kChannelCount; ++c)
        EXPECT_EQ(kWholeRecordRows[c].channel, c);
    ASSERT_EQ(kWholeRecord.size(), static_cast<std::size_t>(decoding::kLineLength));
}

TEST(ChannelTable, IndexesMatchPositionsAndFieldsStayInsideTheData)
{
    for (std::size_t i = 0; i < decoding::kChannels.size(); ++i) {
        const decoding::Channel &channel = decoding::kChannels[i];
        EXPECT_EQ(channel.index, static_cast<int>(i));
        EXPECT_GE(channel.first, 15) << channel.caption;
        EXPECT_LE(channel.first + channel.length - 1, 77) << channel.caption;
        EXPECT_FALSE(channel.caption.empty());
    }
}

} // namespace
