/*
 * Edits the freehand layer: strokes are appended, grown point by point, replaced wholesale or cut
 * apart by an eraser circle. Each edit that changes a stroke recomputes its bounds and length
 * through computeDerived, and each change except extendStroke ends in announce, which calls
 * onChange. Uids come from takeUid, which skips 0 and any uid already held, while addStroke also
 * moves nextUid past a uid that arrives with a stroke.
 */
#include "engine/model/CompositionModel.h"

#include "common/Clamp.h"

#include <cmath>

namespace qz
{
// Finds the stroke by uid with a linear search and ignores an unknown uid. It never calls
// announce, so the caller reports the change.
void CompositionModel::extendStroke (uint32_t uid, float x, float y, float t)
{
    for (auto& s : strokes)
    {
        if (s.uid != uid)
            continue;
        x = clamp01 (x);
        y = clamp01 (y);
        if (! s.points.empty())
        {
            const float dx = x - s.points.back().x;
            const float dy = y - s.points.back().y;
            // A point closer than 0.0015 to the last one is dropped: a move of 0.001 in x gives
            // 1e-6, below 2.25e-6.
            if (dx * dx + dy * dy < kMinSpacingSq)
                return;
        }
        s.points.push_back ({ x, y, t });
        s.computeDerived();
        return;
    }
}

bool CompositionModel::uidInUse (uint32_t uid) const
{
    for (const auto& s : strokes)
        if (s.uid == uid)
            return true;
    return false;
}

uint32_t CompositionModel::takeUid()
{
    // Skipping 0 and uids already held keeps identities distinct even after the counter wraps
    // or a loaded drawing brought uids of its own.
    while (nextUid == 0 || uidInUse (nextUid))
        ++nextUid;
    return nextUid++;
}

void CompositionModel::addStroke (Stroke stroke)
{
    // A given uid pushes nextUid past itself so takeUid starts above it. 0xffffffff is left out
    // because uid + 1 would wrap to 0.
    if (stroke.uid == 0)
        stroke.uid = takeUid();
    else if (stroke.uid != 0xffffffffu && stroke.uid + 1 > nextUid)
        nextUid = stroke.uid + 1;
    stroke.computeDerived();
    strokes.push_back (std::move (stroke));
    announce();
}

void CompositionModel::setStrokes (std::vector<Stroke> newStrokes)
{
    strokes = std::move (newStrokes);
    for (auto& s : strokes)
    {
        for (auto& p : s.points)
        {
            // Loaded points are held to 0..1 like drawn ones before their bounds are derived.
            p.x = clamp01 (p.x);
            p.y = clamp01 (p.y);
        }
        s.computeDerived();
    }
    announce();
}

bool CompositionModel::strokeHits (const Stroke& s, float x, float y, float r)
{
    // A point more than r outside the bounding box cannot be within r of any segment.
    if (x < s.minX - r || x > s.maxX + r || y < s.minY - r || y > s.maxY + r)
        return false;
    if (s.points.empty())
        return false;
    const float r2 = r * r;
    if (s.points.size() == 1)
    {
        const float dx = x - s.points[0].x, dy = y - s.points[0].y;
        return dx * dx + dy * dy <= r2;
    }
    for (size_t i = 0; i + 1 < s.points.size(); ++i)
    {
        const auto& a = s.points[i];
        const auto& b = s.points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float len2 = dx * dx + dy * dy;
        // u is the point's projection onto segment a-b as a fraction of its length. Clamping it
        // measures to the nearest point of the segment, and a zero-length segment measures to its
        // start.
        float u = len2 > 0.0f ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0f;
        u = clampf (u, 0.0f, 1.0f);
        const float ex = x - (a.x + u * dx), ey = y - (a.y + u * dy);
        if (ex * ex + ey * ey <= r2)
            return true;
    }
    return false;
}

namespace
{
std::vector<StrokePoint> densify (const std::vector<StrokePoint>& pts, float step)
{
    std::vector<StrokePoint> out;
    out.reserve (pts.size() * 2);
    for (size_t i = 0; i < pts.size(); ++i)
    {
        if (i > 0)
        {
            const auto& a = pts[i - 1];
            const auto& b = pts[i];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float k = std::floor (std::sqrt (dx * dx + dy * dy) / step);
            // A non-finite distance inserts nothing rather than reaching an integer conversion.
            const int n = (k >= 2.0f && k < 1.0e6f) ? static_cast<int> (k) : 0;
            for (int j = 1; j < n; ++j)
            {
                const float f = static_cast<float> (j) / static_cast<float> (n);
                out.push_back ({ a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.t + (b.t - a.t) * f });
            }
        }
        out.push_back (pts[i]);
    }
    return out;
}
} // namespace

bool CompositionModel::eraseNear (float x, float y, float r)
{
    bool anyHit = false;
    for (const auto& s : strokes)
        if (strokeHits (s, x, y, r))
        {
            anyHit = true;
            break;
        }
    if (! anyHit)
        return false;

    const float r2 = r * r;
    std::vector<Stroke> out;
    out.reserve (strokes.size() + 4);
    for (auto& s : strokes)
    {
        if (! strokeHits (s, x, y, r))
        {
            out.push_back (std::move (s));
            continue;
        }
        // A hit stroke of fewer than three points is removed rather than split.
        if (s.points.size() < 3)
            continue;

        bool firstPiece = true;
        std::vector<StrokePoint> run;
        // A run of two or more points outside the circle becomes a stroke with the original's pen.
        // The first keeps the original uid, later ones take fresh uids, and a lone point is
        // dropped.
        auto endRun = [&] {
            if (run.size() >= 2)
            {
                Stroke piece;
                piece.uid = firstPiece ? s.uid : takeUid();
                piece.colour = s.colour;
                piece.tool = s.tool;
                piece.width = s.width;
                piece.muted = s.muted;
                piece.points = std::move (run);
                piece.computeDerived();
                out.push_back (std::move (piece));
                firstPiece = false;
            }
            run.clear();
        };
        for (const auto& p : densify (s.points, r * 0.5f))
        {
            const float dx = p.x - x, dy = p.y - y;
            if (dx * dx + dy * dy <= r2)
                endRun();
            else
                run.push_back (p);
        }
        endRun();
    }
    strokes = std::move (out);
    announce();
    return true;
}
} // namespace qz
