#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One telemetry record heard in a recording, with how sure the decoder is of each character.
namespace listening {

struct HeardRecord
{
    std::string text; // 92 characters: upper case, no spaces ("BJ1SB..." as in a paste)
    std::vector<float> certainty; // one per character of text, 0..1: how sure the decoder is
    double startSeconds = 0; // first key-down of the record, from the start of the input
    double endSeconds = 0; // last key-up
    double toneHz = 0; // tone frequency at the record's middle
    double wpm = 0; // keying speed found
    double snrDb = 0; // key-down tone power over noise power in 2,500 Hz
    std::uint64_t number = 0; // the record's number in its input, from 1
    // A new reading of the record with the same number, reported earlier: later context (the
    // rest of the pass, a settled tone track) changed what it says.
    bool correction = false;
    // Too uncertain to be written as a record: a reading kept only to be reported as held back.
    bool heldBack = false;
};

// "BJ1SB DFH XW2 XW2 ...": the call sign, then the three-character groups listeners write, one
// line per record.
std::string GroupedText(const HeardRecord &record);
std::string GroupedText(std::string_view text);

} // namespace listening
