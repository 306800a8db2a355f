#pragma once

#include "engine/model/Pens.h"

#include <cstdint>
#include <vector>

namespace qz
{
// One point of a stroke in board coordinates (x across the loop, y down the board, both 0..1).
// t is milliseconds since pen-down for mouse strokes, the point index for generated shapes and 0
// for strokes drawn from MIDI; playback never reads it.
struct StrokePoint
{
    float x = 0.0f;
    float y = 0.0f;
    float t = 0.0f;
};

struct Stroke
{
    uint32_t uid = 0;                // 0: not assigned yet
    std::vector<StrokePoint> points; // drawing order; a stroke held in a layer has at least one
    int32_t colour = 0;              // 0..8
    int32_t tool = 0;                // PenKind 0..3; the sound is soundOfPen (tool, colour)
    float width = kDefaultPenWidth;  // fraction of the board height
    bool muted = false;              // drawn but not played

    // Derived from points by computeDerived().
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    float length = 0.0f;

    void computeDerived();
};
} // namespace qz
