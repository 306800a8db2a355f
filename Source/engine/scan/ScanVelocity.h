#pragma once

#include "engine/model/Pens.h"

#include <cstdint>

namespace qz
{
// Velocity of a new engine note, 72..112.
struct ScanVelocity
{
    int32_t baseVelocity = 96;
    bool penVolume = false; // loudness from the pen width (strokes only)
    bool dynamics = true;   // shaped by width, pitch, re-trigger and position in the chord
    bool humanize = true;   // a fixed -3..+3 per stroke, bucket and colour

    struct Note
    {
        uint32_t uid = 0;
        int32_t bucket = 0;
        int32_t colour = 0;
        int32_t note = 60;
        float width = kDefaultPenWidth;
        bool isGrid = false;
        bool retrigger = false; // its stroke started a note less than a quarter note ago
        int32_t position = 0;   // notes of the same channel handled before it in this column
    };

    int velocity (const Note& n) const noexcept;

    // The humanize offset -3..+3: the same every time a stroke, bucket and colour meet.
    static int jitter (uint32_t uid, int32_t bucket, int32_t colour) noexcept;
};
} // namespace qz
