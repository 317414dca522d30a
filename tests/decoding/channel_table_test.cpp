#include "decoding/channel_table.h"
#include "decoding/frame_decoder.h"
#include "test_lines.h"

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
    [](const testing::TestParamInfo<ChannelCase> &info) { return std::string(info.param.name); });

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
