/*
 * Formats decoded telemetry frames as CSV rows or JSON Lines objects. The constructor and
 * SetSource build the fixed text around each value once, and WriteRecord then only joins those
 * pieces with the line number, the frame number and each value's text. Value texts come from
 * NumberTextCache, a fixed table indexed by a hash of the double's bits, in which a colliding
 * value simply replaces the older one.
 */
#include "cli/record_writer.h"

#include "decoding/channel_table.h"
#include "decoding/numbers.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace cli {
namespace {

void AppendNumber(std::string &out, std::size_t number)
{
    // The 20 digits of the largest 64-bit size_t fit, so to_chars cannot run out of room here.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

// 2^14 = 16384 entries; the index is the top 14 bits of the hashed value bits.
constexpr int kCacheBits = 14;

} // namespace

NumberTextCache::NumberTextCache()
    : m_entries(std::size_t { 1 } << kCacheBits)
{
}

std::string_view NumberTextCache::Text(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Multiplying spreads all 64 bits of the double into the high bits, and the shift of 64 - 14 =
    // 50 keeps the top 14 as the slot index.
    Entry &entry = m_entries[(bits * 0x9E3779B97F4A7C15u) >> (64 - kCacheBits)];
    // A size of 0 marks a slot never filled; a slot holding another value's bits is overwritten
    // with this value's text.
    if (entry.size == 0 || entry.bits != bits) {
        m_uncached = decoding::NumberText(value, '.');
        // A text longer than the 23 bytes of an entry is not cached, and the view then points into
        // m_uncached, which the next call overwrites.
        if (m_uncached.size() > sizeof entry.text)
            return m_uncached;
        entry.bits = bits;
        entry.size = static_cast<std::uint8_t>(m_uncached.size());
        std::memcpy(entry.text, m_uncached.data(), m_uncached.size());
    }
    return { entry.text, entry.size };
}

std::string CsvField(std::string_view field)
{
    // For example, a,b becomes "a,b" and say "hi" becomes "say ""hi""", while plain text comes
    // back unchanged.
    if (field.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string JsonString(std::string_view text)
{
    // The replace handler writes U+FFFD for invalid UTF-8 instead of throwing; indent -1 gives
    // compact output, and ensure_ascii false leaves other characters as UTF-8.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RecordWriter::RecordWriter(OutputFormat format)
    : m_format(format)
{
    for (const decoding::Channel &channel : decoding::kChannels) {
        // Prefixes are stored by channel.index, so WriteRecord's i-th value gets the prefix of the
        // channel with index i: "," for CSV, and ,"caption": for JSON.
        std::string &start = m_valueStart[static_cast<std::size_t>(channel.index)];
        start.assign(1, ',');
        if (m_format == OutputFormat::Json)
            start.append(JsonString(channel.caption)).append(":");
    }
    // The pieces join into rows such as src,12,7,... in CSV, or
    // {"source":"src","line":12,"frame":7,...} in JSON.
    m_lineEnd = m_format == OutputFormat::Csv ? "," : ",\"frame\":";
    SetSource("-");
}

void RecordWriter::WriteHeader(std::string &out) const
{
    if (m_format != OutputFormat::Csv)
        return;
    // The columns follow the order in which WriteRecord writes its fields.
    out.append("source,line,frame");
    for (const decoding::Channel &channel : decoding::kChannels)
        out.append(",").append(CsvField(channel.caption));
    out.push_back('\n');
}

void RecordWriter::SetSource(std::string_view source)
{
    // A CSV source such as a,b.txt becomes "a,b.txt", so a comma in a file name does not shift the
    // columns.
    if (m_format == OutputFormat::Csv)
        m_recordStart = CsvField(source).append(",");
    else
        m_recordStart = std::string("{\"source\":").append(JsonString(source)).append(",\"line\":");
}

void RecordWriter::WriteRecord(std::size_t lineNumber, std::size_t frameNumber,
    const decoding::TelemetryFrame &frame, std::string &out)
{
    out.append(m_recordStart);
    AppendNumber(out, lineNumber);
    out.append(m_lineEnd);
    AppendNumber(out, frameNumber);
    // NumberText's decimal form of a finite value is also a valid JSON number, so the JSON values
    // print exactly as the CSV ones and as the window shows them. Three-character fields never
    // read as infinity; JSON would have no number for it.
    for (std::size_t i = 0; i < frame.value.size(); ++i) {
        const double value = frame.value[i];
        out.append(m_valueStart[i]);
        // JSON has no literal for NaN or infinity, so such values are written as null.
        if (m_format == OutputFormat::Json && !std::isfinite(value))
            out.append("null");
        else
            out.append(m_numbers.Text(value));
    }
    out.append(m_format == OutputFormat::Csv ? "\n" : "}\n");
}

} // namespace cli
