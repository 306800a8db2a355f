#pragma once

#include "engine/maths/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Helpers of the sampled checks that a batch function gives the C library's float or double for each input
// (the tools in bench/ check every float).

namespace qz::floats
{
inline float fromBits (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// The same float: the same bits, or both NaN (of any payload).
inline bool sameFloat (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

inline double doubleFromBits (uint64_t bits)
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// The same double: the same bits, or both NaN (of any payload).
inline bool sameDouble (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

// Calls run (start, count) over consecutive runs of `size` values, their lengths 1, 2, ... longest,
// 1, 2, ... in turn (the last one cut short), so that the several-at-once steps meet every remainder.
template <typename Run> void inRunsOfEveryLength (size_t size, int longest, Run&& run)
{
    int n = 1;
    for (size_t start = 0; start < size; start += static_cast<size_t> (n), n = n % longest + 1)
        run (start, static_cast<int> (std::min (size - start, static_cast<size_t> (n))));
}

// The processor has the fused multiply-adds with which the C library computes its maths functions,
// so a batch function that evaluates the library's formula several at once should do so here.
inline bool processorFuses() { return cpuHasAvx2AndFma(); }
} // namespace qz::floats
