#include "decoding/channel_table.h"

namespace decoding {
namespace {

constexpr Channel Dec(int index, std::string_view caption, std::string_view unit, int first,
    int length, double add = 0, double multiply = 1, double divide = 1, int signAt = 0)
{
    return Channel { index, caption, unit, first, length, Reader::Decimal, add, multiply, divide,
        -1, signAt, Shown::Number };
}

constexpr Channel Hex(int index, std::string_view caption, int first, int length,
    std::int32_t mask = -1, double divide = 1, std::string_view unit = {})
{
    return Channel { index, caption, unit, first, length, Reader::Hex, 0, 1, divide, mask, 0,
        Shown::Number };
}

} // namespace

// Several channels share characters: 53, 68 and 69 to 75 each feed a "(H AND 14) / 2" channel
// and an "H AND 1" or "H AND 7" one, and the masks 14 and 7 overlap in bits 1 and 2. That is
// how the satellite packs them; do not "fix" it.
const std::array<Channel, kChannelCount> kChannels { {
    Dec(0, "Data Frame Mark", "C", 15, 3).As(Shown::Hidden),
    Dec(1, "Current Operating Mode", "", 18, 3).As(Shown::Mode),
    Dec(2, "Primary Power Supply Volt", "V", 21, 3, 0, 1, 10),
    Dec(3, "Primary Power Supply Curr", "mA", 24, 3),
    Dec(4, "DC/DC Converter Voltage", "V", 27, 3, 256, 1, 100),
    Dec(5, "DC/DC Converter Current", "mA", 30, 3, 256),
    Dec(6, "OBC Power Voltage", "V", 33, 3, 0, 2, 100),
    // The offset comes first, the sign after it: "T" at 36 stores -(D - 64).
    Dec(7, "OBC Temperature", "C", 37, 2, -64, 1, 1, 36),
    Dec(8, "RF PA Temperature", "C", 40, 2, 0, 1, 1, 39),
    Dec(9, "Receiver AGC Voltage", "V", 42, 3, 0, 1.3, 100),
    Dec(10, "RF Power forward", "mW", 45, 3),
    Dec(11, "RF Power reflected", "mW", 48, 3, 0, 1, 10),
    Hex(12, "CPU Reset Counter", 51, 2),
    Hex(13, "Command Transmissions", 53, 1, 14, 2),
    Hex(14, "CRC Check Results", 53, 1, 1).As(Shown::OkFail),
    Hex(15, "Instruction Counter 1", 54, 3),
    Hex(16, "Instruction Counter 2", 57, 3),
    Hex(17, "Telemetry Frames RX Count", 60, 1),
    Hex(18, "Telemetry Frames TX Count", 61, 2),
    Hex(19, "Instruction Counter 3", 63, 3),
    Hex(20, "Instruction Counter 4", 66, 2),
    Hex(21, "Power On Operating Mode", 68, 1, 14, 2),
    Hex(22, "Write FLASH Success Flag", 68, 1, 1).As(Shown::OkFail),
    Hex(23, "I2C SW Watchdog Switch", 69, 1, 14, 2).As(Shown::OnOff),
    Hex(24, "I2C Reconnecting Inits", 69, 1, 7),
    Hex(25, "TC SW Watchdog Switch", 70, 1, 14, 2).As(Shown::OnOff),
    Hex(26, "TC SW Watchdog Resets", 70, 1, 7),
    Hex(27, "ADC SW Watchdog Switch", 71, 1, 14, 2).As(Shown::OnOff),
    Hex(28, "ADC SW Watchdog Resets", 71, 1, 7),
    Hex(29, "Temp SW Watchdog Switch", 72, 1, 14, 2).As(Shown::OnOff),
    Hex(30, "Temp SW Watchdog Resets", 72, 1, 7),
    Hex(31, "CPU ADC Watchdog Switch", 73, 1, 14, 2).As(Shown::OnOff),
    Hex(32, "CPU ADC Watchdog Resets", 73, 1, 7),
    Hex(33, "SPI SW Watchdog Switch", 74, 1, 14, 2).As(Shown::OnOff),
    Hex(34, "SPI Reconnecting Count", 74, 1, 7),
    Hex(35, "FLASH Success Config", 75, 1, 14, 2).As(Shown::OkFail),
    Hex(36, "Telemetry Packet Counter", 75, 1, 7),
    Hex(37, "Satellite Number", 76, 1).As(Shown::Satellite),
    Hex(38, "Software Version", 77, 1),
    Hex(39, "Telemetry TX Rate", 77, 1, 8, 8).As(Shown::TxRate),
    // The check flag masks with 0xEFF, not 0xFFF.
    Hex(40, "Check Flag", 73, 3, 0xEFF, 1, "C").As(Shown::Hidden),
} };

} // namespace decoding
