#pragma once

#include "decoding/channel_table.h"
#include "decoding/line_text.h"
#include "decoding/record_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Turns pasted telemetry text into frames of channel values and keeps them in the frame store.
namespace decoding {

inline constexpr int kFrameCapacity = 100;

struct TelemetryFrame
{
    std::array<double, kChannelCount> value {};
};

// Fills "frame" from an accepted normalized line of exactly 92 characters.
void DecodeLine(std::string_view normalized, TelemetryFrame &frame);

// The value DecodeLine stores for "channel": it depends only on the characters of the channel's
// field and on its sign character.
double DecodeChannel(const Channel &channel, std::string_view normalized);

// What a decode noticed beyond the frames, for telling the user.
struct DecodeNotes
{
    std::vector<RejectedLine> rejected;
    std::vector<std::size_t> unreadable; // numbers of accepted lines with unreadable characters
};

// The frames of the most recent decode. Records are never cleared: after a decode of fewer lines
// the records above FrameCount() still hold what an earlier decode put there.
class FrameStore
{
public:
    // "number" from 1 to kFrameCapacity, whether or not it lies above FrameCount().
    const TelemetryFrame &Frames(int number) const
    {
        return m_frames.at(static_cast<std::size_t>(number - 1));
    }
    std::int16_t FrameCount() const { return m_frameCount; }
    // The UTC time of the frame's record, from a timestamp line just before it, when there was one.
    std::optional<UtcMillis> FrameTime(int number) const
    {
        return m_times.at(static_cast<std::size_t>(number - 1));
    }
    // Acceptable lines in the most recent text; above kFrameCapacity when some were not stored.
    std::size_t RecordsFound() const { return m_recordsFound; }

private:
    friend void DecodeText(FrameStore &store, std::string_view text, DecodeNotes *notes);
    std::array<TelemetryFrame, kFrameCapacity> m_frames {};
    std::array<std::optional<UtcMillis>, kFrameCapacity> m_times {};
    std::int16_t m_frameCount = 0;
    std::size_t m_recordsFound = 0;
};

// Decodes the whole "text" (UTF-8) again from the start into "store": lines are split at CR LF
// only, and the first kFrameCapacity acceptable ones fill frames 1, 2, ... in order. When
// "notes" is given it lists the non-empty lines that are not records and the records holding
// characters no reader understands. A timestamp line ("# 2026-12-13T14:03:05.120Z") dates the
// record after it and is otherwise passed over.
void DecodeText(FrameStore &store, std::string_view text, DecodeNotes *notes = nullptr);

} // namespace decoding
