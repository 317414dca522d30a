/*
 * Builds what is known of a 92-character record before hearing it: each position's allowed
 * characters, the silence before it, and each character's Morse timing. MakeLayout fills header
 * positions from a fixed pattern, or opens them to any letter or digit, and gives each field
 * position the hex or decimal alphabet of the channel that reads it. Unread positions carry the
 * previous reader forward. Each of the four layouts is built once, in a function-local static; the
 * ungrouped ones copy a grouped one with its gaps capped at 3 dots.
 */
#include "listening/record_layout.h"

#include "decoding/channel_table.h"

#include <algorithm>

namespace listening {
namespace {

// Returns the dot-dash spelling of an upper-case letter, a digit or one of six signs, and an empty
// view for anything else, lower-case letters included; MorseOf turns the spelling into timing.
std::string_view CodeOf(char c)
{
    static constexpr std::array<std::string_view, 26> kLetters { ".-", "-...", "-.-.", "-..", ".",
        "..-.", "--.", "....", "..", ".---", "-.-", ".-..", "--", "-.", "---", ".--.", "--.-", ".-.",
        "...", "-", "..-", "...-", ".--", "-..-", "-.--", "--.." };
    static constexpr std::array<std::string_view, 10> kDigits { "-----", ".----", "..---", "...--",
        "....-", ".....", "-....", "--...", "---..", "----." };
    if (c >= 'A' && c <= 'Z')
        return kLetters[static_cast<std::size_t>(c - 'A')];
    if (c >= '0' && c <= '9')
        return kDigits[static_cast<std::size_t>(c - '0')];
    switch (c) {
    case '/': return "-..-.";
    case '?': return "..--..";
    case '=': return "-...-";
    case ',': return "--..--";
    case '.': return ".-.-.-";
    case '+': return ".-.-.";
    default: return {};
    }
}

constexpr std::string_view kHeader = "BJ1S?DFHXW2XW2";
constexpr std::string_view kDecimalAlphabet = "0123456789TRUVIKMN"; // digits and cut letters
constexpr std::string_view kHexAlphabet = "0123456789TRUVIKMNABCDEF";
constexpr std::string_view kOpenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Dots of silence before character "index": none before the first, 3 inside the five-character
// opening word, then 7 before each group of three from index 5 on (5, 8, 11, ...) and 3 within a
// group. Index 6 gives 3, index 8 gives 7.
int GapBefore(int index)
{
    if (index == 0)
        return 0;
    if (index < 5)
        return 3;
    return (index - 5) % 3 == 0 ? 7 : 3;
}

std::array<RecordPosition, kRecordLength> MakeLayout(bool openHeader)
{
    // Channel positions count from 1, so both arrays hold a spare entry at 0 and layout position i
    // is looked up at i + 1.
    std::array<decoding::Reader, kRecordLength + 1> reader {};
    std::array<bool, kRecordLength + 1> read {};
    for (const decoding::Channel &channel : decoding::kChannels) {
        for (int p = channel.first; p < channel.first + channel.length; ++p) {
            // A position read both ways (none today) keeps the wider hex alphabet.
            if (!read[static_cast<std::size_t>(p)] || channel.reader == decoding::Reader::Hex)
                reader[static_cast<std::size_t>(p)] = channel.reader;
            read[static_cast<std::size_t>(p)] = true;
        }
    }
    std::array<RecordPosition, kRecordLength> layout;
    // Starting at decimal gives any field position before the first read one the decimal alphabet.
    decoding::Reader previous = decoding::Reader::Decimal;
    for (int i = 0; i < kRecordLength; ++i) {
        RecordPosition &position = layout[static_cast<std::size_t>(i)];
        position.gapBefore = GapBefore(i);
        const int p = i + 1;
        if (i < kHeaderLength) {
            if (openHeader)
                position.alphabet = kOpenAlphabet;
            else if (kHeader[static_cast<std::size_t>(i)] == '?')
                position.alphabet = kSatelliteLetters;
            else
                position.alphabet = std::string(1, kHeader[static_cast<std::size_t>(i)]);
            continue;
        }
        // An unread position inherits the reader of the nearest read position before it.
        if (read[static_cast<std::size_t>(p)])
            previous = reader[static_cast<std::size_t>(p)];
        position.alphabet = previous == decoding::Reader::Hex ? kHexAlphabet : kDecimalAlphabet;
    }
    return layout;
}

} // namespace

// Places each element on a dot grid: a dot lasts 1, a dash 3, with 1 dot of key-up between
// elements. For ".-" the runs are {0,1} and {2,3} and the length is 5. A character without a code
// keeps letter 0, length 0 and no runs.
MorseChar MorseOf(char c)
{
    MorseChar morse;
    const std::string_view code = CodeOf(c);
    if (code.empty())
        return morse;
    morse.letter = c;
    int t = 0;
    for (std::size_t e = 0; e < code.size(); ++e) {
        if (e > 0)
            t += 1;
        const int length = code[e] == '-' ? 3 : 1;
        morse.runs.push_back({ t, length });
        t += length;
    }
    morse.length = t;
    return morse;
}

const std::array<RecordPosition, kRecordLength> &RecordLayout()
{
    static const std::array<RecordPosition, kRecordLength> layout = MakeLayout(false);
    return layout;
}

const std::array<RecordPosition, kRecordLength> &OpenHeaderLayout()
{
    static const std::array<RecordPosition, kRecordLength> layout = MakeLayout(true);
    return layout;
}

namespace {

std::array<RecordPosition, kRecordLength> Ungrouped(std::array<RecordPosition, kRecordLength> layout)
{
    // Only the 7-dot group gaps change; the first position's 0 stays.
    for (RecordPosition &position : layout)
        position.gapBefore = std::min(position.gapBefore, 3);
    return layout;
}

} // namespace

const std::array<RecordPosition, kRecordLength> &UngroupedLayout()
{
    static const std::array<RecordPosition, kRecordLength> layout = Ungrouped(RecordLayout());
    return layout;
}

const std::array<RecordPosition, kRecordLength> &UngroupedOpenHeaderLayout()
{
    static const std::array<RecordPosition, kRecordLength> layout = Ungrouped(OpenHeaderLayout());
    return layout;
}

int LongestRecordDots()
{
    // Sums each gap plus the longest code its alphabet allows, over the grouped fixed-header
    // layout only; this is the same span ReadRecord derives for that layout.
    static const int longest = [] {
        int dots = 0;
        for (const RecordPosition &position : RecordLayout()) {
            int longestChar = 0;
            for (const char c : position.alphabet)
                longestChar = std::max(longestChar, MorseOf(c).length);
            dots += position.gapBefore + longestChar;
        }
        return dots;
    }();
    return longest;
}

} // namespace listening
