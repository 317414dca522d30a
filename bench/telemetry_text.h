#pragma once

#include <cstdint>
#include <random>
#include <string>

// Realistic copied telemetry for benchmarks and samples: records of the XW-2 satellites with
// plausible values, written in groups of three with cut-number letters as listeners copy them.
namespace bench {

class TelemetryWriter
{
public:
    explicit TelemetryWriter(std::uint32_t seed = 2015)
        : m_random(seed)
    {
    }

    // One 92-character record of "satellite" (1 to 6: XW-2A to XW-2F) in groups of three.
    std::string Record(int satellite);

    // The same record cut short somewhere, as when the signal faded.
    std::string BrokenRecord(int satellite);

    // A listener's note above a pass, such as "XW-2C pass 02.10.2015 14:31 UTC, 145.730 MHz".
    std::string Heading(int satellite);

    // A whole pass of "satellite" in one operating mode: a heading, then "records" records, now
    // and then one broken.
    // Lines end with "lineEnd".
    std::string Pass(int satellite, int records, const std::string &lineEnd);

    int Uniform(int low, int high) { return std::uniform_int_distribution(low, high)(m_random); }

private:
    std::string Decimal(int value, int width);
    std::string Hex(int value, int width);
    std::string CutLetters(std::string digits);

    std::mt19937 m_random;
    int m_mode = 101; // operating mode of the current pass, as its decimal reading
};

} // namespace bench
