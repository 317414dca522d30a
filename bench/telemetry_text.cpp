#include "bench/telemetry_text.h"

#include <array>
#include <cstdio>

namespace bench {
namespace {

constexpr std::array<int, 7> kModes { 1, 10, 11, 100, 101, 110, 111 };

// The call sign, then groups of three: every field boundary falls between groups.
std::string Grouped(const std::string &line)
{
    std::string grouped = line.substr(0, 5);
    for (std::size_t i = 5; i < line.size(); i += 3)
        grouped.append(" ").append(line, i, 3);
    return grouped;
}

} // namespace

std::string TelemetryWriter::CutLetters(std::string digits)
{
    // Listeners send most digits as cut numbers; 4 and 6 have none.
    static constexpr std::string_view kCut = "TRUV4I6KMN";
    for (char &c : digits) {
        if (c >= '0' && c <= '9' && Uniform(0, 9) < 9)
            c = kCut[static_cast<std::size_t>(c - '0')];
    }
    return digits;
}

std::string TelemetryWriter::Decimal(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return CutLetters(text);
}

std::string TelemetryWriter::Hex(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return CutLetters(text);
}

std::string TelemetryWriter::Record(int satellite)
{
    const int temperature = Uniform(-5, 32);
    const int paTemperature = Uniform(-8, 38);
    std::string line = "BJ1S";
    line += static_cast<char>('A' + satellite);
    line += "DFHXW2XW2";
    line += Decimal(Uniform(0, 999), 3); // data frame mark
    line += Decimal(m_mode, 3);
    line += Decimal(Uniform(116, 127), 3); // supply, tenths of a volt
    line += Decimal(Uniform(150, 420), 3); // supply current, mA
    line += Decimal(Uniform(238, 248), 3); // DC/DC converter 4.94 to 5.04 V
    line += Decimal(Uniform(20, 300), 3); // DC/DC current above 256 mA
    line += Decimal(Uniform(163, 168), 3); // OBC supply, 3.26 to 3.36 V
    // A "T" before the temperature means below zero.
    line += temperature < 0 ? "T" : "R";
    line += Decimal(temperature < 0 ? 64 - temperature : 64 + temperature, 2);
    line += paTemperature < 0 ? "T" : "R";
    line += Decimal(paTemperature < 0 ? -paTemperature : paTemperature, 2);
    line += Decimal(Uniform(40, 320), 3); // receiver AGC
    line += Decimal(Uniform(380, 520), 3); // forward power, mW
    line += Decimal(Uniform(0, 45), 3); // reflected power, tenths of a mW
    line += Hex(Uniform(0, 40), 2); // CPU resets
    line += Hex(Uniform(0, 15), 1); // command transmissions and CRC
    line += Hex(Uniform(0, 0xFFF), 3);
    line += Hex(Uniform(0, 0xFFF), 3);
    line += Hex(Uniform(0, 15), 1);
    line += Hex(Uniform(0, 0xFF), 2);
    line += Hex(Uniform(0, 0xFFF), 3);
    line += Hex(Uniform(0, 0xFF), 2);
    for (int i = 68; i <= 75; ++i) // flags, switches and watchdog counters
        line += Hex(Uniform(0, 15), 1);
    line += Hex(satellite, 1);
    line += Hex(Uniform(0, 1) * 8 + 1, 1); // software version 1, TX rate bit
    for (int i = 78; i <= 92; ++i) // not read by any channel
        line += Hex(Uniform(0, 15), 1);
    return Grouped(line);
}

std::string TelemetryWriter::BrokenRecord(int satellite)
{
    std::string record = Record(satellite);
    record.resize(static_cast<std::size_t>(Uniform(20, 100)));
    while (record.back() == ' ')
        record.pop_back();
    return record;
}

std::string TelemetryWriter::Heading(int satellite)
{
    static constexpr std::array<const char *, 6> kFrequencies { "145.660", "145.725", "145.795",
        "145.855", "145.915", "145.980" };
    const int day = Uniform(1, 28);
    const int hour = Uniform(0, 23);
    const int minute = Uniform(0, 59);
    char heading[96];
    std::snprintf(heading, sizeof heading, "XW-2%c pass %02d.10.2015 %02d:%02d UTC, CW from %s MHz",
        'A' + satellite - 1, day, hour, minute,
        kFrequencies[static_cast<std::size_t>(satellite - 1)]);
    return heading;
}

std::string TelemetryWriter::Pass(int satellite, int records, const std::string &lineEnd)
{
    m_mode = kModes[static_cast<std::size_t>(Uniform(0, 6))];
    std::string text = Heading(satellite) + lineEnd;
    for (int i = 0; i < records; ++i)
        text += (Uniform(0, 29) == 0 ? BrokenRecord(satellite) : Record(satellite)) + lineEnd;
    return text;
}

} // namespace bench
