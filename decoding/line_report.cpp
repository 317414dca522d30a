#include "decoding/line_report.h"

#include "decoding/channel_table.h"
#include "decoding/line_text.h"
#include "decoding/numbers.h"
#include "decoding/record_time.h"

#include <algorithm>
#include <array>

namespace decoding {
namespace {

bool Understood(char c)
{
    const char digit = CutToDigit(c);
    return (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
}

// Every character from 15 to 77 once: the channels' fields (the check flag's wide field is
// covered by the single characters inside it) and the two sign characters.
std::vector<CharacterRange> ReadRanges()
{
    std::vector<CharacterRange> ranges;
    for (const Channel &channel : kChannels) {
        if (channel.index != kCheckFlagChannel)
            ranges.push_back({ channel.first, channel.length });
        if (channel.signAt != 0)
            ranges.push_back({ channel.signAt, 1 });
    }
    std::sort(ranges.begin(), ranges.end(),
        [](CharacterRange a, CharacterRange b) { return a.first < b.first; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(),
                     [](CharacterRange a, CharacterRange b) { return a.first == b.first; }),
        ranges.end());
    return ranges;
}

} // namespace

std::vector<CharacterRange> FindUnreadableFields(std::string_view normalized)
{
    static const std::vector<CharacterRange> kRanges = ReadRanges();
    std::vector<CharacterRange> unreadable;
    // Nearly every record is clean: one pass over the characters read settles it.
    const std::string_view read
        = normalized.substr(static_cast<std::size_t>(kFirstReadCharacter - 1),
            static_cast<std::size_t>(kLastReadCharacter - kFirstReadCharacter + 1));
    if (std::all_of(read.begin(), read.end(), Understood))
        return unreadable;
    for (const CharacterRange range : kRanges) {
        const std::string_view field = normalized.substr(
            static_cast<std::size_t>(range.first - 1), static_cast<std::size_t>(range.length));
        if (!std::all_of(field.begin(), field.end(), Understood))
            unreadable.push_back(range);
    }
    return unreadable;
}

std::string CharactersAt(std::string_view line, CharacterRange range)
{
    std::string characters;
    int position = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        const std::size_t bytes = CharacterBytes(line.substr(i));
        ++position;
        if (position >= range.first + range.length)
            break;
        if (position >= range.first) {
            std::string character(line.substr(i, bytes));
            if (character.size() == 1 && character[0] >= 'a' && character[0] <= 'z')
                character[0] = static_cast<char>(character[0] - 'a' + 'A');
            characters += character;
        }
        i += bytes;
    }
    return characters;
}

std::string UnreadableText(std::string_view line, const std::vector<CharacterRange> &fields)
{
    std::string where;
    std::string what;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const CharacterRange range = fields[i];
        const char *joint = i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ";
        where += joint;
        what += i == 0 ? "" : ", ";
        if (range.length == 1)
            where += std::to_string(range.first);
        else
            where += std::to_string(range.first) + " to "
                + std::to_string(range.first + range.length - 1);
        what += "\u2039" + CharactersAt(line, range) + "\u203A";
    }
    const bool several = fields.size() > 1 || fields.front().length > 1;
    return "accepted, but character" + std::string(several ? "s " : " ") + where
        + " could not be read (" + what + ")";
}

LineReport ExamineLine(std::string_view line)
{
    if (ReadTimestampLine(line))
        return {};
    std::string normalized;
    std::size_t length = 0;
    const LineVerdict verdict = NormalizeLine(line, normalized, length);
    switch (verdict) {
    case LineVerdict::Empty:
        return {};
    case LineVerdict::WrongLength:
    case LineVerdict::WrongStart:
        return { LineMark::NotRecord, RejectionText({ 0, verdict, length }) };
    case LineVerdict::Accepted:
        break;
    }
    const std::vector<CharacterRange> unreadable = FindUnreadableFields(normalized);
    if (unreadable.empty())
        return {};
    return { LineMark::Unreadable, UnreadableText(line, unreadable) };
}

} // namespace decoding
