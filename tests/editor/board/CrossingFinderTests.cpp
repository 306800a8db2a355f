/*
 * Tests that findCrossings reports where strokes cross. A hand-built case has exactly one
 * crossing, and a random set of wandering polylines plus spirograph strokes is checked against an
 * exhaustive search at two result limits. polyline builds a stroke from flat points, bruteForce
 * gives the reference list, and expectSame demands it match entry for entry.
 */
#include <gtest/gtest.h>

#include "editor/board/CrossingFinder.h"
#include "engine/model/Spirograph.h"

#include <cmath>
#include <random>

namespace
{
qz::Stroke polyline (uint32_t uid, std::vector<std::pair<float, float>> pts)
{
    qz::Stroke s;
    s.uid = uid;
    for (auto [x, y] : pts)
        s.points.push_back ({ x, y, 0.0f });
    // Runs only after every point is pushed, so derived values see the whole stroke.
    s.computeDerived();
    return s;
}

// Every pair, every segment pair: the finder must give the same list, in the same order.
std::vector<qz::Intersection> bruteForce (const std::vector<qz::Stroke>& strokes, size_t limit)
{
    std::vector<qz::Intersection> out;
    for (size_t i = 0; i < strokes.size(); ++i)
        for (size_t j = i + 1; j < strokes.size(); ++j)
        {
            const auto& a = strokes[i];
            const auto& b = strokes[j];
            if (a.points.size() < 2 || b.points.size() < 2)
                continue;
            // Strict comparisons: boxes that merely touch are still searched.
            if (a.maxX < b.minX || b.maxX < a.minX || a.maxY < b.minY || b.maxY < a.minY)
                continue;
            for (size_t p = 0; p + 1 < a.points.size(); ++p)
                for (size_t q = 0; q + 1 < b.points.size(); ++q)
                {
                    const auto &a0 = a.points[p], &a1 = a.points[p + 1], &b0 = b.points[q], &b1 = b.points[q + 1];
                    const float rx = a1.x - a0.x, ry = a1.y - a0.y, sx = b1.x - b0.x, sy = b1.y - b0.y;
                    const float qx = b0.x - a0.x, qy = b0.y - a0.y;
                    // 2D cross product of the two directions; near zero the segments are parallel,
                    // so parallel or collinear overlaps are never reported.
                    const float den = rx * sy - ry * sx;
                    if (std::abs (den) < 1e-9f)
                        continue;
                    const float t = (qx * sy - qy * sx) / den, u = (qx * ry - qy * rx) / den;
                    // t runs along a, u along b; both ends are inclusive, so a crossing exactly at
                    // a shared vertex can be counted by both adjacent segments.
                    if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
                    {
                        // Results come in order of stroke pair (i, j), then segment p, then q,
                        // with the point taken along a.
                        out.push_back ({ a.uid, b.uid, a0.x + t * rx, a0.y + t * ry });
                        if (out.size() >= limit)
                            return out;
                    }
                }
        }
    return out;
}

void expectSame (const std::vector<qz::Intersection>& got, const std::vector<qz::Intersection>& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].uidA, want[i].uidA);
        EXPECT_EQ (got[i].uidB, want[i].uidB);
        // Exact float equality, not a tolerance.
        EXPECT_EQ (got[i].x, want[i].x);
        EXPECT_EQ (got[i].y, want[i].y);
    }
}
} // namespace

TEST (CrossingFinder, OneCrossingBetweenPointsGivesOneResult)
{
    const std::vector<qz::Stroke> strokes { polyline (7, { { 0.1f, 0.1f }, { 0.9f, 0.9f } }),
                                            polyline (9, { { 0.1f, 0.9f }, { 0.5f, 0.6f }, { 0.9f, 0.1f } }),
                                            polyline (11, { { 0.95f, 0.95f }, { 0.99f, 0.99f } }), // box apart
                                            polyline (12, { { 0.3f, 0.3f } }) };                   // one point
    const auto found = qz::findCrossings (strokes);
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].uidA, 7u);
    EXPECT_EQ (found[0].uidB, 9u);
    // Stroke 9's first segment gives u = 0.64/0.56 > 1, a miss; the second gives den = -0.72, t =
    // 0.4/0.72, so x = 0.1 + 0.8t = 1.225/2.25.
    EXPECT_NEAR (found[0].x, 1.225f / 2.25f, 1e-5f); // on the second segment of the later stroke
    EXPECT_NEAR (found[0].y, 1.225f / 2.25f, 1e-5f);
}

TEST (CrossingFinder, SkippingSegmentGroupsKeepsEveryResultInOrder)
{
    // Fixed seed, so the same strokes every run.
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> pos (0.0f, 1.0f), step (-0.05f, 0.05f);
    std::vector<qz::Stroke> strokes;
    for (uint32_t k = 1; k <= 30; ++k)
    {
        std::vector<std::pair<float, float>> pts;
        float x = pos (rng), y = pos (rng);
        for (int i = 0; i < 80; ++i)
        {
            pts.push_back ({ x, y });
            x = std::clamp (x + step (rng), 0.0f, 1.0f);
            y = std::clamp (y + step (rng), 0.0f, 1.0f);
        }
        strokes.push_back (polyline (k, pts));
    }
    // Spirals too: long strokes whose neighbouring segments turn all the time.
    for (uint32_t k = 0; k < 4; ++k)
    {
        qz::SpiroParams sp;
        sp.centreX = 0.4f + 0.05f * (float) k;
        sp.turns = 3;
        sp.points = 300;
        auto s = qz::makeSpirograph (sp, 0, 0.012f, 1.5f);
        s.uid = 100 + k;
        s.computeDerived();
        strokes.push_back (s);
    }
    // 37 cuts the list short, checking the finder stops at the same first results.
    for (size_t limit : { (size_t) 2048, (size_t) 37 })
        expectSame (qz::findCrossings (strokes, limit), bruteForce (strokes, limit));
}
