#pragma once

#include "decoding/frame_decoder.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Cuts a byte stream into lines and normalizes each one as the window does, in bounded memory.
// The stream is read in blocks of whole lines, so that blocks can be decoded apart (on worker
// threads) and their rows put back in order.
namespace cli {

// Read size of the command-line decoder: large enough that per-read costs vanish.
inline constexpr std::size_t kChunkSize = std::size_t { 1 } << 20;

struct NormalizedLine
{
    std::size_t number; // from 1 within its source
    decoding::LineVerdict verdict;
    std::string_view normalized; // at most the first 93 characters; valid during the call only
    std::size_t length; // characters without spaces, the whole line counted
    std::string_view text; // the line as written, when it fit in the buffer; else empty
};

// Fills "buffer" with up to "size" bytes; returns how many, 0 at the end of the input (or after
// an error, which the reader keeps track of itself).
using ReadChunk = std::function<std::size_t(char *buffer, std::size_t size)>;
using LineHandler = std::function<void(const NormalizedLine &line)>;

// A part of the input that can be decoded by itself: whole lines, or one line too long to hold,
// already normalized piece by piece.
struct LineBlock
{
    std::vector<char> storage; // kept from block to block, so its memory is reused
    std::size_t size = 0; // bytes of whole lines at the start of "storage"; the last line ends
                          // in LF, except at the end of the input
    std::size_t firstLine = 1; // number of its first line within the source
    bool longLine = false; // the block is one line too long to hold: the fields below
    decoding::LineVerdict verdict = decoding::LineVerdict::Empty;
    std::string normalized;
    std::size_t length = 0;
    bool live = false; // the read that ended the block was short: more may be slow to come

    std::string_view Text() const { return { storage.data(), size }; }
};

// Reads a stream block by block. Lines end at LF; a CR right before the LF (or before the end of
// the input) is dropped, so LF and CR LF text give the same lines. An empty input has no lines,
// and a final LF does not start another one.
class BlockReader
{
public:
    // Blocks hold up to "blockSize" bytes; a longer line is normalized piece by piece, so memory
    // does not grow with it.
    explicit BlockReader(ReadChunk read, std::size_t blockSize = kChunkSize);
    ~BlockReader();

    // Fills "block" with the next part of the input; false at its end.
    bool Next(LineBlock &block);

private:
    class LongLine;
    ReadChunk m_read;
    std::size_t m_blockSize;
    std::string m_carry; // the start of an unfinished line, for the next block
    std::unique_ptr<LongLine> m_longLine;
    std::size_t m_nextLine = 1;
    bool m_ended = false;
};

// Calls "onLine" for every line of "block", in order; "normalized" is working space.
template <typename Handler>
void ForEachLine(const LineBlock &block, std::string &normalized, Handler &&onLine)
{
    if (block.longLine) {
        onLine(NormalizedLine { block.firstLine, block.verdict, block.normalized, block.length, {} });
        return;
    }
    std::size_t number = block.firstLine;
    const char *start = block.storage.data();
    const char *const end = start + block.size;
    while (start < end) {
        const auto *lf = static_cast<const char *>(
            std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
        std::string_view line(start, static_cast<std::size_t>((lf != nullptr ? lf : end) - start));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t length = 0;
        const decoding::LineVerdict verdict = decoding::NormalizeLine(line, normalized, length);
        onLine(NormalizedLine { number++, verdict, normalized, length, line });
        start = lf != nullptr ? lf + 1 : end;
    }
}

// Reads "read" to its end and calls "onLine" for every line, as BlockReader cuts them.
void SplitLines(
    const ReadChunk &read, const LineHandler &onLine, std::size_t bufferSize = kChunkSize);

} // namespace cli
