#pragma once

#include "decoding/frame_decoder.h"
#include "decoding/record_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// What a row tells beyond the frame, in its last columns: known only for records that came
// dated or from the listener.
struct RecordExtras
{
    std::optional<UtcMillis> timeUtc; // the record's start
    std::string_view heardSource; // the recording the listener heard it in; empty: not heard
    std::optional<std::size_t> uncertain; // characters heard with little certainty
};

class RecordWriter
{
public:
    explicit RecordWriter(OutputFormat format);

    // CSV: "source,line,frame," the 41 captions in channel order, then "time_utc,heard_source,
    // uncertain". JSON Lines: nothing.
    void WriteHeader(std::string &out) const;

    // Names the input the following records come from; "-" stands for standard input.
    void SetSource(std::string_view source);

    // One record: source, "lineNumber" in the source, "frameNumber" over the run, then the
    // 41 values as NumberText writes them with "." as decimal separator, then "extras" (an
    // empty CSV field or a JSON null for what is not known).
    void WriteRecord(std::size_t lineNumber, std::size_t frameNumber,
        const decoding::TelemetryFrame &frame, std::string &out, const RecordExtras &extras = {});

    // The row WriteRecord writes for the frame DecodeLine gives for "normalized" (an accepted
    // line), but without its frame number: returns the offset in "out" where that belongs.
    // Writes from the line's text: a value depends only on the characters of its field, so the
    // texts of fields seen before are looked up rather than read and formatted again.
    // When "timeAt" is given it gets the offset of the time_utc value, which is TimeValue's
    // text or, without a time, EmptyTime's.
    std::size_t WriteLine(std::size_t lineNumber, std::string_view normalized, std::string &out,
        const RecordExtras &extras = {}, std::size_t *timeAt = nullptr);

    // The time_utc value as a row holds it: "2026-12-13T14:03:05.120Z", quoted in JSON.
    std::string TimeValue(UtcMillis time) const;
    // The time_utc value of a row without a time: empty in CSV, null in JSON.
    std::string_view EmptyTime() const;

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
    // The row's end from the time_utc column on, line end included.
    void AppendExtras(const RecordExtras &extras, std::string &out) const;

    OutputFormat m_format;
    std::string m_recordStart; // everything before the line number
    std::string m_lineEnd; // between line and frame number
    std::string m_timeStart; // between the last value and the time_utc value
    std::string m_emptyExtras; // AppendExtras without anything known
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
