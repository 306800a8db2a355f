#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/CompositionModel.h"
#include "engine/GridModel.h"

// The drawing layers as saved-state subtrees: "COMPOSITION" with one "STROKE" per stroke, and
// "GRID" with its cells as text. The readers are the layers' own fromValueTree (defined with these).
#include <functional>
#include <vector>

namespace zintar
{
// The "points" text of a stroke: x and y with 7 decimals and t with 1, "x y t;" per point.
juce::String pointsText (const std::vector<qz::StrokePoint>& points);

// `pointsTextOf`, when given, supplies each stroke's "points" text (a cache of earlier ones).
juce::ValueTree compositionToValueTree (const qz::CompositionModel& composition,
                                       const std::function<juce::String (const qz::Stroke&)>& pointsTextOf = {});
juce::ValueTree gridToValueTree (const qz::GridModel& grid);
} // namespace zintar
