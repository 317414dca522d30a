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

// How the window shows a channel's value.
enum class Shown {
    Number,
    Mode, // the operating mode in words ("Mode 4 CW Beacon and Telemetry")
    OkFail, // 0 is "OK", anything else "FAIL"
    OnOff, // 0 is "ON", anything else "OFF"
    TxRate, // 1 is "9k6", anything else "19k2"
    Satellite, // a number, which also names the satellite above the panel
    Hidden, // decoded and written like a number, but its controls are kept out of sight
};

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
    Shown shown = Shown::Number;

    // This channel, shown as "how".
    constexpr Channel As(Shown how) const
    {
        Channel channel = *this;
        channel.shown = how;
        return channel;
    }
};

// Indexed by channel index 0 to 40.
extern const std::array<Channel, kChannelCount> kChannels;

// Channels that other code names.
inline constexpr int kOperatingModeChannel = 1;
inline constexpr int kPrimaryVoltChannel = 2; // charted after every decode
inline constexpr int kSatelliteChannel = 37;
inline constexpr int kCheckFlagChannel = 40;

// Characters 15 to 77 are the only ones any channel reads (1-based, inclusive).
inline constexpr int kFirstReadCharacter = 15;
inline constexpr int kLastReadCharacter = 77;

} // namespace decoding
