#include "decoding/record_writer.h"

#include "decoding/channel_table.h"
#include "decoding/numbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace decoding {
namespace {

void AppendNumber(std::string &out, std::size_t number)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

constexpr int kCacheBits = 14;

// Per cached channel: a channel takes few distinct values in a log.
constexpr int kCachedBits = 10;
constexpr std::size_t kCachedSlots = std::size_t { 1 } << kCachedBits;
// One character and the sign.
constexpr std::size_t kShortSlots = 512;

char *Copy(char *to, std::string_view text)
{
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// Copy of the first "size" bytes of "padded", which holds at least "kRoom" bytes, into a row
// with at least "kRoom" bytes of room at "to": a copy of fixed size is quicker.
template <std::size_t kRoom> char *CopyPadded(char *to, const std::string &padded, std::size_t size)
{
    if (size > kRoom)
        return Copy(to, { padded.data(), size });
    std::memcpy(to, padded.data(), kRoom);
    return to + size;
}

} // namespace

NumberTextCache::NumberTextCache()
    : m_entries(std::size_t { 1 } << kCacheBits)
{
}

std::string_view NumberTextCache::Text(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Entry &entry = m_entries[(bits * 0x9E3779B97F4A7C15u) >> (64 - kCacheBits)];
    if (entry.size == 0 || entry.bits != bits) {
        m_uncached = decoding::NumberText(value, '.');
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
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RecordWriter::RecordWriter(OutputFormat format)
    : m_format(format)
{
    for (const decoding::Channel &channel : decoding::kChannels) {
        std::string &start = m_valueStart[static_cast<std::size_t>(channel.index)];
        start.assign(1, ',');
        if (m_format == OutputFormat::Json)
            start.append(JsonString(channel.caption)).append(":");
        m_paddedStart[static_cast<std::size_t>(channel.index)]
            = start + std::string(kShortCopy, '\0');
    }
    m_lineEnd = m_format == OutputFormat::Csv ? "," : ",\"frame\":";
    m_timeStart = m_format == OutputFormat::Csv ? "," : ",\"time_utc\":";
    AppendExtras({}, m_emptyExtras);
    SetSource("-");
    for (const decoding::Channel &channel : decoding::kChannels) {
        FieldPlace &place = m_places[static_cast<std::size_t>(channel.index)];
        place.first = static_cast<std::size_t>(channel.first - 1);
        place.length = static_cast<std::size_t>(channel.length);
        place.signAt = channel.signAt != 0 ? static_cast<std::size_t>(channel.signAt - 1)
                                           : std::string_view::npos;
        // Whole values are written about as fast as they are looked up, from a cache that
        // random fields would push out of the processor's own; fractions take longer to write.
        const bool whole = channel.reader == decoding::Reader::Hex
            ? channel.divide == 1
            : channel.divide == 1 && channel.add == std::trunc(channel.add)
                && channel.multiply == std::trunc(channel.multiply);
        if (place.length == 1) {
            place.way = FieldWay::OneCharacter;
            place.table = m_short.size();
            m_short.resize(m_short.size() + kShortSlots);
        } else if (!whole && place.length <= 7) { // 7 characters and the sign fit in a key
            place.way = FieldWay::Cached;
            place.table = m_cached.size();
            m_cached.resize(m_cached.size() + kCachedSlots);
        } else if (whole && place.length <= 3 && std::fabs(channel.add) < 1e6
            && std::fabs(channel.multiply) < 1e6) {
            // Three digits with such an offset and factor stay far inside what a double holds
            // exactly: integer arithmetic gives the same value.
            place.way = FieldWay::Digits;
        } else {
            place.way = FieldWay::Read;
        }
    }
    UpdateRowRoom();
}

void RecordWriter::UpdateRowRoom()
{
    m_rowRoom = m_recordStart.size() + 24 + m_lineEnd.size() + m_emptyExtras.size() + kShortCopy;
    for (const std::string &start : m_valueStart)
        m_rowRoom += start.size() + kValueRoom;
}

void RecordWriter::WriteHeader(std::string &out) const
{
    if (m_format != OutputFormat::Csv)
        return;
    out.append("source,line,frame");
    for (const decoding::Channel &channel : decoding::kChannels)
        out.append(",").append(CsvField(channel.caption));
    out.append(",time_utc,heard_source,uncertain\n");
}

std::string RecordWriter::TimeValue(UtcMillis time) const
{
    if (m_format == OutputFormat::Csv)
        return UtcText(time);
    std::string quoted(1, '"');
    quoted.append(UtcText(time)).push_back('"');
    return quoted;
}

std::string_view RecordWriter::EmptyTime() const
{
    return m_format == OutputFormat::Csv ? "" : "null";
}

void RecordWriter::AppendExtras(const RecordExtras &extras, std::string &out) const
{
    const bool csv = m_format == OutputFormat::Csv;
    out.append(m_timeStart);
    if (extras.timeUtc)
        out.append(TimeValue(*extras.timeUtc));
    else
        out.append(EmptyTime());
    out.append(csv ? "," : ",\"heard_source\":");
    if (!extras.heardSource.empty())
        out.append(csv ? CsvField(extras.heardSource) : JsonString(extras.heardSource));
    else if (!csv)
        out.append("null");
    out.append(csv ? "," : ",\"uncertain\":");
    if (extras.uncertain)
        AppendNumber(out, *extras.uncertain);
    else if (!csv)
        out.append("null");
    out.append(csv ? "\n" : "}\n");
}

void RecordWriter::SetSource(std::string_view source)
{
    if (m_format == OutputFormat::Csv)
        m_recordStart = CsvField(source).append(",");
    else
        m_recordStart = std::string("{\"source\":").append(JsonString(source)).append(",\"line\":");
    UpdateRowRoom();
}

void RecordWriter::WriteRecord(std::size_t lineNumber, std::size_t frameNumber,
    const decoding::TelemetryFrame &frame, std::string &out, const RecordExtras &extras)
{
    out.append(m_recordStart);
    AppendNumber(out, lineNumber);
    out.append(m_lineEnd);
    AppendNumber(out, frameNumber);
    // NumberText's decimal form of a finite value is also a valid JSON number, so the JSON values
    // print exactly as the CSV ones and as the window shows them. Three-character fields never
    // read as infinity; JSON would have no number for it.
    for (std::size_t i = 0; i < frame.value.size(); ++i) {
        out.append(m_valueStart[i]);
        out.append(ValueText(frame.value[i]));
    }
    AppendExtras(extras, out);
}

std::string_view RecordWriter::ValueText(double value)
{
    if (m_format == OutputFormat::Json && !std::isfinite(value))
        return "null";
    return m_numbers.Text(value);
}

std::size_t RecordWriter::WriteLine(std::size_t lineNumber, std::string_view normalized,
    std::string &out, const RecordExtras &extras, std::size_t *timeAt)
{
    // Written in place, then cut to length: cheaper than appending piece by piece.
    const std::size_t start = out.size();
    out.resize(start + m_rowRoom);
    char *to = Copy(out.data() + start, m_recordStart);
    to = std::to_chars(to, to + 24, lineNumber).ptr;
    to = Copy(to, m_lineEnd);
    const auto frameAt = static_cast<std::size_t>(to - out.data());
    for (std::size_t i = 0; i < m_places.size(); ++i) {
        to = CopyPadded<kShortCopy>(to, m_paddedStart[i], m_valueStart[i].size());
        to = WriteValue(i, normalized, to);
    }
    const auto valuesEnd = static_cast<std::size_t>(to - out.data());
    if (timeAt != nullptr)
        *timeAt = valuesEnd + m_timeStart.size();
    if (!extras.timeUtc && extras.heardSource.empty() && !extras.uncertain) {
        to = Copy(to, m_emptyExtras);
        out.resize(static_cast<std::size_t>(to - out.data()));
    } else {
        out.resize(valuesEnd);
        AppendExtras(extras, out);
    }
    return frameAt;
}

inline char *RecordWriter::WriteValue(std::size_t channel, std::string_view normalized, char *to)
{
    const FieldPlace &place = m_places[channel];
    // Only the letter T at the sign position means negative.
    const bool negative = place.signAt != std::string_view::npos && normalized[place.signAt] == 'T';
    // A text to keep, written where the row goes and copied from there.
    auto fresh = [&] {
        const char *end
            = WriteNumber(decoding::DecodeChannel(decoding::kChannels[channel], normalized), to);
        return std::string_view(to, static_cast<std::size_t>(end - to));
    };
    switch (place.way) {
    case FieldWay::OneCharacter: {
        ShortEntry &entry = m_short[place.table
            + (static_cast<std::size_t>(negative) << 8
                | static_cast<unsigned char>(normalized[place.first]))];
        if (entry.size == 0) {
            const std::string_view text = fresh();
            entry.size = text.size() <= sizeof entry.text ? static_cast<std::uint8_t>(text.size())
                                                          : kTooLong;
            std::memcpy(entry.text, text.data(), std::min(text.size(), sizeof entry.text));
        }
        if (entry.size == kTooLong) {
            const std::string_view text = fresh();
            return to + text.size();
        }
        // The row has room beyond the text: a copy of fixed size is quicker.
        std::memcpy(to, entry.text, sizeof entry.text);
        return to + entry.size;
    }
    case FieldWay::Cached: {
        // The field as the readers see it, cut letters made digits.
        std::uint64_t key = negative;
        for (std::size_t k = 0; k < place.length; ++k)
            key = key << 8
                | static_cast<unsigned char>(decoding::CutToDigit(normalized[place.first + k]));
        CachedEntry &entry
            = m_cached[place.table + ((key * 0x9E3779B97F4A7C15u) >> (64 - kCachedBits))];
        if (entry.size == 0 || entry.key != key) {
            const std::string_view text = fresh();
            if (text.size() > sizeof entry.text)
                return to + text.size();
            entry.key = key;
            entry.size = static_cast<std::uint8_t>(text.size());
            std::memcpy(entry.text, text.data(), text.size());
        }
        std::memcpy(to, entry.text, sizeof entry.text);
        return to + entry.size;
    }
    case FieldWay::Digits: {
        std::int64_t value = 0;
        if (!ReadDigits(
                decoding::kChannels[channel], normalized.substr(place.first, place.length), value))
            break;
        return WriteWhole(negative ? -value : value, to);
    }
    case FieldWay::Read:
        break;
    }
    return WriteNumber(decoding::DecodeChannel(decoding::kChannels[channel], normalized), to);
}

inline bool RecordWriter::ReadDigits(
    const decoding::Channel &channel, std::string_view field, std::int64_t &value)
{
    // What the decoder's readers give for up to three plain digits, and the channel's
    // arithmetic in the same order (the record writer tests hold the two paths together).
    // Channels that divide by anything but 1 are cached instead.
    // A digit's value by table, -1 for any other character: no branch to mispredict.
    static constexpr auto kDigitValues = [](int radix) {
        std::array<std::int8_t, 256> values {};
        for (int c = 0; c < 256; ++c) {
            const char digit = decoding::CutToDigit(static_cast<char>(c));
            values[static_cast<std::size_t>(c)]
                = static_cast<std::int8_t>(digit >= '0' && digit <= '9' ? digit - '0'
                        : radix == 16 && digit >= 'A' && digit <= 'F'   ? digit - 'A' + 10
                                                                        : -1);
        }
        return values;
    };
    static constexpr std::array<std::int8_t, 256> kHex = kDigitValues(16);
    static constexpr std::array<std::int8_t, 256> kDecimal = kDigitValues(10);
    const bool hex = channel.reader == decoding::Reader::Hex;
    const std::array<std::int8_t, 256> &digits = hex ? kHex : kDecimal;
    const std::int32_t radix = hex ? 16 : 10;
    std::int32_t number = 0;
    int bad = 0;
    for (const char c : field) {
        const std::int8_t digit = digits[static_cast<unsigned char>(c)];
        bad |= digit;
        number = number * radix + digit;
    }
    if (bad < 0)
        return false;
    // Only channels that divide by 1 come here: the division changes nothing.
    if (hex)
        value = number & channel.mask;
    else
        value = (number + static_cast<std::int64_t>(channel.add))
            * static_cast<std::int64_t>(channel.multiply);
    return true;
}

char *RecordWriter::WriteNumber(double value, char *to)
{
    // Whole numbers below 10^15 are written by NumberText as plain integers (-0 as "0").
    // Written in place: a copy from a scratch buffer would wait for the stores to it.
    if (std::fabs(value) < 1e15) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value)
            return WriteWhole(whole, to);
    }
    return Copy(to, ValueText(value));
}

inline char *RecordWriter::WriteWhole(std::int64_t value, char *to)
{
    // Most values: up to four digits, written without a branch on their count (the digits in
    // the order of the bytes of a little-endian word).
    if (std::endian::native == std::endian::little && value >= 0 && value < 10000) {
        const auto n = static_cast<std::uint32_t>(value);
        const std::uint32_t digits
            = (n / 1000) | (n / 100 % 10) << 8 | (n / 10 % 10) << 16 | (n % 10) << 24;
        const int count = 1 + (n >= 10) + (n >= 100) + (n >= 1000);
        const std::uint32_t text = (digits | 0x30303030u) >> (8 * (4 - count));
        std::memcpy(to, &text, sizeof text);
        return to + count;
    }
    return std::to_chars(to, to + kValueRoom, value).ptr;
}

} // namespace decoding
