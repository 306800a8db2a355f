/*
 * Tests the drawing layers. Stroke keeps bounds and length derived from its points.
 * CompositionModel adds, extends, replaces, hit-tests and erases strokes while keeping uids unique
 * and non-zero. GridModel paints and erases cells inside a 16 by 12 grid, with at most 192 slots
 * numbered in key order. Changes announce through onChange, and the tests count those notices to
 * check which operations report and which stay silent.
 */
#include <gtest/gtest.h>

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"

#include <cmath>
#include <limits>

using namespace qz;

namespace
{
// Colour 3, tool 2 and width 0.02 are set so that split pieces can be checked for carrying them
// over. computeDerived runs here because strokeHits and the bounds checks read the derived values
// directly, and uid 0 leaves the model to assign one.
Stroke line (std::initializer_list<StrokePoint> pts, uint32_t uid = 0)
{
    Stroke s;
    s.uid = uid;
    s.points = pts;
    s.colour = 3;
    s.tool = 2;
    s.width = 0.02f;
    s.computeDerived();
    return s;
}

// Wraps a CompositionModel with an onChange counter so that tests can tell silent operations from
// announcing ones.
struct CountingLayer
{
    CompositionModel model;
    int notices = 0;
    CountingLayer()
    {
        model.onChange = [this] { ++notices; };
    }
};
} // namespace

// Stale bounds and length on a stroke with no points must be reset to zero, not kept.
TEST (Stroke, DerivedValues)
{
    Stroke empty;
    empty.minX = 5.0f;
    empty.length = 3.0f;
    empty.computeDerived();
    EXPECT_EQ (empty.minX, 0.0f);
    EXPECT_EQ (empty.maxY, 0.0f);
    EXPECT_EQ (empty.length, 0.0f);

    auto s = line ({ { 0.1f, 0.5f, 0 }, { 0.4f, 0.9f, 0 }, { 0.2f, 0.2f, 0 } });
    EXPECT_FLOAT_EQ (s.minX, 0.1f);
    EXPECT_FLOAT_EQ (s.maxX, 0.4f);
    EXPECT_FLOAT_EQ (s.minY, 0.2f);
    EXPECT_FLOAT_EQ (s.maxY, 0.9f);
    // Length is the sum of the segment lengths: from (0.1,0.5) to (0.4,0.9) is sqrt(0.09+0.16) =
    // 0.5, then from (0.4,0.9) to (0.2,0.2) is sqrt(0.04+0.49).
    EXPECT_NEAR (s.length, 0.5f + std::sqrt (0.04f + 0.49f), 1e-6f);
}

// extendStroke skips points too close to the last one and clamps new points into the unit square.
// It keeps the given t, refreshes the derived values and never calls onChange.
TEST (CompositionModel, ExtendKeepsSpacingAndClamps)
{
    CountingLayer l;
    l.model.addStroke (line ({ { 0.5f, 0.5f, 0 } }));
    const auto uid = l.model.strokes[0].uid;
    l.notices = 0;

    l.model.extendStroke (uid, 0.501f, 0.5f, 1.0f); // 0.001 away: dropped
    EXPECT_EQ (l.model.strokes[0].points.size(), 1u);
    l.model.extendStroke (uid, 0.502f, 0.5f, 2.0f);
    EXPECT_EQ (l.model.strokes[0].points.size(), 2u);
    // (-0.2, 1.3) is clamped to the corner (0, 1), which in turn moves minX to 0.
    l.model.extendStroke (uid, -0.2f, 1.3f, 3.0f);
    EXPECT_EQ (l.model.strokes[0].points.back().x, 0.0f);
    EXPECT_EQ (l.model.strokes[0].points.back().y, 1.0f);
    EXPECT_EQ (l.model.strokes[0].points.back().t, 3.0f);
    EXPECT_EQ (l.model.strokes[0].minX, 0.0f); // derived values follow
    // A NaN x must not reach the stroke; here the stored x comes out as 0.
    l.model.extendStroke (uid, std::numeric_limits<float>::quiet_NaN(), 0.5f, 4.0f);
    EXPECT_EQ (l.model.strokes[0].points.back().x, 0.0f);
    EXPECT_EQ (l.model.strokes[0].points.back().y, 0.5f);
    l.model.extendStroke (999, 0.9f, 0.9f, 0.0f); // unknown uid: nothing
    EXPECT_EQ (l.notices, 0);                     // extending never announces
}

