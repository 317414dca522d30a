#include "cli/line_splitter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace cli {
namespace {

using decoding::LineVerdict;

using decoding::kKeptCharacters;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where an unfinished line in "text" may be cut so that the pieces normalize exactly as the
// whole would: before a byte that is not a UTF-8 continuation byte (so no character is split),
// and never between a CR and the LF that may follow it.
std::size_t SafeCut(std::string_view text)
{
    std::size_t cut = text.size();
    if (cut > 0 && text[cut - 1] == '\r')
        --cut;
    // A character is at most 4 bytes: a lead byte further back cannot reach past the cut.
    for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
        const char c = text[cut - back];
        if (IsContinuationByte(c))
            continue;
        if (static_cast<unsigned char>(c) >= 0xC0)
            cut -= back;
        break;
    }
    return cut;
}

// A line too long for the buffer, gathered piece by piece: the first kKeptCharacters normalized
// characters and the count of all of them.
class LongLine
{
public:
    bool Active() const { return m_active; }

    void Append(std::string_view piece)
    {
        std::size_t length = 0;
        decoding::NormalizeLine(piece, m_piece, length);
        const std::size_t room = kKeptCharacters - std::min(kKeptCharacters, m_normalized.size());
        m_normalized.append(m_piece, 0, std::min(room, m_piece.size()));
        m_length += length;
        m_active = true;
    }

    // Ends the line; "normalized" and "length" receive what NormalizeLine gives for the whole.
    LineVerdict Finish(std::string &normalized, std::size_t &length)
    {
        LineVerdict verdict = LineVerdict::WrongLength;
        if (m_length <= kKeptCharacters) {
            // Everything was kept, and normalizing a normalized text changes nothing.
            verdict = decoding::NormalizeLine(m_normalized, normalized, length);
        } else {
            normalized = m_normalized;
            length = m_length;
        }
        m_normalized.clear();
        m_length = 0;
        m_active = false;
        return verdict;
    }

private:
    std::string m_normalized;
    std::string m_piece;
    std::size_t m_length = 0;
    bool m_active = false;
};

} // namespace

void SplitLines(const ReadChunk &read, const LineHandler &onLine, std::size_t bufferSize)
{
    // Room for a piece besides the bytes SafeCut may hold back.
    std::vector<char> buffer(std::max<std::size_t>(bufferSize, 8));
    std::string normalized;
    normalized.reserve(kKeptCharacters);
    LongLine longLine;
    std::size_t lineNumber = 0;

    auto finishLine = [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t length = 0;
        LineVerdict verdict;
        std::string_view text;
        if (longLine.Active()) {
            longLine.Append(line);
            verdict = longLine.Finish(normalized, length);
        } else {
            verdict = decoding::NormalizeLine(line, normalized, length);
            text = line;
        }
        onLine({ ++lineNumber, verdict, normalized, length, text });
    };

    std::size_t held = 0; // bytes of an unfinished line at the start of the buffer
    for (;;) {
        const std::size_t got = read(buffer.data() + held, buffer.size() - held);
        if (got == 0)
            break;
        const char *data = buffer.data();
        const std::size_t end = held + got;
        std::size_t start = 0;
        // The held bytes hold no LF: scanning starts after them.
        for (std::size_t scan = held; scan < end;) {
            const void *found = std::memchr(data + scan, '\n', end - scan);
            if (!found)
                break;
            const auto lf = static_cast<std::size_t>(static_cast<const char *>(found) - data);
            finishLine({ data + start, lf - start });
            start = scan = lf + 1;
        }
        if (start == 0 && end == buffer.size()) {
            const std::size_t cut = SafeCut({ data, end });
            longLine.Append({ data, cut });
            start = cut;
        }
        held = end - start;
        std::memmove(buffer.data(), data + start, held);
    }
    if (held > 0 || longLine.Active())
        finishLine({ buffer.data(), held });
}

} // namespace cli
