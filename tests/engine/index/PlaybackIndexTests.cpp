/*
 * Checks IndexBuilder's output against hand-worked expectations. The output is a PlaybackIndex:
 * each column is a 1/1024-wide slice of the board's x and holds at most 24 entries, alongside one
 * resampled Trace path. The fixture keeps one composition, grid, builder and heap index, so each
 * build() overwrites the previous result. The tests cover dots, line runs split where x reverses,
 * grid runs that follow strokes, the caps on strokes, entries and run numbers, and Trace
 * selection. ReferenceBuilder repeats the stroke part of the build in the plainest way, and one
 * test compares the two on seeded random drawings.
 */
#include <gtest/gtest.h>

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"
#include "engine/index/IndexBuilder.h"
#include "engine/index/PlaybackIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace qz;

namespace
{
using Entry = PlaybackIndex::Entry;

// computeDerived runs after every field is set, so the derived values the build reads (length and
// the min/max box, as ReferenceBuilder uses them) match the points.
Stroke makeStroke (std::vector<StrokePoint> points, std::uint32_t uid = 1, int colour = 3, int tool = 2,
                   float width = 0.012f)
{
    Stroke s;
    s.uid = uid;
    s.points = std::move (points);
    s.colour = colour;
    s.tool = tool;
    s.width = width;
    s.computeDerived();
    return s;
}

// A stroke of `n` points evenly spaced on the straight line from a to b.
Stroke straight (StrokePoint a, StrokePoint b, int n, std::uint32_t uid = 1)
{
    std::vector<StrokePoint> pts;
    for (int i = 0; i < n; ++i)
    {
        // Spaces the points by i / (n - 1), so the first point is exactly a and the last exactly
        // b; n must be at least 2.
        const float f = static_cast<float> (i) / static_cast<float> (n - 1);
        pts.push_back ({ a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 0.0f });
    }
    return makeStroke (pts, uid);
}

Stroke circle (int n, float gapAngle, std::uint32_t uid)
{
    std::vector<StrokePoint> pts;
    // The points sweep from angle 0 to 2π minus the gap on a radius of 0.2 around the board's
    // centre. The two ends are therefore gapAngle radians apart, a chord of about 0.2 * gapAngle.
    const float span = 6.2831853f - gapAngle;
    for (int i = 0; i < n; ++i)
    {
        const float a = span * static_cast<float> (i) / static_cast<float> (n - 1);
        pts.push_back ({ 0.5f + 0.2f * std::cos (a), 0.5f + 0.2f * std::sin (a), 0.0f });
    }
    return makeStroke (pts, uid);
}

// One index object is reused by every build() in a test, which lets a test plant stale counts and
// check that the build clears them.
struct IndexFixture : ::testing::Test
{
    CompositionModel composition;
    GridModel grid;
    IndexBuilder builder;
    std::unique_ptr<PlaybackIndex> index = std::make_unique<PlaybackIndex>();

    void build() { builder.build (composition, grid, *index); }
    const PlaybackIndex::Column& column (int c) const { return index->columns[(size_t) c]; }
    const Entry& entry (int c, int i) const { return column (c).entries[(size_t) i]; }

    // Column numbers come out in ascending order, so front() and back() are the leftmost and
    // rightmost columns the build touched.
    std::vector<int> nonEmptyColumns() const
    {
        std::vector<int> out;
        for (int c = 0; c < PlaybackIndex::kColumns; ++c)
            if (column (c).count > 0)
                out.push_back (c);
        return out;
    }
    int totalEntries() const
    {
        int n = 0;
        for (const auto& col : index->columns)
            n += col.count;
        return n;
    }
};

// --- a literal builder, one full pass over the columns per run, to check the fast one against ------

struct ReferenceBuilder
{
    // Each array holds one slot per column. loY/hiY are the y range of everything drawn there,
    // loX/hiX the x range. yLo/yHi are the y at the leftmost and at the rightmost x, not the
    // lowest and highest y.
    static constexpr int N = PlaybackIndex::kColumns;
    std::vector<float> loY = std::vector<float> (N), hiY = std::vector<float> (N), yLo = std::vector<float> (N),
                       yHi = std::vector<float> (N), loX = std::vector<float> (N), hiX = std::vector<float> (N);

    // floor(x * 1024) with only an upper clamp, so x = 1.0 lands in the last column instead of one
    // past it; callers clamp x to [0, 1] before calling. Example: 0.5 → 512, 0.99999 → 1023.
    static int col (float x) { return std::min (static_cast<int> (std::floor (x * 1024.0f)), N - 1); }

    // The x tests use <= and >=, so a later point at the same extreme x replaces the recorded y.
    // This only matters while the column's x extent is non-zero; otherwise run() uses the
    // midpoint.
    void update (int c, float px, float py)
    {
        loY[(size_t) c] = std::min (loY[(size_t) c], py);
        hiY[(size_t) c] = std::max (hiY[(size_t) c], py);
        if (px <= loX[(size_t) c])
        {
            loX[(size_t) c] = px;
            yLo[(size_t) c] = py;
        }
        if (px >= hiX[(size_t) c])
        {
            hiX[(size_t) c] = px;
            yHi[(size_t) c] = py;
        }
    }

