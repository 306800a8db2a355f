#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"

// The drawing layers as saved-state subtrees: "COMPOSITION" with one "STROKE" per stroke, and
// "GRID" with its cells as text.
#include <functional>
#include <vector>

namespace qz
{
// The "points" text of a stroke: x and y with 7 decimals and t with 1, "x y t;" per point.
juce::String pointsText (const std::vector<qz::StrokePoint>& points);

// `pointsTextOf`, when given, supplies each stroke's "points" text (a cache of earlier ones).
juce::ValueTree compositionToValueTree (const qz::CompositionModel& composition,
                                        const std::function<juce::String (const qz::Stroke&)>& pointsTextOf = {});
juce::ValueTree gridToValueTree (const qz::GridModel& grid);

// Read a layer from its subtree. A damaged item (a point with a number that is not finite, a
// malformed cell) is skipped on its own; everything else in the layer loads.
void readComposition (qz::CompositionModel& layer, const juce::ValueTree& tree);
void readGrid (qz::GridModel& layer, const juce::ValueTree& tree);
} // namespace qz
