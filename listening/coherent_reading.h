#pragma once

#include "listening/baseband.h"
#include "listening/record_reader.h"
#include "listening/slot_evidence.h"

#include <span>

#include <vector>

// Evidence that uses the tone's phase as well as its energy.
namespace listening {

// Per slot of "windows" (one per entry of "level", scaled to "dot"-long ones), key-down over key-up
// for the slot's complex sum, judged against the phase that the key-downs "reading" places around
// it give it (a von Mises prior), after the slow rotation left by the tone track is taken out.
// Key-downs across a key-up count only as far as the record shows that the transmitter keeps its
// phase; "energy", "noise" and "level" are the slots' energies, noise and key-down levels.
std::vector<float> CoherentLlr(const Baseband &baseband, std::span<const SlotWindow> windows,
    double dot, const RecordReading &reading, const std::vector<float> &energy,
    const std::vector<float> &noise, const std::vector<double> &level);

} // namespace listening
