#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Where each of the 41 housekeeping values lies in a telemetry line, how it is read and turned
// into the stored value, and how it is labelled. Decoder, window and command-line decoder all
// read this one table.
namespace decoding {

inline constexpr int kChannelCount = 41;
inline constexpr int kLineLength = 92;
inline constexpr std::string_view kLinePrefix = "BJ1S";

enum class Reader { Decimal, Hex };

struct Channel
{
    int index;
    std::string_view caption;
    std::string_view unit; // empty: the unit label has no caption
    int first; // 1-based character position in the normalized line
    int length;
    Reader reader;
    // Decimal: ((D + add) * multiply) / divide, left to right in double precision.
    // Hex: (H AND mask) / divide, the mask applied to the 32-bit integer.
    double add = 0;
    double multiply = 1;
    double divide = 1;
    std::int32_t mask = -1;
    int signAt = 0; // a "T" at this position negates the stored value; 0: none
};

// Indexed by channel index 0 to 40.
extern const std::array<Channel, kChannelCount> kChannels;

} // namespace decoding
