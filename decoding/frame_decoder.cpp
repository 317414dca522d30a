/*
 * Splits pasted text into CR LF lines and sets timestamp lines aside to date the record that
 * follows. The remaining lines are normalized, and each accepted line is decoded field by field
 * through the channel table into the frame store. DecodeText owns the loop and the store's counts,
 * while DecodeLine, DecodeChannel and ReadField turn one normalized line into values.
 */
#include "decoding/frame_decoder.h"

#include "decoding/line_report.h"
#include "decoding/numbers.h"
#include "decoding/record_time.h"

namespace decoding {
namespace {

// Every character passes through CutToDigit first. Channel 4 reading "123" at 27 to 29 gives ((123
// + 256) * 1) / 100 = 3.79.
double ReadField(const Channel &channel, std::string_view normalized)
{
    // Fields are at most three characters: no string to allocate or copy.
    char field[8];
    const std::size_t length = static_cast<std::size_t>(channel.length);
    for (std::size_t i = 0; i < length; ++i)
        field[i] = CutToDigit(normalized[static_cast<std::size_t>(channel.first - 1) + i]);
    const std::string_view text(field, length);
    if (channel.reader == Reader::Decimal)
        return ((ReadDecimal(text) + channel.add) * channel.multiply) / channel.divide;
    // Channel 13 reading "A" at 53 gives (10 AND 14) / 2 = 5.
    return static_cast<double>(ReadHex(text) & channel.mask) / channel.divide;
}

} // namespace

void DecodeLine(std::string_view normalized, TelemetryFrame &frame)
{
    for (const Channel &channel : kChannels)
        frame.value[static_cast<std::size_t>(channel.index)] = DecodeChannel(channel, normalized);
}

double DecodeChannel(const Channel &channel, std::string_view normalized)
{
    // Channel 7 with "20" at 37 gives 20 - 64 = -44, and a "T" at 36 turns that into 44.
    double value = ReadField(channel, normalized);
    // Only the letter T at the sign position means negative.
    if (channel.signAt != 0 && normalized[static_cast<std::size_t>(channel.signAt - 1)] == 'T')
        value *= -1;
    return value;
}

void DecodeText(FrameStore &store, std::string_view text, DecodeNotes *notes)
{
    // Counts are reset before the empty check, so empty text leaves zero frames.
    store.m_frameCount = 0;
    store.m_recordsFound = 0;
    if (notes)
        *notes = {};
    if (text.empty())
        return;
    std::string normalized;
    normalized.reserve(kKeptCharacters);
    std::size_t lineNumber = 0;
    std::optional<UtcMillis> pendingTime;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        ++lineNumber;
        std::size_t length = 0;
        // A timestamp line dates the next record and is neither a record nor a fault.
        const std::optional<UtcMillis> time = ReadTimestampLine(line);
        const LineVerdict verdict
            = time ? LineVerdict::Empty : NormalizeLine(line, normalized, length);
        if (time) {
            pendingTime = time;
        } else if (verdict == LineVerdict::Accepted) {
            ++store.m_recordsFound;
            // The store holds 100 frames; further records are counted but not kept.
            if (store.m_frameCount < kFrameCapacity) {
                ++store.m_frameCount;
                const auto index = static_cast<std::size_t>(store.m_frameCount - 1);
                DecodeLine(normalized, store.m_frames[index]);
                // Always written, as nullopt when no timestamp came first, so an earlier decode's
                // time never stays on a reused frame.
                store.m_times[index] = pendingTime;
            }
            // Cleared even for records past capacity, so a timestamp dates only the record right
            // after it.
            pendingTime.reset();
            if (notes && !FindUnreadableFields(normalized).empty())
                notes->unreadable.push_back(lineNumber);
        } else if (notes && verdict != LineVerdict::Empty) {
            notes->rejected.push_back({ lineNumber, verdict, length });
        }
        if (end == std::string_view::npos)
            break;
        // Skips both characters of CR LF; a lone LF stays inside the line.
        start = end + 2;
    }
}

} // namespace decoding
