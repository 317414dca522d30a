#pragma once

#include "listening/baseband.h"

#include <optional>

// The keying speed from the timing of key-down edges.
namespace listening {

// The dot length in seconds between "lo" and "hi" (searched in relative steps of "step") at
// which the rises and falls of the tone between "from" and "to" seconds line up best, each at its
// own lag; "nominal" is the filter length the edges are found with. None when fewer than 20
// edges show, or they line up no better than chance. "coherence" (0..1) tells how well they did.
std::optional<double> EstimateDot(const Baseband &baseband, double from, double to, double lo,
    double hi, double step, double nominal, double &coherence);

} // namespace listening
