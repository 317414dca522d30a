#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a listener should know about one pasted line: nothing, why it is not a record, or which
// characters of a record no reader understands. Nothing here changes what is decoded.
namespace decoding {

// Characters "first" to "first + length - 1" of a normalized line: a field, or a sign character.
struct CharacterRange
{
    int first;
    int length;
};

// The fields and sign characters of an accepted normalized line that hold a character no reader
// understands (anything but digits, A to F and the cut-number letters), in line order.
std::vector<CharacterRange> FindUnreadableFields(std::string_view normalized);

// The characters of "range" in "line" once its spaces are removed, as they were written.
std::string CharactersAt(std::string_view line, CharacterRange range);

// "accepted, but characters 21 to 23 could not be read (‹ØRU›)", the characters taken from the
// line as written.
std::string UnreadableText(std::string_view line, const std::vector<CharacterRange> &fields);

enum class LineMark {
    None, // a clean record, or nothing but spaces
    NotRecord,
    Unreadable, // a record, with characters no reader understands
};

struct LineReport
{
    LineMark mark = LineMark::None;
    std::string why;
};

// Examines one line (UTF-8, without its line break) the way the decoder does.
LineReport ExamineLine(std::string_view line);

} // namespace decoding
