#include "decoding/frame_decoder.h"

#include "decoding/line_report.h"
#include "decoding/numbers.h"

#include <algorithm>

namespace decoding {
namespace {

double ReadField(const Channel &channel, std::string_view normalized)
{
    // Fields are at most three characters: no string to allocate or copy.
    char field[8];
    const std::size_t length = static_cast<std::size_t>(channel.length);
    for (std::size_t i = 0; i < length; ++i)
        field[i] = CutToDigit(normalized[static_cast<std::size_t>(channel.first - 1) + i]);
    const std::string_view text(field, length);
    if (channel.reader == Reader::Decimal)
        return ((ReadDecimal(text) + channel.add) * channel.multiply) / channel.divide;
    return static_cast<double>(ReadHex(text) & channel.mask) / channel.divide;
}

} // namespace

std::size_t CharacterBytes(std::string_view text)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t size = lead < 0x80    ? 1
        : lead >= 0xF0 && lead < 0xF5 ? 4
        : lead >= 0xE0                ? 3
        : lead >= 0xC2                ? 2
                                      : 1;
    if (size > text.size())
        return 1;
    for (std::size_t i = 1; i < size; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 1;
    }
    return size;
}

LineVerdict NormalizeLine(std::string_view line, std::string &normalized, std::size_t &length)
{
    constexpr std::size_t kKept = kLineLength + 1;
    // Lines are read 16 bytes at a time while they hold only ASCII: no branch per byte. The
    // array has room for a whole chunk beyond what is kept, so a chunk needs no check per byte.
    constexpr std::size_t kChunk = 16;
    char kept[kKept + kChunk];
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
            if (count <= kKept) {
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
        for (const char *stop = next + std::min<std::size_t>(kChunk, static_cast<std::size_t>(end - next));
             next < stop;) {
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
            if (count < kKept)
                kept[count] = character;
            ++count;
            next += bytes;
        }
    }
    length = count;
    normalized.assign(kept, std::min(length, kKept));
    if (length == 0)
        return LineVerdict::Empty;
    if (length != static_cast<std::size_t>(kLineLength))
        return LineVerdict::WrongLength;
    if (!normalized.starts_with(kLinePrefix))
        return LineVerdict::WrongStart;
    return LineVerdict::Accepted;
}

void DecodeLine(std::string_view normalized, TelemetryFrame &frame)
{
    for (const Channel &channel : kChannels)
        frame.value[static_cast<std::size_t>(channel.index)] = DecodeChannel(channel, normalized);
}

double DecodeChannel(const Channel &channel, std::string_view normalized)
{
    double value = ReadField(channel, normalized);
    // Only the letter T at the sign position means negative.
    if (channel.signAt != 0 && normalized[static_cast<std::size_t>(channel.signAt - 1)] == 'T')
        value *= -1;
    return value;
}

std::string RejectionText(const RejectedLine &line)
{
    if (line.verdict == LineVerdict::WrongStart)
        return "does not begin with " + std::string(kLinePrefix);
    return std::to_string(line.length) + (line.length == 1 ? " character, " : " characters, ")
        + std::to_string(kLineLength) + " expected (spaces do not count)";
}

void DecodeText(FrameStore &store, std::string_view text, DecodeNotes *notes)
{
    store.m_frameCount = 0;
    store.m_recordsFound = 0;
    if (notes)
        *notes = {};
    if (text.empty())
        return;
    std::string normalized;
    normalized.reserve(kLineLength + 1);
    std::size_t lineNumber = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++lineNumber;
        std::size_t length = 0;
        const LineVerdict verdict = NormalizeLine(line, normalized, length);
        if (verdict == LineVerdict::Accepted) {
            ++store.m_recordsFound;
            // The store holds 100 frames; further records are counted but not kept.
            if (store.m_frameCount < kFrameCapacity) {
                ++store.m_frameCount;
                DecodeLine(
                    normalized, store.m_frames[static_cast<std::size_t>(store.m_frameCount - 1)]);
            }
            if (notes && !FindUnreadableFields(normalized).empty())
                notes->unreadable.push_back(lineNumber);
        } else if (notes && verdict != LineVerdict::Empty) {
            notes->rejected.push_back({ lineNumber, verdict, length });
        }
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
}

} // namespace decoding