    // Only x is clamped; y passes through unchanged. The endpoints are ordered by x, so a segment
    // yields the same column values whichever way it was drawn.
    void segment (StrokePoint a, StrokePoint b)
    {
        a.x = std::clamp (a.x, 0.0f, 1.0f);
        b.x = std::clamp (b.x, 0.0f, 1.0f);
        const StrokePoint l = a.x <= b.x ? a : b;
        const StrokePoint r = a.x <= b.x ? b : a;
        const int cL = col (l.x), cR = col (r.x);
        // A segment inside one column records just its two endpoints. This avoids the
        // interpolation below, whose dx may be zero here.
        if (cL == cR)
        {
            update (cL, l.x, l.y);
            update (cL, r.x, r.y);
            return;
        }
        // Here cL < cR, so r.x > l.x and dx is positive. Each column gets the segment clipped to
        // its own [c/1024, (c+1)/1024] slice, with y interpolated linearly. Example: (0.5, 0.2) to
        // (515/1024, 0.5) gives column 512 x from 512/1024 to 513/1024 and y from 0.2 to 0.3.
        // Column 515 gets only the end point, with x0 == x1.
        const float dx = r.x - l.x, dy = r.y - l.y;
        for (int c = cL; c <= cR; ++c)
        {
            const float x0 = std::max (c / 1024.0f, l.x), x1 = std::min ((c + 1) / 1024.0f, r.x);
            update (c, x0, l.y + (x0 - l.x) / dx * dy);
            update (c, x1, l.y + (x1 - l.x) / dx * dy);
        }
    }

    // A column takes entries until it holds 24; later ones are dropped without notice, so earlier
    // strokes and earlier runs keep their place.
    static void put (PlaybackIndex& index, int c, const Entry& e)
    {
        auto& column = index.columns[(size_t) c];
        if (column.count < 24)
            column.entries[(size_t) column.count++] = e;
    }

    // The ±1e9 sentinels make hi < lo in any column the run never reaches. The comparison below is
    // written as a negation so that NaN bounds also skip the column. The points from..to form one
    // run, and each reached column gets one entry, appended in ascending column order.
    void run (const Stroke& s, int from, int to, Entry e, PlaybackIndex& index)
    {
        std::fill (loY.begin(), loY.end(), 1e9f);
        std::fill (loX.begin(), loX.end(), 1e9f);
        std::fill (hiY.begin(), hiY.end(), -1e9f);
        std::fill (hiX.begin(), hiX.end(), -1e9f);
        for (int i = from; i < to; ++i)
            segment (s.points[(size_t) i], s.points[(size_t) i + 1]);
        for (int c = 0; c < N; ++c)
        {
            if (! (hiY[(size_t) c] >= loY[(size_t) c]))
                continue;
            e.yMin = loY[(size_t) c];
            e.yMax = hiY[(size_t) c];
            // When the run covers under a quarter of a column's width in x, there is no meaningful
            // left or right side. Entry and exit both take the middle of the y range, for example
            // 0.4 for a vertical line from 0.2 to 0.6.
            const bool narrow = hiX[(size_t) c] - loX[(size_t) c] < 1.0f / 4096.0f;
            e.yIn = narrow ? (e.yMin + e.yMax) / 2 : yLo[(size_t) c];
            e.yOut = narrow ? (e.yMin + e.yMax) / 2 : yHi[(size_t) c];
            put (index, c, e);
        }
    }

