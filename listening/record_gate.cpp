/*
 * Judges whether a record reading is a beacon's by re-reading the evidence with an open header and
 * by scoring how well its keying fits.
 */
#include "listening/record_gate.h"

#include "listening/slot_evidence.h"

#include <algorithm>

namespace listening {

double RecordFit(std::span<const float> llr, const RecordReading &reading)
{
    double fit = 0;
    // Scores up to seven slots past the record's end, so keying after it counts against the fit,
    // but never beyond the evidence.
    const int span = std::min(static_cast<int>(llr.size()), reading.endSlot + 7);
    for (int k = 0; k < span; ++k)
        fit += KeyedAt(reading, k) ? FitOn(llr[static_cast<std::size_t>(k)])
                                   : FitOff(llr[static_cast<std::size_t>(k)]);
    // The max keeps empty evidence from dividing by zero.
    return fit / std::max(1, span);
}

const char *RejectRecord(std::span<const float> llr, const RecordReading &reading, bool grouped)
{
    const RecordReading open
        = ReadRecord(llr, grouped ? OpenHeaderLayout() : UngroupedOpenHeaderLayout(), false);
    if (open.score - reading.score > kOpenHeaderMargin)
        return "its header is not a beacon's";
    if (RecordFit(llr, reading) < kRecordFitThreshold)
        return "the record did not fit its keying";
    return nullptr;
}

} // namespace listening
