/*
 * Recomputes a stroke's bounding box and polyline length from its points. An empty stroke gets a
 * zero box, and a single point gets a box of that point; both have length 0.
 */
#include "engine/model/Stroke.h"

#include <algorithm>
#include <cmath>

namespace qz
{
void Stroke::computeDerived()
{
    length = 0.0f;
    if (points.empty())
    {
        minX = minY = maxX = maxY = 0.0f;
        return;
    }
    minX = maxX = points[0].x;
    minY = maxY = points[0].y;
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& p = points[i];
        minX = std::min (minX, p.x);
        maxX = std::max (maxX, p.x);
        minY = std::min (minY, p.y);
        maxY = std::max (maxY, p.y);
        const float dx = p.x - points[i - 1].x;
        const float dy = p.y - points[i - 1].y;
        length += std::sqrt (dx * dx + dy * dy);
    }
}
} // namespace qz