    // Builds only the stroke part: no grid entries and no Trace. Its result matches IndexBuilder's
    // only when the grid is empty.
    void build (const CompositionModel& comp, PlaybackIndex& index)
    {
        index.clear();
        // At most the first 512 strokes are indexed. Muted or empty strokes are skipped but still
        // use up their position, so strokeIndex is always the position in comp.strokes.
        for (size_t i = 0; i < comp.strokes.size() && i < 512; ++i)
        {
            const Stroke& s = comp.strokes[i];
            if (s.muted || s.points.empty())
                continue;
            Entry e;
            e.uid = s.uid;
            e.strokeIndex = (std::uint16_t) i;
            e.colour = (std::uint8_t) s.colour;
            // Example: width 0.012 → floor(48) = 48; 0.036 → 144; anything at or above 0.06375 →
            // 255; zero or negative → 1.
            e.widthCode = (std::uint8_t) std::clamp (std::floor (s.width * 4000.0f), 1.0f, 255.0f);
            // tool * 9 + colour: tool 1 with colour 5 gives 14, tool 3 with colour 4 gives 31.
            e.sound = (std::uint8_t) (s.tool * 9 + s.colour);
            const int n = (int) s.points.size();
            // A stroke is a dot when it has fewer than 3 points, however long it is. It is also a
            // dot when it is shorter than 0.03 and its box is under 0.025 both wide and high. A
            // dot is one entry at its box centre, with every y field set to the box's middle y.
            const bool dot = n < 3 || (s.length < 0.03f && s.maxX - s.minX < 0.025f && s.maxY - s.minY < 0.025f);
            if (dot)
            {
                e.yMin = e.yMax = e.yIn = e.yOut = (s.minY + s.maxY) / 2;
                put (index, col (std::clamp ((s.minX + s.maxX) / 2, 0.0f, 1.0f)), e);
                continue;
            }
            e.isLine = 1;
            // A run continues until a segment moves x against the run's direction, with 1e-6 as
            // the dead band. If the run's first segment is vertical (dir 0), nothing ever breaks
            // it, so the rest of the stroke is one run. The next run starts on the point where the
            // last one ended, so the turning column gets entries from both runs.
            int start = 0, runNo = 0;
            while (start < n - 1)
            {
                const float d = s.points[(size_t) start + 1].x - s.points[(size_t) start].x;
                const int dir = d > 1e-6f ? 1 : (d < -1e-6f ? -1 : 0);
                int end = start + 1;
                while (end < n - 1)
                {
                    const float de = s.points[(size_t) end + 1].x - s.points[(size_t) end].x;
                    if ((dir > 0 && de < -1e-6f) || (dir < 0 && de > 1e-6f))
                        break;
                    ++end;
                }
                // runNo keeps counting past 255, but the stored value stops there, so every run
                // from the 256th on is numbered 255.
                e.runIndex = (std::uint8_t) std::min (runNo++, 255);
                run (s, start, end, e, index);
                start = end;
            }
        }
    }
};

// ASSERT in this helper leaves the helper at the first mismatch, reporting the column and entry
// index. The caller then carries on to its next statement.
void expectSameEntries (const PlaybackIndex& a, const PlaybackIndex& b)
{
    for (int c = 0; c < PlaybackIndex::kColumns; ++c)
    {
        const auto& ca = a.columns[(size_t) c];
        const auto& cb = b.columns[(size_t) c];
        ASSERT_EQ (ca.count, cb.count) << "column " << c;
        for (int i = 0; i < ca.count; ++i)
        {
            const Entry& x = ca.entries[(size_t) i];
            const Entry& y = cb.entries[(size_t) i];
            ASSERT_TRUE (x.uid == y.uid && x.strokeIndex == y.strokeIndex && x.colour == y.colour
                         && x.isLine == y.isLine && x.widthCode == y.widthCode && x.runIndex == y.runIndex
                         && x.isGrid == y.isGrid && x.sound == y.sound && x.yMin == y.yMin && x.yMax == y.yMax
                         && x.yIn == y.yIn && x.yOut == y.yOut)
                << "column " << c << " entry " << i;
        }
    }
}

// Six shapes: 0 zigzags between the left and right fifths of the board, 1 is a tiny scribble that
// is often a dot, and 2 starts with a vertical segment. The rest drift right, since (u - 0.4) *
// 0.05 averages +0.005 a step. One-point strokes occur (n can be 1), every 17th uid is muted, and
// colour and tool follow the uid.
Stroke randomStroke (std::mt19937& rng, std::uint32_t uid)
{
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::uniform_int_distribution<int> kind (0, 5);
    std::vector<StrokePoint> pts;
    const int n = std::uniform_int_distribution<int> (1, 60) (rng);
    float x = u (rng), y = u (rng);
    const int k = kind (rng);
    for (int i = 0; i < n; ++i)
    {
        pts.push_back ({ x, y, 0.0f });
        if (k == 0) // zigzag across much of the board
            x = (i % 2 == 0) ? u (rng) * 0.2f : 0.8f + u (rng) * 0.2f;
        else if (k == 1) // tiny scribble, often a dot
            x += (u (rng) - 0.5f) * 0.004f;
        else if (k == 2 && i == 0) // vertical start
            x += 0.0f;
        else
            x += (u (rng) - 0.4f) * 0.05f;
        y += (u (rng) - 0.5f) * (k == 1 ? 0.004f : 0.08f);
        x = std::clamp (x, 0.0f, 1.0f);
        y = std::clamp (y, 0.0f, 1.0f);
    }
    Stroke s = makeStroke (pts, uid, (int) (uid % 9), (int) (uid % 4), 0.004f + 0.032f * u (rng));
    s.muted = uid % 17 == 0;
    return s;
}
} // namespace

// Pins the entry at 28 bytes. It also pins the default widthCode at 48, the code widthCodeOf gives
// for 0.012.
TEST (PlaybackIndexLayout, FreshIndexIsEmptyWithDefaultWidthCode)
{
    auto index = std::make_unique<PlaybackIndex>();
    EXPECT_EQ (sizeof (Entry), 28u);
    EXPECT_EQ (index->trace.valid, 0);
    for (const auto& column : index->columns)
    {
        ASSERT_EQ (column.count, 0);
        for (const auto& e : column.entries)
            ASSERT_TRUE (e.uid == 0 && e.strokeIndex == 0 && e.colour == 0 && e.isLine == 0 && e.widthCode == 48
                         && e.runIndex == 0 && e.isGrid == 0 && e.sound == 0 && e.yMin == 0 && e.yMax == 0 && e.yIn == 0
                         && e.yOut == 0);
    }
}

