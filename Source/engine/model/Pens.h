#pragma once

#include "common/Clamp.h"

#include <cstdint>

namespace qz
{
// The pens: four kinds in nine colours. A stroke or grid cell plays the sound of its pen, one of
// kSounds, numbered kind * kPenColours + colour.
enum class PenKind : int32_t
{
    marker = 0,
    chalk = 1,
    pen = 2,
    pencil = 3
};

constexpr int kPenKinds = 4;
constexpr int kPenColours = 9;
constexpr int kSounds = kPenKinds * kPenColours;

// The sound of a pen kind and colour, each held to its range.
constexpr int soundOfPen (int kind, int colour) noexcept
{
    return clampi (kind, 0, kPenKinds - 1) * kPenColours + clampi (colour, 0, kPenColours - 1);
}

// Pen widths, as fractions of the board's height: the thinnest and the widest a stroke is drawn
// with, and a new pen's width.
constexpr float kMinPenWidth = 0.004f;
constexpr float kMaxPenWidth = 0.036f;
constexpr float kDefaultPenWidth = 0.012f;
// The range between the two as a round number, which maps a width onto 0..1 for the velocities (the
// float difference kMaxPenWidth - kMinPenWidth lies one step below it).
constexpr float kPenWidthRange = 0.032f;
} // namespace qz
