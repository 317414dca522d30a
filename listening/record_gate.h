#pragma once

#include "listening/record_reader.h"

#include <span>

// Whether a reading is a beacon record at all, or the record search's best guess at noise or
// another station's Morse.
namespace listening {

// Detection thresholds, measured on hours of noise, carriers and other stations' Morse (see the
// listening sweep): the header must fit far better than random keying would, ...
inline constexpr double kHeaderThreshold = 50;
// ... the whole record must fit its keying, on average per dot slot ...
inline constexpr double kRecordFitThreshold = 0.3;
// ... and a header open to any character must not fit clearly better than the beacon's.
inline constexpr double kOpenHeaderMargin = 6;

// How well "reading" fits the energy evidence "llr" it was read from: per dot slot up to a few
// dots past its end, nats over an even guess (at most ln 2).
double RecordFit(std::span<const float> llr, const RecordReading &reading);

// Why the reading of "llr" is not a record, or null when it is one: its header is beaten by
// one open to any character, or the record does not fit its keying. "grouped": whether it was
// read on RecordLayout(), not UngroupedLayout().
const char *RejectRecord(
    std::span<const float> llr, const RecordReading &reading, bool grouped = true);

} // namespace listening
