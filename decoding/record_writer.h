#pragma once

#include "decoding/frame_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes decoded records as CSV or JSON Lines, appending to a text buffer the caller flushes.
namespace decoding {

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

    // The row WriteRecord writes for the frame DecodeLine gives for "normalized" (an accepted
    // line), but without its frame number: returns the offset in "out" where that belongs.
    // Writes from the line's text: a value depends only on the characters of its field, so the
    // texts of fields seen before are looked up rather than read and formatted again.
    std::size_t WriteLine(std::size_t lineNumber, std::string_view normalized, std::string &out);

private:
    // How WriteLine finds the text of a channel's value.
    enum class FieldWay {
        OneCharacter, // from a table indexed by the character and the sign
        Cached, // from a cache keyed by the characters: a fraction, slow to format
        Digits, // a whole number: plain digits read here, the rest through the decoder
        Read, // read and formatted by the decoder each time
    };
    struct FieldPlace
    {
        FieldWay way;
        std::size_t first;
        std::size_t length;
        std::size_t signAt; // npos: no sign character
        std::size_t table; // first entry of the channel in m_short or m_cached
    };
    struct ShortEntry
    {
        std::uint8_t size; // 0: not filled yet; kTooLong: a text that does not fit
        char text[7];
    };
    struct CachedEntry
    {
        std::uint64_t key;
        std::uint8_t size; // 0: empty
        char text[23];
    };
    static constexpr std::uint8_t kTooLong = 0xFF;
    // Room for any value text: NumberText writes at most 22 characters.
    static constexpr std::size_t kValueRoom = 24;
    // Pieces up to this long are copied in one fixed-size move; the row has room for it.
    static constexpr std::size_t kShortCopy = 32;

    std::string_view ValueText(double value);
    // Writes ValueText("value") at "to", quicker for whole numbers; returns the end.
    char *WriteNumber(double value, char *to);
    // Called 41 times a row: inlined into WriteLine.
    [[gnu::always_inline]] char *WriteValue(
        std::size_t channel, std::string_view normalized, char *to);
    // Digits: the value of a field of plain digits; false for any other field.
    [[gnu::always_inline]] static bool ReadDigits(
        const decoding::Channel &channel, std::string_view field, std::int64_t &value);
    // Writes a whole number below 10^15 as NumberText does; returns the end.
    [[gnu::always_inline]] static char *WriteWhole(std::int64_t value, char *to);
    void UpdateRowRoom();

    OutputFormat m_format;
    std::string m_recordStart; // everything before the line number
    std::string m_lineEnd; // between line and frame number
    std::array<std::string, decoding::kChannelCount> m_valueStart; // before each value
    // The same, each followed by kShortCopy bytes that may be read but are never written.
    std::array<std::string, decoding::kChannelCount> m_paddedStart;
    NumberTextCache m_numbers;

    std::array<FieldPlace, decoding::kChannelCount> m_places {};
    std::vector<ShortEntry> m_short;
    std::vector<CachedEntry> m_cached;
    std::size_t m_rowRoom = 0; // the longest row WriteLine can write
};

} // namespace decoding
