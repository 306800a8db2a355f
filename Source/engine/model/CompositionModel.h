#pragma once

#include "engine/model/Stroke.h"

#include <functional>
#include <vector>

namespace qz
{
// The freehand layer: strokes in drawing order (a stroke's position is its stroke index in the
// playback index). Message thread only. Callers that edit `strokes` directly call computeDerived
// on what they moved and onChange once when their change is complete.
class CompositionModel
{
public:
    std::function<void()> onChange;
    std::vector<Stroke> strokes;
    uint32_t nextUid = 1;

    // Minimum spacing between consecutive points, squared (0.0015 board units).
    static constexpr float kMinSpacingSq = 2.25e-6f;

    void extendStroke (uint32_t uid, float x, float y, float t);
    void addStroke (Stroke stroke);
    void setStrokes (std::vector<Stroke> newStrokes);
    static bool strokeHits (const Stroke& stroke, float x, float y, float radius);
    bool eraseNear (float x, float y, float radius);

    // Hands out the next uid: never 0 and never one a stroke of the layer already holds.
    uint32_t takeUid();


private:
    void announce()
    {
        if (onChange)
            onChange();
    }
    bool uidInUse (uint32_t uid) const;
};
} // namespace qz
