#pragma once

#include "decoding/record_time.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One record as the listener heard it, in the JSON Lines form that vantrel-listen writes and that
// the decoder, the window and the archive read back.
namespace decoding {

// A heard character below this certainty counts as uncertain.
inline constexpr float kDoubtfulCertainty = 0.9f;

struct HeardLine
{
    std::string text; // as heard: upper case, no spaces
    std::string source; // the input's name; "-" for standard input, "live" for a receiver
    std::optional<UtcMillis> startUtc; // the record's first key-down, when the time is known
    std::optional<double> startSeconds, endSeconds; // from the start of the input
    std::optional<double> toneHz, wpm, snrDb;
    std::vector<float> certainty; // one per character of text, 0..1; empty when not given
    std::uint64_t record = 0; // the record's number in its input, from 1; 0 when not given
    bool correction = false; // a new reading of the earlier record with the same number
    bool heldBack = false; // too uncertain to count as a record; kept so nothing is lost

    // Characters whose certainty is below kDoubtfulCertainty.
    std::size_t Uncertain() const;
};

// A JSON object with at least a "text" string; nothing for any other line.
std::optional<HeardLine> ReadHeardJson(std::string_view line);

// The line ReadHeardJson reads back, without its line end. Fields that are not known are left out.
std::string HeardJson(const HeardLine &heard);

} // namespace decoding
