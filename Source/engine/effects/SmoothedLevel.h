#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qz
{
// A control level that follows its target along a linear ramp of a fixed number of steps, so
// that turning a knob never clicks. The owner decides how often it advances (per sample or a
// whole block at once).
struct SmoothedLevel
{
    float current = 0.0f;
    float target = 0.0f;
    int32_t stepsLeft = 0;
    float step = 0.0f;
    int32_t rampLength = 0;

    void setRampLength (int32_t steps) noexcept { rampLength = std::max (steps, 0); }

    // Jumps to the value at once and stops any ramp.
    void snap (float value) noexcept
    {
        current = value;
        target = value;
        stepsLeft = 0;
        step = 0.0f;
    }

    // A target equal to the present one (within float tolerance) leaves a running ramp alone, so
    // a control that is re-sent every block does not restart its ramp.
    void setTarget (float value) noexcept
    {
        if (sameValue (value, target))
            return;
        if (rampLength <= 0)
        {
            snap (value);
            return;
        }
        target = value;
        stepsLeft = rampLength;
        step = (target - current) / static_cast<float> (rampLength);
    }

    // One step of the ramp; returns the new value.
    float next() noexcept
    {
        if (stepsLeft <= 0)
        {
            current = target;
            return current;
        }
        if (--stepsLeft == 0)
            current = target;
        else
            current += step;
        return current;
    }

    // n steps at once; returns the new value.
    float skip (int32_t n) noexcept
    {
        if (n <= 0)
            return current;
        if (n >= stepsLeft)
        {
            current = target;
            stepsLeft = 0;
            return current;
        }
        current += step * static_cast<float> (n);
        stepsLeft -= n;
        return current;
    }

    static bool sameValue (float a, float b) noexcept
    {
        const float scale = std::max ({ 1.0f, std::fabs (a), std::fabs (b) });
        return std::fabs (a - b) <= std::numeric_limits<float>::epsilon() * scale;
    }
};
} // namespace qz
