#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The four text/number procedures shared by the whole program. They hold no state.
namespace decoding {

// Turns the cut-number letters of Morse copy back into digits: T0 R1 U2 V3 I5 K7 M8 N9.
// Case-sensitive; every other character, A to F included, passes through unchanged.
std::string CutToDigits(std::string_view text);

// One character of CutToDigits, from a table: the decoder looks up every field character.
inline constexpr auto kCutDigits = [] {
    std::array<char, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    constexpr std::string_view kLetters = "TRUVIKMN";
    constexpr std::string_view kDigits = "01235789";
    for (std::size_t i = 0; i < kLetters.size(); ++i)
        table[static_cast<unsigned char>(kLetters[i])] = kDigits[i];
    return table;
}();
constexpr char CutToDigit(char c)
{
    return kCutDigits[static_cast<unsigned char>(c)];
}

// Reads "text" as a number the lenient way the beacon fields need: blanks, tabs and line feeds
// are ignored, "&H" and "&O" introduce hexadecimal and octal, otherwise an optional sign, digits,
// an optional "." fraction and an optional exponent with E or D. Reading stops at the first
// character that does not fit; nothing readable gives 0.
double ReadDecimal(std::string_view text);

// Reads "text" as a hexadecimal number, with or without a "0X" or "&H" prefix. Texts of up to
// four digits are 16-bit two's complement ("FFFF" is -1). Never fails: an unreadable or
// out-of-range text gives 0.
std::int32_t ReadHex(std::string_view text);

// Writes "number" in general decimal form: at most 15 significant digits, no trailing zeros,
// no separator for whole numbers, "decimalSeparator" between the whole and the fraction.
// Negative zero is written "0".
std::string NumberText(double number, char decimalSeparator = '.');

} // namespace decoding
