// The command-line decoder's line reader on any bytes, through any buffer size and any pattern
// of short reads (both from the first two bytes). Properties: every line comes out as
// NormalizeLine gives it for the whole line in memory; a line's text, when given, is the line
// as written; and on text without CR the reader finds the records DecodeText finds once LF is
// made CR LF.

#include "cli/line_splitter.h"
#include "decoding/frame_decoder.h"
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Line
{
    std::size_t number;
    decoding::LineVerdict verdict;
    std::string normalized;
    std::size_t length;
    bool operator==(const Line &) const = default;
};

// The lines of "text" the plain way: split at LF, one CR before it dropped, each normalized.
std::vector<Line> WholeLines(std::string_view text, std::vector<std::string_view> &raw)
{
    std::vector<Line> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        Line whole { lines.size() + 1, decoding::LineVerdict::Empty, {}, 0 };
        whole.verdict = decoding::NormalizeLine(line, whole.normalized, whole.length);
        lines.push_back(whole);
        raw.push_back(line);
        start = next;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t bufferSize = 8 + data[0] % 120;
    std::uint32_t readPattern = data[1];
    const std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);

    std::vector<std::string_view> raw;
    const std::vector<Line> expected = WholeLines(text, raw);
    std::vector<Line> lines;
    std::size_t offset = 0;
    cli::SplitLines(
        [&](char *buffer, std::size_t room) {
            // Reads of 1 to 16 bytes in a pattern from the input, or as much as there is room.
            readPattern = readPattern * 1103515245u + 12345u;
            const std::size_t want
                = (readPattern >> 16) % 17 == 0 ? room : 1 + (readPattern >> 16) % 16;
            const std::size_t count = std::min({ room, want, text.size() - offset });
            std::memcpy(buffer, text.data() + offset, count);
            offset += count;
            return count;
        },
        [&](const cli::NormalizedLine &line) {
            Require(line.normalized.size() <= static_cast<std::size_t>(decoding::kLineLength) + 1,
                "a normalized line holds at most 93 characters");
            const std::size_t index = lines.size();
            Require(line.text.empty() || (index < raw.size() && line.text == raw[index]),
                "a line's text is the line as written");
            lines.push_back(
                { line.number, line.verdict, std::string(line.normalized), line.length });
        },
        bufferSize);
    Require(lines == expected, "lines read in pieces are the lines of the whole text");

    // Where the two readers meet, the command line and the window agree.
    if (text.find('\r') == std::string_view::npos) {
        std::string crLf;
        for (const char c : text) {
            if (c == '\n')
                crLf += '\r';
            crLf += c;
        }
        decoding::FrameStore store;
        decoding::DecodeText(store, crLf);
        const auto records = std::count_if(lines.begin(), lines.end(),
            [](const Line &line) { return line.verdict == decoding::LineVerdict::Accepted; });
        Require(static_cast<std::size_t>(records) == store.RecordsFound(),
            "vantrel-decode and the window find the same records");
    }
    return 0;
}
