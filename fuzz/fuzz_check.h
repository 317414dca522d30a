#pragma once

#include <cstdio>
#include <cstdlib>

// Ends the run when a property does not hold; libFuzzer keeps the input as a crash artifact.
inline void Require(bool holds, const char *property)
{
    if (!holds) {
        std::fprintf(stderr, "property does not hold: %s\n", property);
        std::abort();
    }
}
