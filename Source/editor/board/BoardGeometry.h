#pragma once

#include "common/Clamp.h"
#include "engine/model/GridModel.h"
#include "engine/model/Pens.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

// Where things lie on the board: board coordinates are 0..1 across (time) and down (pitch), pixels
// are those coordinates times the board's width and height.
namespace board
{
// The width a stroke is drawn with. Saved widths stay as they were loaded, so a huge, negative or
// non-finite width must still draw as a sensible line: 1 pixel up to the widest pen.
inline float pixelWidth (float widthFraction, float boardHeight) noexcept
{
    const float w = std::isfinite (widthFraction) ? widthFraction : qz::kDefaultPenWidth;
    const float widest = std::max (1.0f, boardHeight * qz::kMaxPenWidth);
    return qz::clampf (boardHeight * w, 1.0f, widest);
}

// A pointer position in pixels as a board point, limited to the board (not-a-number gives 0).
inline juce::Point<float> normalise (juce::Point<float> px, int width, int height) noexcept
{
    return { qz::clamp01 (px.x / static_cast<float> (std::max (width, 1))),
             qz::clamp01 (px.y / static_cast<float> (std::max (height, 1))) };
}

// The grid cell under a pixel position; false when it lies outside the 16 x 12 grid. The rows are
// counted as the fraction of the height divided by a row's share, in float, as the cells are painted.
inline bool cellUnder (juce::Point<float> px, int width, int height, int& column, int& row) noexcept
{
    const float c = std::floor (px.x / static_cast<float> (std::max (width, 1)) * 16.0f);
    const float r = std::floor ((px.y / static_cast<float> (std::max (height, 1))) / (1.0f / 12.0f));
    if (! (c >= 0.0f && c < static_cast<float> (qz::GridModel::kColumns) && r >= 0.0f
           && r < static_cast<float> (qz::GridModel::kRows)))
        return false;
    column = static_cast<int> (c);
    row = static_cast<int> (r);
    return true;
}

// The same for a board point (the erase tool's end point).
inline bool cellAtPoint (juce::Point<float> p, int& column, int& row) noexcept
{
    return cellUnder (p, 1, 1, column, row);
}

inline juce::Rectangle<float> cellRect (int column, int row, float width, float height) noexcept
{
    return { static_cast<float> (column) / 16.0f * width, static_cast<float> (row) / 12.0f * height, width / 16.0f,
             height / 12.0f };
}
} // namespace board
