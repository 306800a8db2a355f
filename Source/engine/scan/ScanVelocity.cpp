/*
 * Computes a new engine note's velocity. For a stroke with penVolume on, the pen width alone sets
 * it; otherwise, with dynamics on, width, pitch, retrigger and chord position shape the base
 * velocity. Humanize then adds a hashed offset, and the result is clamped to 72..112.
 */
#include "engine/scan/ScanVelocity.h"

#include "common/Clamp.h"
#include "engine/model/Pens.h"

#include <algorithm>
#include <cmath>

namespace qz
{
int ScanVelocity::jitter (uint32_t uid, int32_t bucket, int32_t colour) noexcept
{
    uint32_t h = uid * 31u + static_cast<uint32_t> (bucket) * 7u + static_cast<uint32_t> (colour);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // h % 7 is 0..6, so the offset is -3..+3.
    return static_cast<int> (h % 7u) - 3;
}

int ScanVelocity::velocity (const Note& n) const noexcept
{
    const float position = static_cast<float> (std::min (n.position, 3));
    float v = static_cast<float> (baseVelocity);
    if (penVolume && ! n.isGrid)
    {
        const float w = (n.width - kMinPenWidth) / kPenWidthRange;
        // Example: a width halfway through the range gives 68 + 22.5 = 90.5.
        v = w < 0.0f ? 68.0f : 68.0f + 45.0f * std::min (w, 1.0f);
        v = v - 2.0f * position;
    }
    else if (dynamics)
    {
        const float widthTerm = clampf (((n.width - kDefaultPenWidth) / 0.01f) * 6.0f, -6.0f, 6.0f);
        // Example: note 24 gives +3 and note 96 gives -3, so lower notes play louder.
        const float pitchTerm = clampf ((static_cast<float> (n.note - 60) / -36.0f) * 3.0f, -3.0f, 3.0f);
        v = static_cast<float> (baseVelocity) + widthTerm + pitchTerm;
        if (n.retrigger)
            v = v - 8.0f;
        v = v - 3.0f * position;
    }
    if (humanize)
        v = v + static_cast<float> (jitter (n.uid, n.bucket, n.colour));
    return clampi (static_cast<int> (std::lround (clampf (v, -1000.0f, 1000.0f))), 72, 112);
}
} // namespace qz
