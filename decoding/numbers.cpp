#include "decoding/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace decoding {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Walks a text while skipping the blanks that the readers ignore.
class Cursor
{
public:
    explicit Cursor(std::string_view text)
        : m_text(text)
    {
        SkipBlanks();
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
    void Next()
    {
        ++m_pos;
        SkipBlanks();
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
    }
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Digits after "&H" or "&O". Short texts are 16-bit and longer ones 32-bit two's complement
// numbers; beyond 32 bits the plain value is returned, which no 32-bit caller accepts.
double ReadRadixDigits(Cursor &cursor, int radix)
{
    const int digits16 = radix == 16 ? 4 : 6;
    const int digits32 = radix == 16 ? 8 : 11;
    double value = 0;
    int count = 0;
    for (;; cursor.Next()) {
        const int digit = HexDigit(cursor.Peek());
        if (digit < 0 || digit >= radix)
            break;
        value = value * radix + digit;
        ++count;
    }
    if (count <= digits16 && value <= 0xFFFF)
        return value >= 0x8000 ? value - 0x10000 : value;
    if (count <= digits32 && value <= 0xFFFFFFFFu)
        return value >= 0x80000000u ? value - 4294967296.0 : value;
    return value;
}

// The power of ten of the first significant digit of "number" (digits with an optional "." and
// an optional exponent "e", "e+" or "e-" with digits), not zero. Far beyond the double range
// only its sign matters, so the exponent is cut at a billion.
long long DecimalPower(std::string_view number)
{
    const std::size_t e = std::min(number.find('e'), number.size());
    const std::string_view mantissa = number.substr(0, e);
    const auto point = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
    const auto first = static_cast<long long>(mantissa.find_first_of("123456789"));
    long long power = first < point ? point - first - 1 : point - first;
    if (e < number.size()) {
        std::string_view exponent = number.substr(e + 1);
        const bool negative = exponent.starts_with('-');
        if (exponent.starts_with('-') || exponent.starts_with('+'))
            exponent.remove_prefix(1);
        long long value = 0;
        for (const char c : exponent)
            value = std::min(value * 10 + (c - '0'), 1'000'000'000LL);
        power += negative ? -value : value;
    }
    return power;
}

double ReadDecimalNumber(Cursor &cursor)
{
    // Gather the readable pattern without blanks, then let from_chars do the exact rounding.
    std::string number;
    bool negative = false;
    if (cursor.Peek() == '+' || cursor.Peek() == '-') {
        negative = cursor.Peek() == '-';
        cursor.Next();
    }
    auto takeDigits = [&] {
        std::size_t count = 0;
        for (; cursor.Peek() >= '0' && cursor.Peek() <= '9'; cursor.Next(), ++count)
            number.push_back(cursor.Peek());
        return count;
    };
    std::size_t mantissaDigits = takeDigits();
    if (cursor.Peek() == '.') {
        number.push_back('.');
        cursor.Next();
        mantissaDigits += takeDigits();
    }
    if (mantissaDigits == 0)
        return 0;
    const char e = cursor.Peek();
    if (e == 'E' || e == 'e' || e == 'D' || e == 'd') {
        std::string exponent = "e";
        cursor.Next();
        if (cursor.Peek() == '+' || cursor.Peek() == '-') {
            exponent.push_back(cursor.Peek());
            cursor.Next();
        }
        const std::size_t before = number.size();
        takeDigits();
        if (number.size() > before)
            number.insert(before, exponent);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero; no field can be that long.
        value = DecimalPower(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    (void)end;
    return negative ? -value : value;
}

} // namespace

std::string CutToDigits(std::string_view text)
{
    std::string result(text);
    for (char &c : result)
        c = CutToDigit(c);
    return result;
}

double ReadDecimal(std::string_view text)
{
    // Nearly every field is plain digits once its cut letters are replaced: read those at once.
    if (!text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int32_t value = 0;
        for (const char c : text)
            value = value * 10 + (c - '0');
        return value;
    }
    Cursor cursor(text);
    if (cursor.Peek() == '&') {
        cursor.Next();
        const char kind = cursor.Peek();
        if (kind == 'H' || kind == 'h') {
            cursor.Next();
            return ReadRadixDigits(cursor, 16);
        }
        if (kind == 'O' || kind == 'o') {
            cursor.Next();
            return ReadRadixDigits(cursor, 8);
        }
        return 0;
    }
    return ReadDecimalNumber(cursor);
}

std::int32_t ReadHex(std::string_view text)
{
    // Up to three plain hexadecimal digits, as the decoder passes them: no sign to apply.
    if (!text.empty() && text.size() <= 3
        && std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; })) {
        std::int32_t value = 0;
        for (const char c : text)
            value = value * 16 + HexDigit(c);
        return value;
    }
    auto prefixIs = [&](char first, char second) {
        return text.size() >= 2 && text[0] == first
            && (text[1] == second || text[1] == second - 'A' + 'a');
    };
    double value;
    if (prefixIs('0', 'X'))
        value = ReadDecimal("&H" + std::string(text.substr(2)));
    else if (prefixIs('&', 'H'))
        value = ReadDecimal(text);
    else
        value = ReadDecimal("&H" + std::string(text));
    value = std::nearbyint(value); // the default rounding mode: halves to even
    if (!(value >= std::numeric_limits<std::int32_t>::min()
            && value <= std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(value);
}

std::string NumberText(double number, char decimalSeparator)
{
    if (number == 0)
        return "0";
    char buffer[40];
    const auto result
        = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // Near the largest double the rounding to 15 digits lies beyond the double range, so the
    // text would read back as infinity: those few values are written rounded toward zero.
    if (std::fabs(number) > 1e308 && std::isfinite(number)) {
        double back = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), back).ec
            == std::errc::result_out_of_range)
            --text[text.find('e') - 1];
    }
    for (char &c : text) {
        if (c == '.')
            c = decimalSeparator;
        else if (c == 'e')
            c = 'E';
    }
    return text;
}

} // namespace decoding