// A stroke added with uid 0 gets nextUid, which then advances. A supplied uid is kept, and nextUid
// only ever rises past it, so 40 takes it to 41 and a later 7 leaves it there.
TEST (CompositionModel, UidAssignment)
{
    CountingLayer l;
    l.model.addStroke (line ({ { 0, 0, 0 } }));
    EXPECT_EQ (l.model.strokes[0].uid, 1u);
    EXPECT_EQ (l.model.nextUid, 2u);

    CompositionModel m;
    m.addStroke (line ({ { 0, 0, 0 } }, 40));
    EXPECT_EQ (m.nextUid, 41u);
    m.addStroke (line ({ { 0, 0, 0 } }, 7));
    EXPECT_EQ (m.nextUid, 41u);
    EXPECT_EQ (l.notices, 1);
}

// With the counter at its maximum, assignment skips taken uids and zero: 0xffffffff and 1 are
// taken, so the next stroke gets 2 and the one after gets 3.
TEST (CompositionModel, UidsNeverZeroNorRepeatedAfterWrap)
{
    CompositionModel m;
    m.addStroke (line ({ { 0, 0, 0 } }, 1));
    m.addStroke (line ({ { 0, 0, 0 } }, 0xffffffffu)); // must not wrap the counter to 0
    EXPECT_NE (m.nextUid, 0u);
    m.nextUid = 0xffffffffu;
    m.addStroke (line ({ { 0, 0, 0 } })); // 0xffffffff is taken, 0 is never handed out, 1 is taken
    EXPECT_EQ (m.strokes.back().uid, 2u);
    m.addStroke (line ({ { 0, 0, 0 } }));
    EXPECT_EQ (m.strokes.back().uid, 3u);
}

// setStrokes clamps the loaded points, keeps their times and recomputes derived values. After
// clamping the points are (0,1) and (0.5,0.5), so maxX is 0.5. It leaves nextUid untouched and
// notifies once.
TEST (CompositionModel, SetStrokesClampsAndKeepsNextUid)
{
    CountingLayer l;
    l.model.nextUid = 9;
    Stroke s;
    s.uid = 3;
    s.points = { { -1.0f, 2.0f, 7.0f }, { 0.5f, 0.5f, 8.0f } };
    l.model.setStrokes ({ s });
    EXPECT_EQ (l.model.strokes[0].points[0].x, 0.0f);
    EXPECT_EQ (l.model.strokes[0].points[0].y, 1.0f);
    EXPECT_EQ (l.model.strokes[0].points[0].t, 7.0f);
    EXPECT_FLOAT_EQ (l.model.strokes[0].maxX, 0.5f);
    EXPECT_EQ (l.model.nextUid, 9u);
    EXPECT_EQ (l.notices, 1);
}

