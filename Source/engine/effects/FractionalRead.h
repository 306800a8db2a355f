#pragma once

#include "common/Clamp.h"

namespace qz
{
// Linear-interpolated read of a circular buffer, `behind` samples before the write position w.
// The split into whole and fractional samples is taken from the delay alone, never from w, so a
// given delay reads the same mix of samples wherever the write position stands (and keeps its
// precision however far w has run). The delay is held to 0..len-2 (NaN reads at 0): whatever the
// caller computes, the read stays inside the buffer.
inline float readFraction (const float* buf, int len, int w, int whole, float frac) noexcept
{
    int older = w - whole - 1;
    if (older < 0)
        older += len;
    int newer = older + 1;
    if (newer == len)
        newer = 0;
    return buf[older] * frac + buf[newer] * (1.0f - frac);
}

// A delay split into whole samples and a fraction, as readBehind() splits it. Effects whose delay
// does not depend on the signal split a block's delays ahead of the loop that reads them.
struct SplitDelay
{
    int whole;
    float frac;
};

inline SplitDelay splitDelay (int len, float behind) noexcept
{
    // clampf (behind, 0, len - 2) for every line (len >= 2), as two plain choices the compiler
    // turns into max and min instructions, so that a loop of splits runs several at a time.
    const float atLeastZero = behind > 0.0f ? behind : 0.0f;
    const float d = atLeastZero < static_cast<float> (len - 2) ? atLeastZero : static_cast<float> (len - 2);
    const int whole = static_cast<int> (d);
    return { whole, d - static_cast<float> (whole) };
}

inline float readBehind (const float* buf, int len, int w, float behind) noexcept
{
    const SplitDelay d = splitDelay (len, behind);
    return readFraction (buf, len, w, d.whole, d.frac);
}

inline float readBehind (const float* buf, int len, int w, double behind) noexcept
{
    const double d = clampd (behind, 0.0, static_cast<double> (len - 2));
    const int whole = static_cast<int> (d);
    return readFraction (buf, len, w, whole, static_cast<float> (d - static_cast<double> (whole)));
}
} // namespace qz
