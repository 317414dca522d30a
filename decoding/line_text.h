#pragma once

#include "decoding/channel_table.h"

#include <cstddef>
#include <string>
#include <string_view>

// The rules for the text of one pasted line: what a character is, how a line is normalized, and
// whether it is a record. The decoder, the line report and the command-line decoder share them.
namespace decoding {

// Stands for a character outside ASCII in a normalized line: it counts as one character and no
// reader understands it.
inline constexpr char kForeignCharacter = '\x80';

// A normalized line is kept up to one character beyond a record's length: enough to tell a record
// from a longer line, so that a huge line costs no memory.
inline constexpr std::size_t kKeptCharacters = static_cast<std::size_t>(kLineLength) + 1;

enum class LineVerdict {
    Empty, // nothing but spaces
    Accepted,
    WrongLength,
    WrongStart,
};

// Length in bytes of the character that "text" (not empty) starts with: a well-formed UTF-8
// sequence (no overlong form, no surrogate, nothing beyond U+10FFFF) is one character; any other
// byte is a character of its own, as the window's text decoder replaces each one by U+FFFD.
std::size_t CharacterBytes(std::string_view text);

// Normalizes one line: ASCII letters upper-cased, every space removed, every other character
// (tab, non-ASCII, a stray byte of broken UTF-8) kept as one character. "normalized" receives the
// result, cut after kKeptCharacters; "length" the full count.
LineVerdict NormalizeLine(std::string_view line, std::string &normalized, std::size_t &length);

// A non-empty line that was not accepted, and why.
struct RejectedLine
{
    std::size_t lineNumber; // from 1
    LineVerdict verdict; // WrongLength or WrongStart
    std::size_t length; // characters without spaces
};

// "91 characters, 92 expected (spaces do not count)" or "does not begin with BJ1S".
std::string RejectionText(const RejectedLine &line);

} // namespace decoding
