#pragma once

#include "tests/decoding/test_lines.h"

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

// Single lines (no line break inside) that the decoder, the command-line decoder and the window
// must all take as a record, or all pass over. Broken UTF-8 is counted the way the window's text
// decoder counts it: a well-formed sequence is one character, every other byte one of its own.
struct LineCase
{
    const char *name; // letters only: it names a test too
    std::string line; // UTF-8 or broken UTF-8
};

// For GoogleTest's messages.
inline void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name << ": \"" << c.line << '"';
}

namespace line_cases {

inline std::string Spaced(const std::string &line)
{
    std::string spaced;
    for (std::size_t i = 0; i < line.size(); ++i)
        spaced.append(i > 0 && i % 3 == 0 ? " " : "").push_back(line[i]);
    return spaced;
}

inline std::string Lower(std::string line)
{
    for (char &c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return line;
}

// A record with "bytes" in place of its "count" characters from character 50 on.
inline std::string With(const std::string &bytes, std::size_t count)
{
    return TelemetryLine().replace(49, count, bytes);
}

} // namespace line_cases

inline std::vector<LineCase> AcceptedLines()
{
    using namespace line_cases;
    return {
        { "Plain", TelemetryLine() },
        { "GroupsOfThree", Spaced(TelemetryLine()) },
        { "SplitPrefix", "BJ 1S" + TelemetryLine().substr(4) },
        { "LowerCase", Lower(TelemetryLine()) },
        { "LeadingAndTrailingSpaces", "   " + TelemetryLine() + "  " },
        { "GarbledFields", TelemetryLine({ { 20, "?!*" } }) },
        { "SlashedZeroIsOneCharacter", With("\xC3\x98", 1) },
        { "EuroSignIsOneCharacter", With("\xE2\x82\xAC", 1) },
        { "FourByteCharacterIsOne", With("\xF0\x9F\x93\xA1", 1) },
        { "EscapeIsOneCharacter", With("\x1B", 1) },
        { "StrayByteIsOneCharacter", With("\xFF", 1) },
        { "CutSequenceIsTwoCharacters", With("\xE2\x82", 2) },
        { "OverlongFormIsThreeCharacters", With("\xE0\x80\x80", 3) },
        { "SurrogateIsThreeCharacters", With("\xED\xA0\x80", 3) },
        { "BeyondUnicodeIsFourCharacters", With("\xF4\x90\x80\x80", 4) },
        { "OverlongSlashIsTwoCharacters", With("\xC0\xAF", 2) },
        { "MixedBrokenSequences", With("\xE1\x80\xE2\xF0\x91\x92\xF1\xBF\x41", 9) },
    };
}

inline std::vector<LineCase> RejectedLines()
{
    using namespace line_cases;
    return {
        { "OneShort", TelemetryLine().substr(0, 91) },
        { "OneLong", TelemetryLine() + "0" },
        { "TrailingTab", TelemetryLine() + "\t" },
        { "TabInside", "BJ1S\t" + TelemetryLine().substr(4) },
        { "WrongStart", "BJ2S" + TelemetryLine().substr(4) },
        { "SlashedZeroCountedOnce", With("\xC3\x98", 2) },
        { "FourByteCharacterCountedOnce", With("\xF0\x9F\x93\xA1", 2) },
        { "CutSequenceIsNotOneCharacter", With("\xE2\x82", 1) },
        { "OverlongFormIsNotOneCharacter", With("\xE0\x80\x80", 1) },
        { "SurrogateIsNotOneCharacter", With("\xED\xA0\x80", 1) },
        { "BeyondUnicodeIsNotOneCharacter", With("\xF4\x90\x80\x80", 1) },
        { "OverlongSlashIsNotOneCharacter", With("\xC0\xAF", 1) },
    };
}
