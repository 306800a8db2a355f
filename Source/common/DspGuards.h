#pragma once

#include "common/Clamp.h"
#include "common/HostValues.h"

#include <cmath>

namespace qz
{
// Anything this small is some 300 dB below full scale. Recursive filters and feedback lines that
// decay towards zero would otherwise sink into subnormal numbers, which are slow on most CPUs and,
// once at the smallest subnormal, never reach zero: the effects flush such values so that a silent
// input really ends in digital silence, with or without flush-to-zero set by the caller.
constexpr float kTinyLevel = 1.0e-15f;

inline float flushTiny (float v) noexcept { return std::fabs (v) < kTinyLevel ? 0.0f : v; }

// The effects size their buffers and coefficients from the sample rate. A rate that is not a
// positive number falls back to 44.1 kHz; absurd positive rates are held to a range in which
// every length fits an int, every LFO step stays below one cycle and the buffers stay modest.
constexpr double kMinSampleRate = 1.0;
constexpr double kMaxSampleRate = 4.0e6;

inline double sanitiseSampleRate (double sampleRate) noexcept
{
    if (! usableSampleRate (sampleRate))
        return kDefaultSampleRate;
    return clampd (sampleRate, kMinSampleRate, kMaxSampleRate);
}
} // namespace qz
