/*
 * Samples a hypotrochoid or epitrochoid into a marker stroke of n + 1 points spanning the given
 * number of turns. Each point is rotated, divided across by the aspect and clamped to the board. A
 * rolling radius of 0, or a non-finite k / r, gives a one-point stroke at the clamped centre.
 */
#include "engine/model/Spirograph.h"

#include "common/Clamp.h"
#include "engine/maths/Constants.h"
#include "engine/model/Pens.h"

#include <algorithm>
#include <cmath>

namespace qz
{
Stroke makeSpirograph (const SpiroParams& p, int colour, float width, float aspect)
{
    Stroke s;
    s.colour = colour;
    s.width = width;
    s.tool = static_cast<int32_t> (PenKind::marker);

    // At least 16 points, one turn and an aspect of 0.1 keep the step and the division finite.
    const int n = std::max (p.points, 16);
    const int turns = std::max (p.turns, 1);
    const float invAspect = 1.0f / std::max (aspect, 0.1f);
    const float cr = std::cos (p.rotation), sr = std::sin (p.rotation);
    // k is R + r outside or R - r inside. The pen's angle turns k / r times as fast as the rolling
    // centre's.
    const float k = p.epitrochoid ? p.fixedRadius + p.rollingRadius : p.fixedRadius - p.rollingRadius;
    // A rolling radius of 0 has no curve: give one point at the centre instead of NaNs.
    if (! (p.rollingRadius != 0.0f) || ! std::isfinite (k / p.rollingRadius))
    {
        s.points.push_back ({ clamp01 (p.centreX), clamp01 (p.centreY), 0.0f });
        s.computeDerived();
        return s;
    }
    const float ratio = k / p.rollingRadius;

    s.points.reserve (static_cast<size_t> (n) + 1);
    for (int i = 0; i <= n; ++i)
    {
        const float t =
            static_cast<float> (turns) * kTwoPiF * static_cast<float> (i) / static_cast<float> (n) + p.phase;
        float x, y;
        if (p.epitrochoid)
        {
            x = k * std::cos (t) - p.penDistance * std::cos (ratio * t);
            y = k * std::sin (t) - p.penDistance * std::sin (ratio * t);
        }
        else
        {
            x = k * std::cos (t) + p.penDistance * std::cos (ratio * t);
            y = k * std::sin (t) - p.penDistance * std::sin (ratio * t);
        }
        // Rotates by p.rotation. Dividing x by the aspect keeps an offset of 0.1 at 0.1 of the
        // height but 0.1 / aspect of the width.
        const float xr = x * cr - y * sr;
        const float yr = x * sr + y * cr;
        s.points.push_back ({ clamp01 (p.centreX + xr * invAspect), clamp01 (p.centreY + yr), static_cast<float> (i) });
    }
    s.computeDerived();
    return s;
}
} // namespace qz