// 0.036f is stored slightly below 0.036, so its product with 4000 is 143.9999938 in exact
// arithmetic. That rounds to 144.0f in float, giving 144, whereas double arithmetic would floor to
// 143. NaN, negative and tiny widths all go to 1.
TEST (IndexBuilderCodes, WidthCodeIsSinglePrecisionAndClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    // clang-format off
    const struct { float width; int code; } cases[] = {
        { 0.012f, 48 }, { 0.036f, 144 }, { 0.004f, 16 }, { 0.0f, 1 }, { -0.5f, 1 }, { 0.00001f, 1 },
        { 0.06375f, 255 }, { 1.0f, 255 }, { inf, 255 }, { -inf, 1 },
        { std::numeric_limits<float>::quiet_NaN(), 1 },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (IndexBuilder::widthCodeOf (c.width), c.code) << c.width;
}

// Example: 0.99999 * 1024 is about 1023.99, giving 1023. NaN must go to 0 and +infinity to 1023,
// so no input can index outside the columns.
TEST (IndexBuilderCodes, ColumnOfClampsIncludingNaN)
{
    // clang-format off
    const struct { float x; int column; } cases[] = {
        { 0.0f, 0 }, { 0.5f, 512 }, { 1.0f, 1023 }, { 0.99999f, 1023 }, { -3.0f, 0 }, { 7.0f, 1023 },
        { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 1023 },
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ (IndexBuilder::columnOf (c.x), c.column) << c.x;
}

// The products wrap in 32-bit unsigned arithmetic and the top bit is always set; (0, 0) yields the
// top bit alone.
TEST (IndexBuilderCodes, GridUidSetsTopBitAndWraps)
{
    EXPECT_EQ (IndexBuilder::gridUid (0, 0), 0x80000000u);
    EXPECT_EQ (IndexBuilder::gridUid (2, 4), ((2u * 73856093u) ^ (4u * 19349663u)) | 0x80000000u);
    EXPECT_EQ (IndexBuilder::gridUid (15, 11), ((15u * 73856093u) ^ (11u * 19349663u)) | 0x80000000u);
}

// Plants a stale count and a valid Trace to show that build resets both, not just adds to them.
TEST_F (IndexFixture, EmptyDrawingGivesEmptyIndex)
{
    index->columns[5].count = 7; // left over from an earlier build
    index->trace.valid = 1;
    build();
    EXPECT_EQ (totalEntries(), 0);
    EXPECT_EQ (index->trace.valid, 0);
}

TEST_F (IndexFixture, MutedAndPointlessStrokesAreSilentAndNotTraced)
{
    Stroke muted = straight ({ 0.0f, 0.5f }, { 1.0f, 0.5f }, 10, 7);
    muted.muted = true;
    composition.strokes.push_back (muted);
    Stroke empty;
    empty.uid = 8;
    composition.strokes.push_back (empty);
    build();
    EXPECT_EQ (totalEntries(), 0);
    EXPECT_EQ (index->trace.valid, 0);
}

// The points are 0.8 apart, but with only two points the stroke is a dot at x 0.5, column 512.
// widthCode 144 comes from 0.036, and sound 14 from tool 1 * 9 + colour 5.
TEST_F (IndexFixture, TwoPointStrokeIsADotAtItsCentre)
{
    composition.strokes.push_back (makeStroke ({ { 0.1f, 0.5f }, { 0.9f, 0.5f } }, 42, 5, 1, 0.036f));
    build();
    ASSERT_EQ (nonEmptyColumns(), std::vector<int> { 512 });
    const Entry& e = entry (512, 0);
    EXPECT_EQ (column (512).count, 1);
    EXPECT_EQ (e.uid, 42u);
    EXPECT_EQ (e.strokeIndex, 0);
    EXPECT_EQ (e.colour, 5);
    EXPECT_EQ (e.isLine, 0);
    EXPECT_EQ (e.widthCode, 144);
    EXPECT_EQ (e.runIndex, 0);
    EXPECT_EQ (e.isGrid, 0);
    EXPECT_EQ (e.sound, 14);
    EXPECT_EQ (e.yMin, 0.5f);
    EXPECT_EQ (e.yMax, 0.5f);
    EXPECT_EQ (e.yIn, 0.5f);
    EXPECT_EQ (e.yOut, 0.5f);
}

TEST_F (IndexFixture, ShortScribbleIsADotAndALongerOneIsALine)
{
    // 4 points within 0.01 of each other: length below 0.03 and a small box.
    composition.strokes.push_back (
        makeStroke ({ { 0.300f, 0.40f }, { 0.302f, 0.40f }, { 0.304f, 0.41f }, { 0.302f, 0.41f } }));
    // Box under 0.025 but a length above 0.03 (back and forth): a line.
    composition.strokes.push_back (
        makeStroke ({ { 0.70f, 0.40f }, { 0.72f, 0.40f }, { 0.70f, 0.40f }, { 0.72f, 0.40f }, { 0.70f, 0.40f } }, 2));
    // The first stroke's centre is x 0.302 and its middle y is 0.405. The second's four segments
    // each reverse x, giving four runs that all cross the column of 0.71.
    build();
    const int dotColumn = IndexBuilder::columnOf (0.302f);
    ASSERT_EQ (column (dotColumn).count, 1);
    EXPECT_EQ (entry (dotColumn, 0).isLine, 0);
    EXPECT_FLOAT_EQ (entry (dotColumn, 0).yMin, 0.405f);
    const int lineColumn = IndexBuilder::columnOf (0.71f);
    ASSERT_EQ (column (lineColumn).count, 4); // four runs
    EXPECT_EQ (entry (lineColumn, 3).runIndex, 3);
    EXPECT_EQ (entry (lineColumn, 0).isLine, 1);
}

// 0.1 * 1024 = 102.4 → column 102 and 0.2 * 1024 = 204.8 → column 204, so 103 columns, each with
// one flat entry.
TEST_F (IndexFixture, HorizontalLineFillsItsColumns)
{
    composition.strokes.push_back (makeStroke ({ { 0.1f, 0.5f }, { 0.15f, 0.5f }, { 0.2f, 0.5f } }));
    build();
    const auto cols = nonEmptyColumns();
    ASSERT_EQ (cols.front(), 102);
    ASSERT_EQ (cols.back(), 204);
    ASSERT_EQ (cols.size(), 103u);
    for (int c : cols)
    {
        const Entry& e = entry (c, 0);
        ASSERT_EQ (column (c).count, 1);
        EXPECT_TRUE (e.yMin == 0.5f && e.yMax == 0.5f && e.yIn == 0.5f && e.yOut == 0.5f && e.runIndex == 0
                     && e.isLine == 1 && e.widthCode == 48)
            << c;
    }
}

// Run 0 goes from x 0.1 to 0.3 and run 1 from 0.3 back to 0.15. So the column of 0.12 sees only
// run 0, and the column of 0.2 sees both, run 0 first because runs are indexed in order. The
// line's slope is 0.4 / 0.2 = 2.
TEST_F (IndexFixture, VeeGivesTwoRunsThatOverlap)
{
    // Right and up from (0.1, 0.2) to (0.3, 0.6), then back left to (0.15, 0.8).
    composition.strokes.push_back (makeStroke ({ { 0.1f, 0.2f }, { 0.3f, 0.6f }, { 0.15f, 0.8f } }));
    build();
    const int onlyFirst = IndexBuilder::columnOf (0.12f);
    const int both = IndexBuilder::columnOf (0.2f);
    EXPECT_EQ (column (onlyFirst).count, 1);
    ASSERT_EQ (column (both).count, 2);
    const Entry& first = entry (both, 0);
    const Entry& second = entry (both, 1);
    EXPECT_EQ (first.runIndex, 0);
    EXPECT_EQ (second.runIndex, 1);
    // Run 0 rises with x (y grows by 2 per unit of x): it enters lower on the board's y than it leaves.
    const float left = both / 1024.0f, right = (both + 1) / 1024.0f;
    EXPECT_NEAR (first.yIn, 0.2f + (left - 0.1f) * 2.0f, 1e-5f);
    EXPECT_NEAR (first.yOut, 0.2f + (right - 0.1f) * 2.0f, 1e-5f);
    EXPECT_EQ (first.yMin, first.yIn);
    EXPECT_EQ (first.yMax, first.yOut);
    // Run 1 falls as x grows: its smallest x is its largest y.
    EXPECT_GT (second.yIn, second.yOut);
    EXPECT_EQ (IndexBuilder::columnOf (0.3f), nonEmptyColumns().back());
}

// The vertical first segment leaves the direction undecided, so the reversal at x 0.4 does not
// split the stroke. At x 0.3 the return pass is at y ≈ 0.3 + (0.1 / 0.15) * 0.4 ≈ 0.57.
TEST_F (IndexFixture, VerticalStartMakesOneRunSpanningBothPasses)
{
    composition.strokes.push_back (makeStroke ({ { 0.2f, 0.1f }, { 0.2f, 0.3f }, { 0.4f, 0.3f }, { 0.25f, 0.7f } }));
    build();
    const int c = IndexBuilder::columnOf (0.3f);
    ASSERT_EQ (column (c).count, 1);
    const Entry& e = entry (c, 0);
    EXPECT_EQ (e.runIndex, 0);
    EXPECT_EQ (e.yMin, 0.3f);
    EXPECT_GT (e.yMax, 0.5f); // the return pass lies lower on the board
    // The first column holds the vertical segment itself and the start of the return pass.
    const int c0 = IndexBuilder::columnOf (0.2f);
    EXPECT_EQ (column (c0).count, 1);
    EXPECT_NEAR (entry (c0, 0).yMin, 0.1f, 1e-6f);
    for (int k = 0; k < PlaybackIndex::kColumns; ++k)
        for (int i = 0; i < column (k).count; ++i)
            ASSERT_EQ (entry (k, i).runIndex, 0);
}

// The three points share x 0.5, giving an x extent of 0, below the quarter-column threshold; the
// midpoint of 0.2 and 0.6 is 0.4.
TEST_F (IndexFixture, NarrowColumnSpanUsesTheMiddleForEntryAndExit)
{
    // A vertical line inside one column: x extent 0, so yIn = yOut = the middle.
    composition.strokes.push_back (makeStroke ({ { 0.5f, 0.2f }, { 0.5f, 0.3f }, { 0.5f, 0.6f } }));
    build();
    ASSERT_EQ (nonEmptyColumns(), std::vector<int> { 512 });
    const Entry& e = entry (512, 0);
    EXPECT_FLOAT_EQ (e.yMin, 0.2f);
    EXPECT_FLOAT_EQ (e.yMax, 0.6f);
    EXPECT_FLOAT_EQ (e.yIn, 0.4f);
    EXPECT_FLOAT_EQ (e.yOut, 0.4f);
}

// Strokes 0..23 fill every column they share, so stroke 24, stroke uid 100 and the grid run are
// dropped there. Grid entries come after stroke entries, so column 440 is full of strokes, while
// column 400 lies left of x 0.4 and holds only the grid run.
TEST_F (IndexFixture, FullColumnDropsLaterPieces)
{
    for (std::uint32_t i = 0; i < 25; ++i)
        composition.strokes.push_back (straight ({ 0.4f, 0.1f + 0.02f * i }, { 0.6f, 0.1f + 0.02f * i }, 5, i + 1));
    // A later stroke over the same columns and a grid run there are silent too.
    composition.strokes.push_back (straight ({ 0.45f, 0.9f }, { 0.55f, 0.9f }, 5, 100));
    grid.paint (6, 3, 1, 0); // grid column 6 covers index columns 384..447
    build();
    for (int c = IndexBuilder::columnOf (0.4f) + 1; c < IndexBuilder::columnOf (0.6f); ++c)
    {
        ASSERT_EQ (column (c).count, 24) << c;
        for (int i = 0; i < 24; ++i)
            ASSERT_EQ (entry (c, i).strokeIndex, i);
    }
    // Where the strokes do not reach, the grid run is indexed.
    ASSERT_EQ (column (400).count, 1);
    EXPECT_EQ (entry (400, 0).isGrid, 1);
    EXPECT_EQ (column (440).count, 24);
}

// The 24 full-width strokes fill every column before the 25th stroke is reached. Trace selection
// does not depend on the column caps, so that stroke, the longest at about 2.0, is still traced at
// strokeIndex 24.
TEST_F (IndexFixture, StrokeOverAFullBoardIsSilentButCanBeTraced)
{
    for (std::uint32_t i = 0; i < 24; ++i)
        composition.strokes.push_back (straight ({ 0.0f, 0.5f }, { 1.0f, 0.5f }, 4, i + 1));
    Stroke longer = makeStroke ({ { 0.0f, 0.1f }, { 1.0f, 0.1f }, { 0.0f, 0.2f } }, 50);
    composition.strokes.push_back (longer);
    build();
    EXPECT_EQ (totalEntries(), 24 * PlaybackIndex::kColumns);
    for (const auto& c : index->columns)
        ASSERT_NE (c.entries[23].uid, 50u);
    ASSERT_EQ (index->trace.valid, 1);
    EXPECT_EQ (index->trace.uid, 50u);
    EXPECT_EQ (index->trace.strokeIndex, 24);
}

// The 513th stroke is beyond the 512 cap for both the columns and the Trace. The trace falls back
// to the first of the zero-length two-point strokes.
TEST_F (IndexFixture, OnlyTheFirst512StrokesPlay)
{
    for (std::uint32_t i = 0; i < 512; ++i)
        composition.strokes.push_back (makeStroke ({ { 0.0f, 0.5f }, { 0.0f, 0.5f } }, i + 1)); // dots in column 0
    composition.strokes.push_back (straight ({ 0.1f, 0.5f }, { 0.9f, 0.5f }, 20, 9999));        // longest, but 513th
    build();
    EXPECT_EQ (nonEmptyColumns(), std::vector<int> { 0 });
    ASSERT_EQ (index->trace.valid, 1);
    EXPECT_EQ (index->trace.uid, 1u); // the earliest of the equally long (zero-length) strokes
}

// Point i has x 0.002 * (i / 2) for even i and the same plus 0.003 for odd i: 0, 0.003, 0.002,
// 0.005, 0.004, and so on. Each of the 299 segments reverses x, so there are 299 runs, and the
// last 44 are all numbered 255.
TEST_F (IndexFixture, RunIndexIsCappedAt255)
{
    // A sawtooth creeping right: forward 0.003, back 0.001, so every run reaches new columns.
    std::vector<StrokePoint> pts;
    for (int i = 0; i < 300; ++i)
        pts.push_back ({ 0.002f * (float) (i / 2) + (i % 2 == 1 ? 0.003f : 0.0f), 0.5f, 0.0f });
    composition.strokes.push_back (makeStroke (pts));
    build();
    int highest = 0;
    for (int c = 0; c < PlaybackIndex::kColumns; ++c)
        for (int i = 0; i < column (c).count; ++i)
            highest = std::max (highest, (int) entry (c, i).runIndex);
    EXPECT_EQ (highest, 255);
    const int last = nonEmptyColumns().back();
    EXPECT_EQ (entry (last, column (last).count - 1).runIndex, 255);
}

// The seed is fixed, so every run draws the same drawings. The 560-stroke rounds go past the 512
// cap, and the dense rounds fill many columns, so the count below shows that both builders met the
// 24-entry limit.
TEST_F (IndexFixture, MatchesAPlainFullWidthBuildOnRandomDrawings)
{
    auto reference = std::make_unique<PlaybackIndex>();
    ReferenceBuilder plain;
    std::mt19937 rng (1234);
    int fullColumns = 0;
    for (int round = 0; round < 8; ++round)
    {
        composition.strokes.clear();
        const int count = round < 3 ? 40 : (round < 6 ? 300 : 560);
        for (int i = 0; i < count; ++i)
            composition.strokes.push_back (randomStroke (rng, (std::uint32_t) i + 1));
        build();
        plain.build (composition, *reference);
        expectSameEntries (*index, *reference);
        for (const auto& column : index->columns)
            fullColumns += column.count == PlaybackIndex::kMaxEntries ? 1 : 0;
    }
    EXPECT_GT (fullColumns, 1000); // the skipping of full columns was exercised
}

// rasterSegment is called on a fresh builder, so the per-column arrays show exactly what this one
// segment writes. The segment rises 0.3 over three columns, or 0.1 per column, and both drawing
// directions must give the same values.
TEST_F (IndexFixture, RasterSegmentClipsToEachColumnInEitherDirection)
{
    const StrokePoint a { 0.5f, 0.2f }, b { 0.5f + 3.0f / 1024.0f, 0.5f };
    for (const bool reversed : { false, true })
    {
        IndexBuilder fresh;
        if (reversed)
            fresh.rasterSegment (b, a);
        else
            fresh.rasterSegment (a, b);
        for (int k = 0; k < 3; ++k)
        {
            const auto c = (size_t) (512 + k);
            EXPECT_FLOAT_EQ (fresh.smallestX()[c], (512 + k) / 1024.0f);
            EXPECT_FLOAT_EQ (fresh.largestX()[c], (513 + k) / 1024.0f);
            EXPECT_NEAR (fresh.yAtSmallestX()[c], 0.2f + 0.1f * (float) k, 1e-5f);
            EXPECT_NEAR (fresh.yAtLargestX()[c], 0.3f + 0.1f * (float) k, 1e-5f);
            EXPECT_EQ (fresh.smallestY()[c], fresh.yAtSmallestX()[c]);
            EXPECT_EQ (fresh.largestY()[c], fresh.yAtLargestX()[c]);
        }
        // Column 515 is touched only at its left edge by the segment's end.
        EXPECT_FLOAT_EQ (fresh.smallestY()[515], 0.5f);
        EXPECT_LT (fresh.largestY()[516], fresh.smallestY()[516]); // untouched
    }
}

// Only bounds are checked here: at most 24 entries per column, colour at most 8, and sound at most
// 35. 35 is 3 * 9 + 8, the highest tool * 9 + colour. A widthCode of at least 1 is also required.
TEST_F (IndexFixture, NonFiniteStrokesStayInsideTheIndex)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Points as a damaged state could hold them, bypassing the layer's clamps.
    Stroke s;
    s.uid = 5;
    s.points = { { nan, 0.5f }, { 0.3f, nan }, { inf, 0.2f }, { -inf, inf }, { 0.6f, 0.4f } };
    s.width = nan;
    s.colour = 40;
    s.tool = -3;
    s.computeDerived();
    composition.strokes.push_back (s);
    Stroke d = makeStroke ({ { nan, nan } }, 6);
    d.width = inf;
    composition.strokes.push_back (d);
    build();
    for (int c = 0; c < PlaybackIndex::kColumns; ++c)
    {
        ASSERT_LE (column (c).count, 24);
        for (int i = 0; i < column (c).count; ++i)
        {
            EXPECT_LE (entry (c, i).colour, 8);
            EXPECT_LE (entry (c, i).sound, 35);
            EXPECT_GE (entry (c, i).widthCode, 1);
        }
    }
    EXPECT_EQ (column (0).count > 0, true); // the NaN dot lands in column 0
}

// --- grid ----------------------------------------------------------------------------------------

TEST_F (IndexFixture, GridRunCoversItsSixtyFourColumns)
{
    // Grid column 2 maps to index columns 128..191. Grid column 0's run adds 0..63, making 128
    // columns in all. Rows become y = (row + 0.5) / 12, and strokeIndex 513 is 512 plus the slot
    // of the run's top cell.
    grid.paint (0, 0, 4, 1); // slot 0, elsewhere
    for (int row = 4; row <= 6; ++row)
        grid.paint (2, row, 3, 1); // value 12, slots 1..3
    build();
    const auto cols = nonEmptyColumns();
    ASSERT_EQ (cols.size(), 128u);
    for (int c = 128; c < 192; ++c)
    {
        ASSERT_EQ (column (c).count, 1);
        const Entry& e = entry (c, 0);
        EXPECT_EQ (e.uid, IndexBuilder::gridUid (2, 4));
        EXPECT_EQ (e.strokeIndex, 513);
        EXPECT_EQ (e.colour, 3);
        EXPECT_EQ (e.sound, 12);
        EXPECT_EQ (e.isLine, 1);
        EXPECT_EQ (e.isGrid, 1);
        EXPECT_EQ (e.widthCode, 48);
        EXPECT_EQ (e.runIndex, 0);
        EXPECT_EQ (e.yMin, 4.5f / 12.0f);
        EXPECT_EQ (e.yMax, 6.5f / 12.0f);
        EXPECT_EQ (e.yIn, (4.5f / 12.0f + 6.5f / 12.0f) / 2.0f);
        EXPECT_EQ (e.yOut, e.yIn);
    }
}

// Each case replaces the cells. Equal values in adjacent rows form one run, while a value change
// or an empty row starts a new run. A run takes its uid and slot from its top row; column 5 * 64 +
// 17 is one index column inside grid column 5.
TEST_F (IndexFixture, GridRunsSplitAtValueChangesAndGaps)
{
    const struct
    {
        std::vector<std::pair<int, int>> rowsAndValues; // in grid column 5
        std::vector<std::pair<int, int>> runs;          // top and bottom row of each run
    } cases[] = {
        { { { 4, 12 }, { 5, 12 }, { 6, 12 } }, { { 4, 6 } } },
        { { { 4, 12 }, { 5, 13 }, { 6, 12 } }, { { 4, 4 }, { 5, 5 }, { 6, 6 } } },
        { { { 1, 7 }, { 3, 7 }, { 4, 7 } }, { { 1, 1 }, { 3, 4 } } },
        { { { 0, 7 }, { 11, 7 } }, { { 0, 0 }, { 11, 11 } } },
    };
    for (const auto& tc : cases)
    {
        std::map<std::int64_t, std::int8_t> cells;
        for (auto [row, value] : tc.rowsAndValues)
            cells[GridModel::keyFor (5, row)] = (std::int8_t) value;
        grid.setCells (cells);
        build();
        const int c = 5 * 64 + 17;
        ASSERT_EQ (column (c).count, (int) tc.runs.size());
        for (size_t i = 0; i < tc.runs.size(); ++i)
        {
            const auto [top, bottom] = tc.runs[i];
            EXPECT_EQ (entry (c, (int) i).yMin, ((float) top + 0.5f) / 12.0f);
            EXPECT_EQ (entry (c, (int) i).yMax, ((float) bottom + 0.5f) / 12.0f);
            EXPECT_EQ (entry (c, (int) i).uid, IndexBuilder::gridUid (5, top));
            EXPECT_EQ (entry (c, (int) i).strokeIndex, 512 + grid.cellSlots.at (GridModel::keyFor (5, top)));
        }
    }
}

// 16 columns × 12 rows gives 192 cells, and values alternate 0 and 9 by row, so every cell is a
// run of one. The first index column of grid column 0 holds the stroke plus 12 runs. Grid column
// 15 has one slot removed, which leaves 1 + 11 entries.
TEST_F (IndexFixture, GridEntriesFollowStrokeEntriesAndUnslottedRunsAreSilent)
{
    composition.strokes.push_back (straight ({ 0.0f, 0.5f }, { 1.0f, 0.5f }, 10, 77));
    // A loaded grid may hold more than 192 cells; only the first 192 in key order have slots.
    std::map<std::int64_t, std::int8_t> cells;
    for (int column = 0; column < 16; ++column)
        for (int row = 0; row < 12; ++row)
            cells[GridModel::keyFor (column, row)] = (std::int8_t) ((row % 2) * 9);
    grid.cells = cells;
    grid.bump();
    grid.cells[GridModel::keyFor (15, 11)] = 9; // no slot is rebuilt for it
    grid.cellSlots.erase (GridModel::keyFor (15, 10));
    build();
    // Columns of grid column 0: the stroke, then 12 single-cell runs.
    ASSERT_EQ (column (10).count, 13);
    EXPECT_EQ (entry (10, 0).uid, 77u);
    EXPECT_EQ (entry (10, 1).isGrid, 1);
    // Grid column 15: row 10 lost its slot, so its run is not indexed.
    EXPECT_EQ (column (15 * 64).count, 12);
}

// --- Trace path ----------------------------------------------------------------------------------

TEST_F (IndexFixture, TraceFollowsTheLongestStrokeAtEqualArcLength)
{
    // Strokes 1 and 2 both have length 1.0, and the earlier one wins. Samples are spaced 1/1024 of
    // the length, so sample i has x = i/1024 even across the 0.25/0.75 split. The uneven split
    // shows that sampling follows arc length, not point count.
    composition.strokes.push_back (straight ({ 0.1f, 0.1f }, { 0.3f, 0.1f }, 3, 1));
    // Unequal segments: 0.25 then 0.75 of the length.
    composition.strokes.push_back (makeStroke ({ { 0.0f, 0.5f }, { 0.25f, 0.5f }, { 1.0f, 0.5f } }, 2, 4, 3));
    composition.strokes.push_back (straight ({ 0.0f, 0.9f }, { 1.0f, 0.9f }, 7, 3)); // as long: the earlier wins
    build();
    const auto& t = index->trace;
    ASSERT_EQ (t.valid, 1);
    EXPECT_EQ (t.uid, 2u);
    EXPECT_EQ (t.strokeIndex, 1);
    EXPECT_EQ (t.colour, 4);
    EXPECT_EQ (t.sound, 31);
    for (int i = 0; i < PlaybackIndex::kTracePoints; ++i)
    {
        ASSERT_NEAR (t.x[(size_t) i], (float) i / 1024.0f, 1e-6f) << i;
        ASSERT_EQ (t.y[(size_t) i], 0.5f);
    }
}

// Each case replaces the drawing with one circle. A closed path's last sample lies on the closing
// segment, nearer the first point. An open path's last sample lies near its final point.
TEST_F (IndexFixture, ClosedTraceIncludesTheSegmentBackToTheStart)
{
    // Ends 0.1 radian apart on a radius of 0.2 (about 0.02): closed. Ends 0.5 radian apart: open.
    const struct
    {
        float gap;
        bool closed;
    } cases[] = { { 0.1f, true }, { 0.5f, false } };
    for (const auto& tc : cases)
    {
        composition.strokes = { circle (200, tc.gap, 9) };
        build();
        const auto& t = index->trace;
        ASSERT_EQ (t.valid, 1);
        const StrokePoint first = composition.strokes[0].points.front();
        const StrokePoint last = composition.strokes[0].points.back();
        EXPECT_EQ (t.x[0], first.x);
        EXPECT_EQ (t.y[0], first.y);
        const float toFirst = std::hypot (t.x[1023] - first.x, t.y[1023] - first.y);
        const float toLast = std::hypot (t.x[1023] - last.x, t.y[1023] - last.y);
        if (tc.closed)
            EXPECT_LT (toFirst, toLast) << "closed path ends on the way back to its start";
        else
            EXPECT_LT (toLast, toFirst) << "open path ends near its last point";
    }
}

// Three identical points make a zero-length stroke. It is still traced, and every sample repeats
// the point.
TEST_F (IndexFixture, DegenerateTraceRepeatsItsPoint)
{
    composition.strokes.push_back (makeStroke ({ { 0.3f, 0.7f }, { 0.3f, 0.7f }, { 0.3f, 0.7f } }, 4));
    build();
    ASSERT_EQ (index->trace.valid, 1);
    for (int i = 0; i < PlaybackIndex::kTracePoints; ++i)
        ASSERT_TRUE (index->trace.x[(size_t) i] == 0.3f && index->trace.y[(size_t) i] == 0.7f);
}

// One point still makes a dot entry, but no Trace path.
TEST_F (IndexFixture, SinglePointCandidateGivesNoTrace)
{
    composition.strokes.push_back (makeStroke ({ { 0.3f, 0.7f } }, 4));
    build();
    EXPECT_EQ (index->trace.valid, 0);
    EXPECT_EQ (column (IndexBuilder::columnOf (0.3f)).count, 1); // still a dot
}
