#pragma once

#include "listening/baseband.h"
#include "listening/record_reader.h"

#include <optional>

// The keying grid of one record: where its first key-down lies and how long its dot is.
namespace listening {

struct RecordGrid
{
    double start; // working time of the first key-down
    double dot; // seconds
};

// "grid" corrected by what the groups of "reading" show: each group, slid by up to half a dot,
// tells how far off the grid is there, and a straight line through those offsets corrects start
// and dot length. Only groups ending before "trusted" of the reading take part (a small error
// in the dot length ruins the far part of a record); "horizon" is the number of slots read.
// None when fewer than three groups tell.
std::optional<RecordGrid> FitGridToReading(const Baseband &baseband, const RecordReading &reading,
    RecordGrid grid, int horizon, double trusted);

} // namespace listening
