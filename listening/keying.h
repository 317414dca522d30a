#pragma once

#include "listening/baseband.h"
#include "listening/slot_evidence.h"

#include <vector>

// How a keyer times its Morse, learned from the signal instead of assumed: the lengths of its
// key-downs and key-ups are measured and sorted into dots and dashes, and gaps within characters,
// between characters and between groups. The keying then maps onto the reading grid of whole
// dots (a dot, a dash of 3, gaps of 1, 3 and 7), one slot at a time, however the keyer's own
// lengths, its jitter and its clock differ from it.
namespace listening {

struct KeyingRun
{
    bool on;
    double start, end; // seconds
};

// Key-down and key-up runs of the tone between "from" and "to" seconds, from half-dot filters
// every eighth of a dot at the levels around them; runs shorter than a third of "dot" are taken
// as noise and joined to their neighbours.
std::vector<KeyingRun> SegmentKeying(const Baseband &baseband, double from, double to, double dot);

struct LearnedKeying
{
    double dot = 0; // seconds: the mean of a dot and the gap within a character
    double dotMark = 1, dashMark = 3, elementGap = 1, charGap = 3, groupGap = 7; // in dots
    bool groups = true; // whether groups are keyed apart from characters
    int marks = 0, gaps = 0; // how many runs it was learned from
};

// The keying of "runs", starting from "guess" (the reading grid's keying at dot length "dot" when
// nothing is known yet). Key-ups longer than 12 dots are pauses and teach nothing.
LearnedKeying LearnKeying(const std::vector<KeyingRun> &runs, const LearnedKeying &guess);

// The whole-dot grid over "runs" from run "first" on (a key-down): every key-down becomes a dot
// or a dash, every key-up a gap of 1, 3 or 7 dots (3 between groups too when the keyer keys
// none), pauses as many dots as they last; each run's time is shared evenly among its slots.
// Slots after the last run continue at the learned dot length, up to "count" slots in all.
std::vector<SlotWindow> KeyedSlots(
    const std::vector<KeyingRun> &runs, std::size_t first, const LearnedKeying &keying, int count);

// Whether "keying" differs from the reading grid's own enough to read on its slots.
bool DiffersFromGrid(const LearnedKeying &keying);

} // namespace listening
