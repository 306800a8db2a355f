#pragma once

#include "engine/maths/ExpBatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The effects' tanh, close to float's own precision and cheap. The voices' drive takes the rounded
// tanh of DriveTanh.h instead, whose floats are exact.

namespace qz
{
// Hyperbolic tangent for the saturators that run on every sample, within about 1.6e-7 of the
// exact value (close to float's own precision) at roughly a third of the library's cost: a
// Taylor series near zero, where the exponential form would cancel, and (e - 1) / (e + 1) with
// e = exp(2|x|) elsewhere. Beyond |x| = 9 the result is 1 in float anyway, and holding the
// argument there keeps the exponential finite.
inline float fastTanh (float x) noexcept
{
    const float a = std::fabs (x);
    if (a < 0.25f)
    {
        const float x2 = x * x;
        return x
               * (1.0f
                  + x2
                        * (-1.0f / 3.0f
                           + x2
                                 * (2.0f / 15.0f
                                    + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f + x2 * (-1382.0f / 155925.0f))))));
    }
    const float e = std::exp (2.0f * std::min (a, 9.0f));
    return std::copysign ((e - 1.0f) / (e + 1.0f), x);
}

// fastTanh of every value of a block, the same floats: the exponentials in a batch, then the
// series, the division and the choice between them in a loop without calls or branches, which
// the compiler runs several values at a time. t must not overlap x.
inline void fastTanhBlock (const float* x, float* t, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        t[i] = 2.0f * std::min (std::fabs (x[i]), 9.0f);
    expBatch (t, t, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        const float e = t[i];
        const float x2 = v * v;
        const float series =
            v
            * (1.0f
               + x2
                     * (-1.0f / 3.0f
                        + x2
                              * (2.0f / 15.0f
                                 + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f + x2 * (-1382.0f / 155925.0f))))));
        const float ratio = std::copysign ((e - 1.0f) / (e + 1.0f), v);
        // Both are worked out for every value and one kept by its bits: a choice of floats would
        // be a branch, which keeps the loop to one value at a time.
        uint32_t seriesBits, ratioBits;
        std::memcpy (&seriesBits, &series, sizeof seriesBits);
        std::memcpy (&ratioBits, &ratio, sizeof ratioBits);
        const uint32_t useSeries = std::fabs (v) < 0.25f ? ~0u : 0u;
        const uint32_t bits = (seriesBits & useSeries) | (ratioBits & ~useSeries);
        std::memcpy (t + i, &bits, sizeof bits);
    }
}
} // namespace qz
