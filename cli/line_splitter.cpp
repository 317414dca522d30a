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

std::string_view WithoutFinalCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

// A line too long for the buffer, gathered piece by piece: the first kKeptCharacters normalized
// characters and the count of all of them.
class BlockReader::LongLine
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

    // Ends the line with its last piece "piece"; "block" receives what NormalizeLine gives for
    // the whole.
    void Finish(std::string_view piece, LineBlock &block)
    {
        Append(piece);
        block.longLine = true;
        if (m_length <= kKeptCharacters) {
            // Everything was kept, and normalizing a normalized text changes nothing.
            block.verdict = decoding::NormalizeLine(m_normalized, block.normalized, block.length);
        } else {
            block.verdict = LineVerdict::WrongLength;
            block.normalized = m_normalized;
            block.length = m_length;
        }
        m_normalized.clear();
        m_length = 0;
        m_active = false;
    }

private:
    std::string m_normalized;
    std::string m_piece;
    std::size_t m_length = 0;
    bool m_active = false;
};

BlockReader::BlockReader(ReadChunk read, std::size_t blockSize)
    : m_read(std::move(read))
    // Room for a piece besides the bytes SafeCut may hold back.
    , m_blockSize(std::max<std::size_t>(blockSize, 8))
    , m_longLine(std::make_unique<LongLine>())
{
}

BlockReader::~BlockReader() = default;

bool BlockReader::Next(LineBlock &block)
{
    if (m_ended)
        return false;
    if (block.storage.size() != m_blockSize)
        block.storage.resize(m_blockSize);
    char *const data = block.storage.data();
    std::memcpy(data, m_carry.data(), m_carry.size());
    std::size_t held = m_carry.size();
    m_carry.clear();
    block.longLine = false;
    block.live = false;
    block.firstLine = m_nextLine;
    // What followed a long line may hold whole lines: they make a block of their own.
    if (const void *last = ::memrchr(data, '\n', held)) {
        const auto size = static_cast<std::size_t>(static_cast<const char *>(last) - data) + 1;
        block.size = size;
        m_nextLine += static_cast<std::size_t>(std::count(data, data + size, '\n'));
        m_carry.assign(data + size, held - size);
        return true;
    }
    // From here on the held bytes are the start of an unfinished line: they hold no LF.

    // Ends the block with the long line whose last piece is "piece".
    auto finishLongLine = [&](std::string_view piece) {
        m_longLine->Finish(WithoutFinalCr(piece), block);
        block.size = 0;
        ++m_nextLine;
        return true;
    };

    for (;;) {
        const std::size_t got = m_read(data + held, m_blockSize - held);
        if (got == 0) {
            m_ended = true;
            if (m_longLine->Active())
                return finishLongLine({ data, held });
            if (held == 0)
                return false;
            block.size = held; // a last line without LF
            ++m_nextLine;
            return true;
        }
        block.live = got < m_blockSize - held;
        const std::size_t end = held + got;
        const void *last = ::memrchr(data + held, '\n', got);
        if (last != nullptr) {
            if (m_longLine->Active()) {
                const auto *first = static_cast<const char *>(std::memchr(data + held, '\n', got));
                const auto lf = static_cast<std::size_t>(first - data);
                m_carry.assign(data + lf + 1, end - lf - 1);
                return finishLongLine({ data, lf });
            }
            const auto size = static_cast<std::size_t>(static_cast<const char *>(last) - data) + 1;
            block.size = size;
            m_nextLine += static_cast<std::size_t>(std::count(data, data + size, '\n'));
            m_carry.assign(data + size, end - size);
            return true;
        }
        if (end == m_blockSize) {
            const std::size_t cut = SafeCut({ data, end });
            m_longLine->Append({ data, cut });
            std::memmove(data, data + cut, end - cut);
            held = end - cut;
        } else {
            held = end; // the line goes on in the next read
        }
    }
}

void SplitLines(const ReadChunk &read, const LineHandler &onLine, std::size_t bufferSize)
{
    BlockReader reader(read, bufferSize);
    LineBlock block;
    std::string normalized;
    normalized.reserve(kKeptCharacters);
    while (reader.Next(block))
        ForEachLine(block, normalized, onLine);
}

} // namespace cli
