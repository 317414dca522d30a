// The number readers and writer on any text, and NumberText on any double (the first eight
// bytes). Properties: CutToDigits replaces exactly the cut letters; blanks do not change a
// reading; ReadDecimal agrees with strtod on plain decimal texts and ReadHex with integer
// arithmetic on plain hexadecimal texts; NumberText reads back within 15 significant digits.

#include "decoding/numbers.h"
#include "fuzz/fuzz_check.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kCutLetters = "TRUVIKMN";
constexpr std::string_view kCutDigits = "01235789";

bool SameReading(double a, double b)
{
    return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "text" with one of the three ignored blanks put before every "step"-th character from
// "first" on.
std::string WithBlanks(std::string_view text, std::size_t first, std::size_t step)
{
    static constexpr char kBlanks[] = { ' ', '\t', '\n' };
    std::string blanked;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i >= first && (i - first) % step == 0)
            blanked.push_back(kBlanks[i % 3]);
        if (i < text.size())
            blanked.push_back(text[i]);
    }
    return blanked;
}

void CheckCutToDigits(std::string_view text)
{
    const std::string cut = decoding::CutToDigits(text);
    Require(cut.size() == text.size(), "CutToDigits keeps the length");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t letter = kCutLetters.find(text[i]);
        const char expected = letter == std::string_view::npos ? text[i] : kCutDigits[letter];
        Require(cut[i] == expected, "CutToDigits replaces the cut letters and nothing else");
    }
    Require(decoding::CutToDigits(cut) == cut, "CutToDigits of its own result changes nothing");
}

// A whole text of sign, digits, fraction and exponent (E or D), as strtod reads it.
bool IsPlainDecimal(std::string_view text)
{
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && std::strchr("EeDd", text[i])) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

void CheckReadDecimal(std::string_view text)
{
    const double value = decoding::ReadDecimal(text);
    Require(!std::isnan(value), "ReadDecimal never gives NaN");
    Require(SameReading(decoding::ReadDecimal(WithBlanks(text, 0, 1)), value),
        "ReadDecimal ignores blanks between all characters");
    Require(SameReading(decoding::ReadDecimal(WithBlanks(text, 1, 1 + text.size() % 4)), value),
        "ReadDecimal ignores blanks between some characters");

    if (IsPlainDecimal(text)) {
        std::string c(text);
        for (char &ch : c) {
            if (ch == 'D' || ch == 'd')
                ch = 'E';
        }
        Require(SameReading(value, std::strtod(c.c_str(), nullptr)),
            "ReadDecimal reads a plain decimal text as strtod does");
    }
}

// The value of a plain hexadecimal text with an optional "0X" or "&H": up to four digits as a
// 16-bit, up to eight as a 32-bit two's complement number, more digits as a plain value when
// it fits 32 bits signed, else 0.
bool ReferenceHex(std::string_view text, std::int32_t &expected)
{
    if (text.size() >= 2
        && ((text[0] == '0' && (text[1] == 'X' || text[1] == 'x'))
            || (text[0] == '&' && (text[1] == 'H' || text[1] == 'h'))))
        text.remove_prefix(2);
    std::uint64_t value = 0;
    std::size_t significant = 0;
    for (const char c : text) {
        const int digit = HexValue(c);
        if (digit < 0)
            return false;
        if (significant > 0 || digit > 0)
            ++significant;
        if (significant <= 9)
            value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    if (text.size() <= 4)
        expected = static_cast<std::int16_t>(value);
    else if (text.size() <= 8)
        expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    else
        expected = significant <= 8 && value <= 0x7FFFFFFF ? static_cast<std::int32_t>(value) : 0;
    return true;
}

void CheckReadHex(std::string_view text)
{
    const std::int32_t value = decoding::ReadHex(text);
    // The prefix is looked for in the first two characters as written: blanks go after them.
    Require(decoding::ReadHex(WithBlanks(text, 2, 1)) == value,
        "ReadHex ignores blanks after the first two characters");
    std::int32_t expected = 0;
    if (ReferenceHex(text, expected))
        Require(value == expected, "ReadHex reads a plain hexadecimal text exactly");
}

void CheckNumberText(double number)
{
    const std::string text = decoding::NumberText(number, '.');
    std::string comma = text;
    for (char &c : comma) {
        if (c == '.')
            c = ',';
    }
    Require(decoding::NumberText(number, ',') == comma, "the separator is the only difference");
    if (!std::isfinite(number))
        return;

    const std::size_t exponent = text.find('E');
    const std::string_view mantissa = std::string_view(text).substr(0, exponent);
    std::size_t significant = 0;
    bool leading = true;
    for (const char c : mantissa) {
        if (IsDigit(c) && !(leading && c == '0')) {
            leading = false;
            ++significant;
        }
    }
    Require(significant <= 15, "NumberText writes at most 15 significant digits");
    if (mantissa.find('.') != std::string_view::npos)
        Require(mantissa.back() != '0' && mantissa.back() != '.',
            "NumberText writes no trailing zeros");

    const double back = decoding::ReadDecimal(text);
    // Half a unit in the 15th digit, and the rounding of the reading itself.
    const double allowed = std::fabs(number) * 5.2e-15 + std::numeric_limits<double>::denorm_min();
    Require(std::fabs(back - number) <= allowed,
        "NumberText reads back to the value within 15 significant digits");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    CheckCutToDigits(text);
    CheckReadDecimal(text);
    CheckReadHex(text);
    CheckReadHex(decoding::CutToDigits(text));
    if (size >= sizeof(double)) {
        double number;
        std::memcpy(&number, data, sizeof number);
        CheckNumberText(number);
    }
    // Decoded values: a field of up to three characters through a channel's arithmetic.
    const double field = decoding::ReadDecimal(text.substr(0, 3));
    CheckNumberText(((field + 0.5) * 1.3) / 100);
    return 0;
}