// Distance is measured to the segment itself, not to its infinite line. (0.95, 0.1) lies on the
// line but 0.05 past its end, so it misses, while (0.91, 0.1) is 0.01 past the end and hits within
// 0.022. A stroke with no points never hits.
TEST (CompositionModel, HitTest)
{
    const auto dot = line ({ { 0.5f, 0.5f, 0 } });
    const auto seg = line ({ { 0.1f, 0.1f, 0 }, { 0.9f, 0.1f, 0 } });
    struct Case
    {
        const Stroke* s;
        float x, y, r;
        bool hit;
    } cases[] = {
        { &dot, 0.51f, 0.5f, 0.02f, true },   { &dot, 0.53f, 0.5f, 0.02f, false },  { &seg, 0.5f, 0.12f, 0.022f, true },
        { &seg, 0.5f, 0.13f, 0.022f, false }, { &seg, 0.95f, 0.1f, 0.022f, false }, // beyond the end
        { &seg, 0.91f, 0.1f, 0.022f, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (CompositionModel::strokeHits (*c.s, c.x, c.y, c.r), c.hit) << c.x << "," << c.y;
    Stroke none;
    EXPECT_FALSE (CompositionModel::strokeHits (none, 0.0f, 0.0f, 0.1f));
}

// A miss returns false and stays silent. A hit on a two-point stroke removes it. A hit in the
// middle of a long stroke splits it, with the first piece keeping its uid and the second, inserted
// right after it, taking a fresh uid and the original colour and tool. Each successful erase
// notifies once.
TEST (CompositionModel, EraserSplitsAndDrops)
{
    CountingLayer l;
    l.model.addStroke (line ({ { 0.1f, 0.2f, 0 }, { 0.2f, 0.2f, 0 } }));                      // 2 points
    l.model.addStroke (line ({ { 0.1f, 0.5f, 0 }, { 0.5f, 0.5f, 10 }, { 0.9f, 0.5f, 20 } })); // long
    l.model.addStroke (line ({ { 0.1f, 0.8f, 0 }, { 0.2f, 0.8f, 0 } }));                      // untouched
    const auto firstUid = l.model.strokes[1].uid;
    const auto lastUid = l.model.strokes[2].uid;
    l.notices = 0;

    // The nearest stroke lies 0.15 away, far outside the 0.022 radius.
    EXPECT_FALSE (l.model.eraseNear (0.5f, 0.05f, 0.022f));
    EXPECT_EQ (l.notices, 0);

    EXPECT_TRUE (l.model.eraseNear (0.15f, 0.2f, 0.022f)); // 2-point stroke: gone
    ASSERT_EQ (l.model.strokes.size(), 2u);
    EXPECT_TRUE (l.model.eraseNear (0.5f, 0.5f, 0.022f)); // middle of the long line
    ASSERT_EQ (l.model.strokes.size(), 3u);
    EXPECT_EQ (l.model.strokes[0].uid, firstUid);
    EXPECT_LT (l.model.strokes[0].maxX, 0.5f);
    EXPECT_GT (l.model.strokes[1].uid, lastUid); // second piece: fresh uid
    EXPECT_GT (l.model.strokes[1].minX, 0.5f);
    EXPECT_EQ (l.model.strokes[1].colour, 3);
    EXPECT_EQ (l.model.strokes[1].tool, 2);
    EXPECT_EQ (l.model.strokes[2].uid, lastUid); // order kept
    EXPECT_EQ (l.notices, 2);
    // Interpolated t lies between its neighbours.
    for (const auto& p : l.model.strokes[1].points)
        EXPECT_TRUE (p.t > 10.0f && p.t <= 20.0f);
}

// Erasing the end point cuts the stroke short under its own uid; 0.5 minus the radius is 0.478, so
// what remains ends below 0.48.
TEST (CompositionModel, EraserAtEndShortensAndLoneRemnantVanishes)
{
    CompositionModel m;
    m.addStroke (line ({ { 0.1f, 0.5f, 0 }, { 0.3f, 0.5f, 0 }, { 0.5f, 0.5f, 0 } }));
    const auto uid = m.strokes[0].uid;
    EXPECT_TRUE (m.eraseNear (0.5f, 0.5f, 0.022f));
    ASSERT_EQ (m.strokes.size(), 1u);
    EXPECT_EQ (m.strokes[0].uid, uid);
    EXPECT_LT (m.strokes[0].maxX, 0.48f);

    // Three close points, eraser covering all but one: the single-point piece disappears.
    CompositionModel m2;
    m2.addStroke (line ({ { 0.50f, 0.5f, 0 }, { 0.51f, 0.5f, 0 }, { 0.53f, 0.5f, 0 } }));
    EXPECT_TRUE (m2.eraseNear (0.5f, 0.5f, 0.022f));
    EXPECT_TRUE (m2.strokes.empty());
}

// Painting (12,7) and then (8,3) stores 35 both times, so the second paint changes nothing and
// sends no notice. Columns 16 and above, rows 12 and above and negative indices are ignored
// without a notice, and erasing an empty cell is silent too.
TEST (GridModel, PaintEraseAndSlots)
{
    GridModel g;
    int notices = 0;
    g.onChange = [&] { ++notices; };

    g.paint (3, 5, 12, 7);
    EXPECT_EQ (g.cells.at (GridModel::keyFor (3, 5)), 35);
    EXPECT_EQ (notices, 1);
    g.paint (3, 5, 8, 3); // same value: no notice
    EXPECT_EQ (notices, 1);
    g.paint (3, 5, 0, 0); // recolour
    EXPECT_EQ (g.cells.at (GridModel::keyFor (3, 5)), 0);
    EXPECT_EQ (notices, 2);

    for (auto [c, r] : { std::pair { 16, 0 }, { 0, 12 }, { -1, 0 }, { 0, -1 } })
        g.paint (c, r, 1, 1);
    EXPECT_EQ (g.cells.size(), 1u);
    EXPECT_EQ (notices, 2);

    g.erase (3, 5);
    EXPECT_TRUE (g.cells.empty());
    EXPECT_EQ (notices, 3);
    g.erase (3, 5);
    EXPECT_EQ (notices, 3);

    g.paint (1, 0, 0, 0);
    g.paint (0, 11, 0, 0);
    g.paint (0, 0, 0, 0);
    // Slots follow key order, not painting order, and here that puts (0,11) before (1,0).
    EXPECT_EQ (g.cellSlots.at (GridModel::keyFor (0, 0)), 0);
    EXPECT_EQ (g.cellSlots.at (GridModel::keyFor (0, 11)), 1);
    EXPECT_EQ (g.cellSlots.at (GridModel::keyFor (1, 0)), 2);
}

// A full 16 by 12 grid holds 192 cells. Freeing one cell lets it be painted again, and recolouring
// an existing cell at the cap still works.
TEST (GridModel, CapOf192Cells)
{
    GridModel g;
    for (int c = 0; c < 16; ++c)
        for (int r = 0; r < 12; ++r)
            g.paint (c, r, 1, 0);
    ASSERT_EQ (g.cells.size(), 192u);
    g.erase (15, 11);
    g.paint (15, 11, 1, 0);
    EXPECT_EQ (g.cells.size(), 192u);
    g.paint (15, 11, 2, 0); // recolouring at the cap still works
    EXPECT_EQ (g.cells.at (GridModel::keyFor (15, 11)), 2);

    // A loaded grid may hold more; only the first 192 get slots.
    std::map<int64_t, int8_t> many;
    for (int c = 0; c < 16; ++c)
        for (int r = 0; r < 12; ++r)
            many[GridModel::keyFor (c, r)] = 1;
    g.setCells (many);
    EXPECT_EQ (g.cellSlots.size(), 192u);
    // Slots are numbered from 0, so the highest key's slot is 191.
    EXPECT_EQ (g.cellSlots.rbegin()->second, 191);
}

// setCells keeps only keys of cells inside the grid: column 16, row 12, a negative key and a key
// far beyond the grid are all dropped. Each cell kept gets a slot.
TEST (GridModel, SetCellsDropsOutsideKeys)
{
    GridModel g;
    std::map<int64_t, int8_t> in {
        { GridModel::keyFor (16, 0), 1 },  { GridModel::keyFor (0, 12), 1 },
        { GridModel::keyFor (15, 11), 4 }, { -1, 1 },
        { (int64_t { 1 } << 40), 1 },      { GridModel::keyFor (2, 3), 35 },
    };
    g.setCells (in);
    ASSERT_EQ (g.cells.size(), 2u);
    EXPECT_EQ (g.cells.at (GridModel::keyFor (15, 11)), 4);
    EXPECT_EQ (g.cellSlots.size(), 2u);
}
