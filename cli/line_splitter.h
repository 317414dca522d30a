#pragma once

#include "decoding/frame_decoder.h"

#include <cstddef>
#include <functional>
#include <string_view>

// Cuts a byte stream into lines and normalizes each one as the window does, in bounded memory.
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

// Reads "read" to its end and calls "onLine" for every line. Lines end at LF; a CR right before
// the LF (or before the end of the input) is dropped, so LF and CR LF text give the same lines.
// An empty input has no lines, and a final LF does not start another one. A line longer than
// "bufferSize" bytes is normalized piece by piece, so memory does not grow with it.
void SplitLines(
    const ReadChunk &read, const LineHandler &onLine, std::size_t bufferSize = kChunkSize);

} // namespace cli
