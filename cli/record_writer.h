#pragma once

#include "decoding/frame_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes decoded records as CSV or JSON Lines, appending to a text buffer the caller flushes.
namespace cli {

enum class OutputFormat { Csv, Json };

// "field" as one CSV field: quoted, with quotes doubled, when it holds a comma, a quote, a CR or
// an LF; unchanged otherwise.
std::string CsvField(std::string_view field);

// "text" as a JSON string, quotes included; bytes that are not valid UTF-8 become U+FFFD.
std::string JsonString(std::string_view text);

// NumberText with a memory: the texts of recently written values are kept, because a channel
// takes few distinct values and writing a double is the costliest step of a row.
class NumberTextCache
{
public:
    NumberTextCache();
    // What NumberText("value", '.') gives; valid until the next call.
    std::string_view Text(double value);

private:
    struct Entry
    {
        std::uint64_t bits;
        std::uint8_t size; // 0: empty, NumberText never writes an empty text
        char text[23];
    };
    std::vector<Entry> m_entries;
    std::string m_uncached;
};

class RecordWriter
{
public:
    explicit RecordWriter(OutputFormat format);

    // CSV: "source,line,frame," and the 41 captions in channel order. JSON Lines: nothing.
    void WriteHeader(std::string &out) const;

    // Names the input the following records come from; "-" stands for standard input.
    void SetSource(std::string_view source);

    // One record: source, "lineNumber" in the source, "frameNumber" over the run, then the
    // 41 values as NumberText writes them with "." as decimal separator.
    void WriteRecord(std::size_t lineNumber, std::size_t frameNumber,
        const decoding::TelemetryFrame &frame, std::string &out);

private:
    OutputFormat m_format;
    std::string m_recordStart; // everything before the line number
    std::string m_lineEnd; // between line and frame number
    std::array<std::string, decoding::kChannelCount> m_valueStart; // before each value
    NumberTextCache m_numbers;
};

} // namespace cli
