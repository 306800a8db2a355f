#pragma once

#include "engine/model/Stroke.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz
{
// One crossing of two freehand strokes, in board coordinates.
struct Intersection
{
    uint32_t uidA = 0; // the earlier stroke in drawing order
    uint32_t uidB = 0; // the later one
    float x = 0.0f;
    float y = 0.0f;
};

// Every crossing between segments of different strokes, pair by pair in drawing order, segment by
// segment, stopping at `limit` results. Only pairs whose bounding boxes overlap or touch are
// compared, and groups of segments whose boxes lie apart are skipped whole, which leaves the
// results as they are but keeps a board full of overlapping spirals quick.
std::vector<Intersection> findCrossings (const std::vector<Stroke>& strokes, size_t limit = 2048);
} // namespace qz
