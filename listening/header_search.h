#pragma once

#include "listening/baseband.h"
#include "listening/record_layout.h"

#include <cstdint>
#include <vector>

// Finding where a record begins: its fixed header "BJ1S? DFH XW2 XW2" keyed after the pause
// between records, matched against the evidence at a known speed.
namespace listening {

// The record pause before a header is key-up for at least this many dots.
inline constexpr int kHeaderQuietDots = 10;

struct HeaderTemplate
{
    char letter; // the satellite letter of the call sign
    int length; // dots from first key-down to last key-up
    std::vector<std::int8_t> on; // per dot from kHeaderQuietDots before the first key-down
};

// One template per satellite, keyed on the grid of "layout" (RecordLayout() or UngroupedLayout()).
std::vector<HeaderTemplate> MakeHeaderTemplates(
    const std::array<RecordPosition, kRecordLength> &layout);

struct HeaderHit
{
    double score = -1e300; // summed fit of the template, nats over an even guess
    double start = 0; // working time of the first key-down
    double dot = 0;
    char letter = 0;
};

// The best header of "templates" starting between "from" and "to" seconds at dot length "dot",
// tried every quarter dot.
HeaderHit FindHeader(const Baseband &baseband, const std::vector<HeaderTemplate> &templates,
    double from, double to, double dot);

// The first key-down of "header", within half a dot of "start", at which its keyed dots stand
// out most from its unkeyed ones.
double AlignHeader(
    const Baseband &baseband, const HeaderTemplate &header, double start, double dot);

} // namespace listening
