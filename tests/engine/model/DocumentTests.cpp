/*
 * Tests ZintarDocument's history and change reporting. beginEdit records the state of both layers
 * so that undo and redo can swap whole snapshots, and the history is held to a fixed depth. Each
 * committed change raises revision and calls onChange once. A Batch holds that back until the
 * outermost batch ends, and a quiet batch counts only when a layer really changed. replacements
 * counts the operations that swap the drawing wholesale.
 */
#include <gtest/gtest.h>

#include "engine/model/ZintarDocument.h"

using namespace qz;

namespace
{
// A one-point stroke with t 0, left without computeDerived since the document tests only count
// strokes and uids.
Stroke dot (float x, float y)
{
    Stroke s;
    s.points = { { x, y, 0 } };
    return s;
}

// The fixture hooks onChange so that each test can count how many notices one operation sends.
struct Doc : ::testing::Test
{
    ZintarDocument doc;
    int notices = 0;
    void SetUp() override
    {
        doc.onChange = [this] { ++notices; };
    }
    // beginEdit comes before the change, so the step on the undo stack holds the state without
    // this stroke.
    void edit (float x)
    {
        doc.beginEdit();
        doc.composition.addStroke (dot (x, 0.5f));
    }
};
} // namespace

// Seventy edits against a depth of 64 drop the six oldest steps, so undoing every step left still
// leaves six strokes.
TEST_F (Doc, UndoDepthIsCapped)
{
    for (int i = 0; i < 70; ++i)
        edit (i / 100.0f);
    EXPECT_EQ (doc.undoStack.size(), 64u);
    for (int i = 0; i < 64; ++i)
        doc.undo();
    EXPECT_EQ (doc.composition.strokes.size(), 6u);
    const int rev = doc.revision;
    // An undo with an empty stack must leave both the strokes and the revision as they were.
    doc.undo(); // nothing left
    EXPECT_EQ (doc.composition.strokes.size(), 6u);
    EXPECT_EQ (doc.revision, rev);
    EXPECT_LE (doc.undoStack.size() + doc.redoStack.size(), 64u);
}

// Both layers change after one beginEdit, so one undo restores both, raising revision by one and
// notifying once.
TEST_F (Doc, UndoRedoRoundTripWithOneNoticeEach)
{
    edit (0.1f);
    doc.beginEdit();
    doc.grid.paint (2, 2, 1, 1);
    const auto before = doc.snapshot();
    const int rev = doc.revision;
    notices = 0;

    doc.undo();
    EXPECT_EQ (doc.revision, rev + 1);
    EXPECT_EQ (notices, 1);
    EXPECT_TRUE (doc.grid.cells.empty());
    EXPECT_EQ (doc.composition.strokes.size(), 1u); // both layers restored from one snapshot

    doc.redo();
    EXPECT_EQ (doc.revision, rev + 2);
    EXPECT_EQ (notices, 2);
    EXPECT_EQ (doc.grid.cells, before.cells);
    ASSERT_EQ (doc.composition.strokes.size(), 1u);
    EXPECT_EQ (doc.composition.strokes[0].uid, before.strokes[0].uid);
}

// The undone stroke had the highest uid. The stroke added after it must get a higher one rather
// than reuse it, and the new edit empties the redo stack, so redo does nothing.
TEST_F (Doc, NewEditClearsRedoAndUidsStayFresh)
{
    edit (0.1f);
    edit (0.2f);
    const auto highest = doc.composition.strokes.back().uid;
    doc.undo();
    edit (0.3f);
    EXPECT_TRUE (doc.redoStack.empty());
    doc.redo();
    EXPECT_EQ (doc.composition.strokes.size(), 2u);
    EXPECT_GT (doc.composition.strokes.back().uid, highest);
}

// clearLayer records its own undo step even when there is nothing to clear. It also discards the
// redo stack and notifies once, and undoing it brings back the cleared strokes.
TEST_F (Doc, ClearEmptyLayerStillTakesAStep)
{
    edit (0.1f);
    doc.undo();
    ASSERT_FALSE (doc.redoStack.empty());
    const auto steps = doc.undoStack.size();
    notices = 0;
    doc.clearLayer (true);
    EXPECT_EQ (doc.undoStack.size(), steps + 1);
    EXPECT_TRUE (doc.redoStack.empty());
    EXPECT_EQ (notices, 1);

    doc.composition.addStroke (dot (0.4f, 0.4f));
    doc.clearLayer (false);
    EXPECT_TRUE (doc.composition.strokes.empty());
    doc.undo();
    EXPECT_EQ (doc.composition.strokes.size(), 1u);
}

// Nested batches defer everything to the outer one, so two layer changes give one revision and one
// notice.
TEST_F (Doc, BatchHoldsNoticesBack)
{
    const int rev = doc.revision;
    {
        ZintarDocument::Batch outer (doc);
        {
            ZintarDocument::Batch inner (doc);
            doc.composition.addStroke (dot (0.1f, 0.1f));
            doc.grid.paint (0, 0, 0, 0);
        }
        EXPECT_EQ (doc.revision, rev);
        EXPECT_EQ (notices, 0);
    }
    EXPECT_EQ (doc.revision, rev + 1);
    EXPECT_EQ (notices, 1);
}

// A quiet batch in which nothing changed leaves the revision alone, while two real paints inside
// one batch count once.
TEST_F (Doc, QuietBatchCountsOnlyWhenALayerChanged)
{
    const int rev = doc.revision;
    {
        ZintarDocument::Batch batch (doc, true);
        doc.grid.erase (3, 3); // nothing there: no change
    }
    EXPECT_EQ (doc.revision, rev);
    EXPECT_EQ (notices, 0);
    {
        ZintarDocument::Batch batch (doc, true);
        doc.grid.paint (3, 3, 0, 0);
        doc.grid.paint (4, 3, 0, 0);
    }
    EXPECT_EQ (doc.revision, rev + 1);
    EXPECT_EQ (notices, 1);
}

// A plain addStroke leaves the counter as it is, while the undo, redo and clearLayer that follow
// raise it by three in all.
TEST_F (Doc, WholeDrawingReplacementsAreCounted)
{
    const int before = doc.replacements;
    doc.composition.addStroke (dot (0.1f, 0.1f));
    EXPECT_EQ (doc.replacements, before);
    doc.beginEdit();
    doc.grid.paint (0, 0, 0, 0);
    doc.undo();
    doc.redo();
    doc.clearLayer (true);
    EXPECT_EQ (doc.replacements, before + 3);
}
