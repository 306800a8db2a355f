/*
 * Tests PitchMap, which turns a scan bucket into a MIDI note from a key, a scale and an octave
 * count. It also checks the scale and key name tables and makeSpirograph's stroke geometry. The
 * cases pin the base note for each octave count, out-of-range and extreme buckets, and scale
 * indices outside the table. The spirograph cases check the point count, the centre and aspect
 * scaling, minimum sizes, clamping into the unit square and a zero rolling radius.
 */
#include <gtest/gtest.h>

#include "engine/model/PitchMap.h"
#include "engine/model/Spirograph.h"

#include <climits>
#include <cmath>

using namespace qz;

// With key 0, major and three octaves, the notes start at 48. Bucket 6 is 59 and bucket 7 wraps to
// the next octave at 60, while bucket -1 goes below to 47. The base drops an octave as the count
// grows: 48 for two and three octaves, 36 for four and five, 24 for six and eight. Key 9
// pentatonic from 57 reaches 81 at bucket 10, two five-note octaves up.
TEST (PitchMap, BucketsToNotes)
{
    // clang-format off
    struct Case { int key, scale, octaves, bucket, note; } cases[] = {
        { 0, 0, 3, 0, 48 }, { 0, 0, 3, 6, 59 }, { 0, 0, 3, 7, 60 }, { 0, 0, 3, 21, 84 }, { 0, 0, 3, -1, 47 },
        { 9, 6, 2, 0, 57 }, { 9, 6, 2, 10, 81 },
        { 9, 0, 8, 56, 126 },          // above 127: highest note of the scale that fits
        { 0, 0, 3, -200, 0 },          // far below: lowest note of the scale
        { 1, 5, 3, -200, 1 },          // C# pentatonic major: 0 is not in the scale, 1 is
        { 0, 0, 4, 0, 36 }, { 0, 0, 5, 0, 36 }, { 0, 0, 6, 0, 24 }, { 0, 0, 8, 0, 24 }, { 0, 0, 2, 0, 48 },
        { 0, 9, 2, 1, 51 },            // scale 9 behaves as 6 (pentatonic minor: 48 + 3)
        { 0, -1, 2, 1, 50 },           // scale -1 behaves as 0 (major: 48 + 2)
        { 0, 0, 3, INT_MAX, 127 - 0 }, // no overflow at the extremes
        { 0, 0, 3, INT_MIN, 0 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        PitchMap m { c.key, c.scale, c.octaves };
        EXPECT_EQ (m.midiForBucket (c.bucket), c.note)
            << c.key << "/" << c.scale << "/" << c.octaves << " b" << c.bucket;
    }
}

// Three octaves of a seven-note scale give 3*7+1 = 22 buckets, and scale 5 over two octaves gives
// 11.
TEST (PitchMap, GeometryAndTables)
{
    PitchMap m { 0, 0, 3 };
    EXPECT_EQ (m.bucketCount(), 22);
    EXPECT_EQ (PitchMap ({ 0, 5, 2 }).bucketCount(), 11);
    EXPECT_STREQ (kScales[1].name, "Natural Minor");
    EXPECT_EQ (kScales[6].count, 5);
    EXPECT_STREQ (kKeyNames[10], "A#");
}

// With default parameters the first point sits right of centre by 0.37 divided by the aspect. Each
// point's t equals its index, so the last of 481 has t 480, and the stroke takes the given colour,
// tool 0, uid 0 and is not muted.
TEST (Spirograph, DefaultShape)
{
    SpiroParams p;
    const float aspect = 2.0f;
    auto s = makeSpirograph (p, 4, 0.02f, aspect);
    ASSERT_EQ (s.points.size(), 481u);
    EXPECT_NEAR (s.points[0].x, 0.5f + 0.37f / aspect, 1e-5f);
    EXPECT_NEAR (s.points[0].y, 0.5f, 1e-5f);
    EXPECT_EQ (s.points[480].t, 480.0f);
    EXPECT_EQ (s.uid, 0u);
    EXPECT_EQ (s.tool, 0);
    EXPECT_EQ (s.colour, 4);
    EXPECT_FALSE (s.muted);
    EXPECT_GT (s.length, 0.0f);
}

// Five points with zero turns are raised to 17. A negative aspect is treated as 0.1, and even an
// oversized epitrochoid stays inside the unit square. A rolling radius of zero still yields finite
// points.
TEST (Spirograph, FloorsAndClamps)
{
    SpiroParams p;
    p.points = 5;
    p.turns = 0;
    EXPECT_EQ (makeSpirograph (p, 0, 0.01f, 1.0f).points.size(), 17u);

    SpiroParams big;
    big.fixedRadius = 2.0f;
    big.epitrochoid = true;
    auto s = makeSpirograph (big, 0, 0.01f, -3.0f); // aspect treated as 0.1
    EXPECT_EQ (s.points.size(), 481u);
    for (const auto& pt : s.points)
    {
        EXPECT_GE (pt.x, 0.0f);
        EXPECT_LE (pt.x, 1.0f);
        EXPECT_GE (pt.y, 0.0f);
        EXPECT_LE (pt.y, 1.0f);
    }

    SpiroParams degenerate;
    degenerate.rollingRadius = 0.0f;
    auto d = makeSpirograph (degenerate, 0, 0.01f, 1.0f);
    ASSERT_FALSE (d.points.empty());
    EXPECT_TRUE (std::isfinite (d.points[0].x));
}
