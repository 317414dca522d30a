#include "decoding/line_text.h"

#include <algorithm>

namespace decoding {
namespace {

bool InRange(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

} // namespace

std::size_t CharacterBytes(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return 1;
    // The well-formed sequences: the lead byte sets the length and the range of the second byte,
    // which excludes overlong forms (E0, F0), surrogates (ED) and code points beyond U+10FFFF (F4).
    std::size_t size = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (InRange(lead, 0xC2, 0xDF)) {
        size = 2;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        size = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        size = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    if (text.size() < size || !InRange(static_cast<unsigned char>(text[1]), low, high))
        return 1;
    for (std::size_t i = 2; i < size; ++i) {
        if (!InRange(static_cast<unsigned char>(text[i]), 0x80, 0xBF))
            return 1;
    }
    return size;
}

LineVerdict NormalizeLine(std::string_view line, std::string &normalized, std::size_t &length)
{
    // Lines are read 16 bytes at a time while they hold only ASCII: no branch per byte. The
    // array has room for a whole chunk beyond what is kept, so a chunk needs no check per byte.
    constexpr std::size_t kChunk = 16;
    char kept[kKeptCharacters + kChunk];
    std::size_t count = 0;
    const char *next = line.data();
    const char *const end = next + line.size();
    auto upper = [](unsigned char c) {
        return static_cast<char>(static_cast<unsigned>(c - 'a') < 26u ? c - ('a' - 'A') : c);
    };
    while (next != end) {
        if (static_cast<std::size_t>(end - next) >= kChunk) {
            const std::size_t before = count;
            unsigned high = 0;
            if (count <= kKeptCharacters) {
                for (std::size_t k = 0; k < kChunk; ++k) {
                    const auto c = static_cast<unsigned char>(next[k]);
                    high |= c;
                    kept[count] = upper(c);
                    count += c != ' ';
                }
            } else {
                for (std::size_t k = 0; k < kChunk; ++k) {
                    const auto c = static_cast<unsigned char>(next[k]);
                    high |= c;
                    count += c != ' ';
                }
            }
            if ((high & 0x80) == 0) {
                next += kChunk;
                continue;
            }
            count = before;
        }
        // A chunk with other characters, or the last few bytes: one character at a time.
        const char *const stop
            = next + std::min(kChunk, static_cast<std::size_t>(end - next));
        while (next < stop) {
            const auto c = static_cast<unsigned char>(*next);
            std::size_t bytes = 1;
            char character = upper(c);
            if (c >= 0x80) {
                bytes = CharacterBytes({ next, static_cast<std::size_t>(end - next) });
                character = kForeignCharacter;
            } else if (c == ' ') {
                ++next;
                continue;
            }
            if (count < kKeptCharacters)
                kept[count] = character;
            ++count;
            next += bytes;
        }
    }
    length = count;
    normalized.assign(kept, std::min(length, kKeptCharacters));
    if (length == 0)
        return LineVerdict::Empty;
    if (length != static_cast<std::size_t>(kLineLength))
        return LineVerdict::WrongLength;
    if (!normalized.starts_with(kLinePrefix))
        return LineVerdict::WrongStart;
    return LineVerdict::Accepted;
}

std::string RejectionText(const RejectedLine &line)
{
    if (line.verdict == LineVerdict::WrongStart)
        return "does not begin with " + std::string(kLinePrefix);
    return std::to_string(line.length) + (line.length == 1 ? " character, " : " characters, ")
        + std::to_string(kLineLength) + " expected (spaces do not count)";
}

} // namespace decoding
