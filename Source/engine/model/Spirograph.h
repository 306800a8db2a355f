#pragma once

#include "engine/model/Stroke.h"

#include <cstdint>

namespace qz
{
// A hypotrochoid (pen on a circle rolling inside a fixed circle) or an epitrochoid (rolling
// outside). Radii are in board heights.
struct SpiroParams
{
    float centreX = 0.5f;
    float centreY = 0.5f;
    float fixedRadius = 0.32f;   // R
    float rollingRadius = 0.11f; // r
    float penDistance = 0.16f;   // d, from the rolling circle's centre
    float rotation = 0.0f;       // radians
    float phase = 0.0f;          // radians
    int32_t turns = 8;
    int32_t points = 480;
    bool epitrochoid = false;
};

// aspect is the board's width over its height, so circles stay round on a wide board. The
// stroke comes back with uid 0 and pen kind 0: the caller picks the pen kind and adds it.
Stroke makeSpirograph (const SpiroParams& params, int colour, float width, float aspect);
} // namespace qz
