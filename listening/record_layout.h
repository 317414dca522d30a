#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// What is known of a telemetry record before hearing it: its length, its fixed header, the
// characters each position can hold, and how it is keyed in time.
namespace listening {

inline constexpr int kRecordLength = 92;
inline constexpr int kHeaderLength = 14; // "BJ1S", the satellite letter, "DFHXW2XW2"
inline constexpr std::string_view kSatelliteLetters = "BCDEFG";

// One keyed element run of a character, in dots from the character's first key-down.
struct MorseRun
{
    int start;
    int length;
};

struct MorseChar
{
    char letter = 0;
    int length = 0; // dots from first key-down to last key-up
    std::vector<MorseRun> runs;
};

// The International Morse code of "c" (upper-case letters, digits and / ? = , . +); an empty
// letter for anything else.
MorseChar MorseOf(char c);

struct RecordPosition
{
    std::string alphabet; // the characters this position can hold
    int gapBefore = 0; // dots of silence between the previous character and this one
};

// The 92 positions as listeners key them: "BJ1SB" as one word, then groups of three
// ("DFH XW2 XW2 ..."), 3 dots between characters and 7 between groups. Header positions hold
// their one character (the satellite letter B to G); field characters hold digits and the cut
// letters, hex fields also A to F. A position no channel reads takes the alphabet of the field
// before it (the sign characters, the unread tail).
const std::array<RecordPosition, kRecordLength> &RecordLayout();

// The same layout with every header position open to any letter or digit: decoding against it
// shows whether the keyed header really is the beacon's.
const std::array<RecordPosition, kRecordLength> &OpenHeaderLayout();

// The layouts above for a keyer that keys no gap between groups: every character 3 dots after
// the one before.
const std::array<RecordPosition, kRecordLength> &UngroupedLayout();
const std::array<RecordPosition, kRecordLength> &UngroupedOpenHeaderLayout();

// Longest keyed record in dots, from the first key-down to the last key-up.
int LongestRecordDots();

} // namespace listening
