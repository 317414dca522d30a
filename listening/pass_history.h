#pragma once

#include "listening/record_layout.h"
#include "listening/record_reader.h"

#include <array>
#include <string>
#include <vector>

// What a satellite's earlier records in this recording said, position by position, and how
// often a position said the same as the time before: values change slowly over a pass.
namespace listening {

class PassHistory
{
public:
    // Per position, a log-prior (over an even guess) leaning towards the value it held last, as
    // strongly as it has held its value so far; false when no position leans at all.
    bool Prior(std::vector<std::vector<float>> &prior) const;
    // Learns from the characters of "heard" that it is sure of.
    void Remember(const RecordReading &heard);

private:
    std::string m_last = std::string(kRecordLength, '?');
    std::array<int, kRecordLength> m_same {}, m_seen {};
};

} // namespace listening
