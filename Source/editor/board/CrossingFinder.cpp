/*
 * Finds where segments of different strokes cross, rejecting by boxes at three levels before the
 * exact test: whole strokes, runs of 16 consecutive segments, then single segments. Segment and
 * run boxes are built for every stroke once, before any pair is compared. Pairs are visited with i
 * before j, so each meeting of two segments is reported once with the earlier stroke first. The
 * search returns as soon as limit results are found.
 */
#include "editor/board/CrossingFinder.h"

#include <algorithm>
#include <cmath>

namespace qz
{
namespace
{
struct Box
{
    float minX, minY, maxX, maxY;

    // Boxes a rounding error apart still count as touching, so skipping never loses a crossing.
    bool touches (const Box& o) const noexcept
    {
        constexpr float slack = 1.0e-5f;
        return minX <= o.maxX + slack && o.minX <= maxX + slack && minY <= o.maxY + slack && o.minY <= maxY + slack;
    }
};

Box segmentBox (const StrokePoint& a, const StrokePoint& b) noexcept
{
    return { std::min (a.x, b.x), std::min (a.y, b.y), std::max (a.x, b.x), std::max (a.y, b.y) };
}

Box join (const Box& a, const Box& b) noexcept
{
    return { std::min (a.minX, b.minX), std::min (a.minY, b.minY), std::max (a.maxX, b.maxX),
             std::max (a.maxY, b.maxY) };
}

// A stroke's segments with their boxes, and boxes of runs of consecutive segments: neighbouring
// segments of a drawn line lie close together, so a run's box is small and rejects many at once.
struct SegmentTable
{
    static constexpr size_t kRun = 16;
    std::vector<Box> segments;
    std::vector<Box> runs;

    // Segment i joins points i and i + 1, and run r covers segments r * 16 to r * 16 + 15. A
    // 33-point stroke has 32 segments in 2 runs; a stroke with fewer than 2 points has none.
    void build (const Stroke& s)
    {
        segments.clear();
        runs.clear();
        for (size_t i = 0; i + 1 < s.points.size(); ++i)
        {
            segments.push_back (segmentBox (s.points[i], s.points[i + 1]));
            if (i % kRun == 0)
                runs.push_back (segments.back());
            else
                runs.back() = join (runs.back(), segments.back());
        }
    }
};

Box strokeBox (const Stroke& s) noexcept { return { s.minX, s.minY, s.maxX, s.maxY }; }
} // namespace

std::vector<Intersection> findCrossings (const std::vector<Stroke>& strokes, size_t limit)
{
    std::vector<Intersection> found;
    // A limit of 0 returns at once, without building any table.
    if (limit == 0)
        return found;

    std::vector<SegmentTable> tables (strokes.size());
    std::vector<size_t> candidates;
    for (size_t i = 0; i < strokes.size(); ++i)
        tables[i].build (strokes[i]);

    for (size_t i = 0; i < strokes.size(); ++i)
    {
        const auto& si = strokes[i];
        if (si.points.size() < 2)
            continue;
        for (size_t j = i + 1; j < strokes.size(); ++j)
        {
            const auto& sj = strokes[j];
            if (sj.points.size() < 2 || ! strokeBox (si).touches (strokeBox (sj)))
                continue;
            const auto& ti = tables[i];
            const auto& tj = tables[j];
            const Box boxJ = strokeBox (sj);

            for (size_t runA = 0; runA < ti.runs.size(); ++runA)
            {
                // A run of the earlier stroke away from the whole later stroke is skipped before
                // any run pair is tried.
                if (! ti.runs[runA].touches (boxJ))
                    continue;
                // The runs of the later stroke near this run of the earlier one, in order.
                candidates.clear();
                for (size_t runB = 0; runB < tj.runs.size(); ++runB)
                    if (ti.runs[runA].touches (tj.runs[runB]))
                        candidates.push_back (runB);
                if (candidates.empty())
                    continue;

                // The last run may be short: with 20 segments, run 1 covers segments 16 to 19.
                const size_t endA = std::min ((runA + 1) * SegmentTable::kRun, ti.segments.size());
                for (size_t a = runA * SegmentTable::kRun; a < endA; ++a)
                {
                    const Box boxA = ti.segments[a];
                    if (! boxA.touches (boxJ))
                        continue;
                    const auto& a0 = si.points[a];
                    const auto& a1 = si.points[a + 1];
                    const float rx = a1.x - a0.x, ry = a1.y - a0.y;

                    for (const size_t run : candidates)
                    {
                        if (! boxA.touches (tj.runs[run]))
                            continue;
                        const size_t end = std::min ((run + 1) * SegmentTable::kRun, tj.segments.size());
                        for (size_t b = run * SegmentTable::kRun; b < end; ++b)
                        {
                            if (! boxA.touches (tj.segments[b]))
                                continue;
                            const auto& b0 = sj.points[b];
                            const auto& b1 = sj.points[b + 1];
                            const float sx = b1.x - b0.x, sy = b1.y - b0.y;
                            const float qx = b0.x - a0.x, qy = b0.y - a0.y;
                            // den is the cross product of the two directions. Near zero the
                            // segments are parallel or degenerate and are skipped, so overlapping
                            // collinear segments report no crossing.
                            const float den = rx * sy - ry * sx;
                            if (std::abs (den) < 1.0e-9f)
                                continue;
                            // t and u place the meeting point as fractions along a and b, and both
                            // within 0..1, ends included, means the segments meet. For a from
                            // (0,0) to (1,1) and b from (0,1) to (1,0): den = -1 - 1 = -2, t = (0
                            // - 1) / -2 = 0.5, u = 0.5, crossing at (0.5, 0.5).
                            const float t = (qx * sy - qy * sx) / den;
                            const float u = (qx * ry - qy * rx) / den;
                            if (t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f)
                            {
                                // A crossing exactly at a shared point of two consecutive segments
                                // can satisfy both tests and be added once for each.
                                found.push_back ({ si.uid, sj.uid, a0.x + t * rx, a0.y + t * ry });
                                if (found.size() >= limit)
                                    return found;
                            }
                        }
                    }
                }
            }
        }
    }
    return found;
}
} // namespace qz
