#pragma once

#include "listening/record_layout.h"

#include <span>
#include <string>
#include <vector>

// Reads one record from soft evidence on its keying grid: a dynamic-programming search over each
// position's alphabet, where a character's start depends on the lengths of those before it.
namespace listening {

struct RecordReading
{
    std::string text; // the most likely record
    std::vector<float> certainty; // posterior of each character of "text", 0..1
    std::vector<int> charStart; // slot of each character's first key-down
    std::vector<char> keyed; // per slot: 1 where the most likely record keys down
    int endSlot = 0; // slot after the last key-up
    double score = 0; // log-likelihood of the most likely record over all slots off
};

// Whether "reading" keys slot "k" down; a reading near the end of the input holds fewer slots
// than the record's longest span, and the slots beyond it are not keyed.
inline bool KeyedAt(const RecordReading &reading, int k)
{
    const auto u = static_cast<std::size_t>(k);
    return k >= 0 && u < reading.keyed.size() && reading.keyed[u] != 0;
}

// "llr" holds, per dot slot from the record's first key-down, the log-likelihood ratio of key
// down over key up; slots past its end count as key up. Certainties come from forward-backward
// posteriors when "withCertainty" is set (twice the work), else they are left empty.
// "prior", when given, holds per position a log-probability for each character of its alphabet
// (in alphabet order) over an even guess; an empty entry leaves that position even.
RecordReading ReadRecord(std::span<const float> llr,
    const std::array<RecordPosition, kRecordLength> &layout, bool withCertainty,
    const std::vector<std::vector<float>> *prior = nullptr);

// The beacon's record as ReadRecord reads it against RecordLayout(), where the call sign's
// letter (position 5) and the satellite number (position 76, 1 for B to 6 for G) name the same
// satellite, as they do in every record sent: a reading in which they disagree is weighed
// against the best readings in which they agree, the call sign's letter or the number taken as
// heard. The agreement is a strong prior, not a rule, so a clearly heard disagreement stands.
// "layout" is RecordLayout() or UngroupedLayout().
RecordReading ReadBeaconRecord(std::span<const float> llr, const std::vector<std::vector<float>> *prior = nullptr,
    const std::array<RecordPosition, kRecordLength> &layout = RecordLayout());

} // namespace listening
