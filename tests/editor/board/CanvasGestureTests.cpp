/*
 * Drives a Canvas directly with press, drag, release and key calls, with times in milliseconds,
 * then checks what the document holds: its strokes, grid cells, revision, undo steps and
 * selection, and whether the latest playback index contains a stroke. The cases cover freehand
 * drawing and the timing of index rebuilds, painting grid cells along a drag, erasing with the
 * eraser tool or the right button, picking strokes before cells, moving selections by steps with
 * clamping at the border, keys that act on the selection, and dropping the selection when the
 * drawing underneath is replaced.
 */
#include "BoardFixture.h"

#include <cmath>

namespace
{
using Board = BoardFixture;

const int kDelete = juce::KeyPress::deleteKey;
const int kBackspace = juce::KeyPress::backspaceKey;
const int kEscape = juce::KeyPress::escapeKey;
} // namespace

// The press creates the stroke at once, taking colour, tool and width from windowSettings. The
// drags add points but leave the revision and the playback index alone; only the release counts as
// a change, with one revision and one undo step.
TEST_F (Board, FreehandStrokeIsOneUndoStepAndJoinsTheIndexAtRelease)
{
    proc->windowSettings.penColour = 4;
    proc->windowSettings.toolset = 1;
    proc->windowSettings.penWidth = 0.02f;
    const auto rev = proc->document.revision;
    const auto undo = proc->document.undoStack.size();

    canvas->press (at (0.1f, 0.5f), kPlain, 1000.0);
    ASSERT_EQ (strokes().size(), 1u);
    const auto& s = strokes()[0];
    const uint32_t uid = s.uid;
    EXPECT_NE (uid, 0u);
    EXPECT_EQ (canvas->strokeBeingDrawn(), uid);
    EXPECT_EQ (s.colour, 4);
    EXPECT_EQ (s.tool, 1);
    EXPECT_FLOAT_EQ (s.width, 0.02f);

    // This moves 0.0004 of the board width, 0.064 pixels at 160 pixels wide, which is too close to
    // the last point to add one.
    canvas->drag (at (0.1004f, 0.5f), 1010.0); // closer than the minimum spacing: dropped
    EXPECT_EQ (strokes()[0].points.size(), 1u);
    canvas->drag (at (0.2f, 0.5f), 1020.0);
    ASSERT_EQ (strokes()[0].points.size(), 2u);
    // A point's t counts milliseconds from the press: 1020 - 1000 = 20.
    EXPECT_FLOAT_EQ (strokes()[0].points[1].t, 20.0f);
    EXPECT_EQ (proc->document.revision, rev);
    EXPECT_FALSE (indexHolds (uid));

    canvas->release();
    EXPECT_EQ (canvas->strokeBeingDrawn(), 0u);
    EXPECT_EQ (proc->document.revision, rev + 1);
    EXPECT_EQ (proc->document.undoStack.size(), undo + 1);
    EXPECT_TRUE (indexHolds (uid));
    EXPECT_NEAR (strokes()[0].maxX, 0.2f, 1e-6f);
}

// Even a single point stays out of the index until the release.
TEST_F (Board, OneClickDrawsADotThatSoundsAfterRelease)
{
    canvas->press (at (0.3f, 0.3f), kPlain, 0.0);
    const uint32_t uid = strokes().at (0).uid;
    EXPECT_FALSE (indexHolds (uid));
    canvas->release();
    EXPECT_EQ (strokes()[0].points.size(), 1u);
    EXPECT_TRUE (indexHolds (uid));
}

// The index is rebuilt during a drag only once more than 90 ms have passed since the last rebuild.
// Traced: 50 and 90 ms after the press at 0 are not enough, 90.5 ms rebuilds, then 180 is only
// 89.5 ms after that and does not, while 181 is 90.5 ms after it and does.
TEST_F (Board, IndexIsRebuiltWhenMoreThan90msHavePassedWhileDrawing)
{
    canvas->press (at (0.1f, 0.5f), kPlain, 0.0);
    const uint32_t uid = strokes()[0].uid;
    const auto* before = latest();
    canvas->drag (at (0.2f, 0.5f), 50.0);
    canvas->drag (at (0.3f, 0.5f), 90.0); // not more than 90 ms
    EXPECT_EQ (latest(), before);
    canvas->drag (at (0.4f, 0.5f), 90.5);
    EXPECT_NE (latest(), before);
    EXPECT_TRUE (indexHolds (uid));
    const auto* second = latest();
    canvas->drag (at (0.5f, 0.5f), 180.0);
    EXPECT_EQ (latest(), second);
    canvas->drag (at (0.6f, 0.5f), 181.0);
    EXPECT_NE (latest(), second);
    canvas->release();
}

TEST_F (Board, NewStrokesNeverTakeUidZeroOrOneInUse)
{
    const uint32_t existing = line (0.1f, 0.1f, 0.2f, 0.1f);
    // The next uid points at one already in use; the new stroke must skip it, and after nextUid is
    // set to 0 the next one must skip 0 as well.
    proc->document.composition.nextUid = existing; // as a loaded drawing may leave it
    canvas->press (at (0.5f, 0.5f), kPlain, 0.0);
    canvas->release();
    proc->document.composition.nextUid = 0;
    canvas->press (at (0.6f, 0.6f), kPlain, 0.0);
    canvas->release();
    ASSERT_EQ (strokes().size(), 3u);
    EXPECT_NE (strokes()[1].uid, existing);
    EXPECT_NE (strokes()[2].uid, 0u);
    EXPECT_NE (strokes()[2].uid, existing);
    EXPECT_NE (strokes()[2].uid, strokes()[1].uid);
}

TEST_F (Board, GridDragPaintsEveryCellAlongTheLineAsOneStep)
{
    setParam ("canvas", 1.0f);
    proc->windowSettings.penColour = 2;
    proc->windowSettings.toolset = 3;
    const auto rev = proc->document.revision;
    const auto undo = proc->document.undoStack.size();

    canvas->press (inCell (0, 0), kPlain, 0.0);
    canvas->drag (inCell (4, 2), 10.0);
    canvas->release();

    // Halves round away from zero: (1, 0.5) paints row 1, (3, 1.5) row 2.
    const std::vector<std::pair<int, int>> expected { { 0, 0 }, { 1, 1 }, { 2, 1 }, { 3, 2 }, { 4, 2 } };
    EXPECT_EQ (cells().size(), expected.size());
    for (auto [c, r] : expected)
        EXPECT_EQ (cellValue (c, r), 3 * 9 + 2) << c << "," << r;
    EXPECT_EQ (proc->document.undoStack.size(), undo + 1);
    EXPECT_EQ (proc->document.revision, rev + 2); // the press's cell, then the drag's cells at once

    canvas->press ({ -5.0f, 5.0f }, kPlain, 0.0); // outside the grid: nothing
    canvas->release();
    EXPECT_EQ (proc->document.undoStack.size(), undo + 1);
}

// The stroke lies in row 5, from 8 to 24 pixels across. Erasing in the grid takes only the cells
// under the press and under each drag position, (0, 5) and (3, 5), and not the cells between them;
// the stroke goes at the press, and the whole gesture is one undo step.
TEST_F (Board, ErasingInTheGridLayerTakesStrokesAndTheCellUnderThePointer)
{
    setParam ("canvas", 1.0f);
    for (int c = 0; c < 5; ++c)
        proc->document.grid.paint (c, 5, 0, 0);
    line (0.05f, 55.0f / kH, 0.15f, 55.0f / kH);
    proc->windowSettings.editTool = EditTool::eraser;
    const auto undo = proc->document.undoStack.size();

    canvas->press (inCell (0, 5), kPlain, 0.0);
    EXPECT_FALSE (hasCell (0, 5));
    canvas->drag (inCell (3, 5), 10.0);
    canvas->release();

    EXPECT_TRUE (strokes().empty());
    EXPECT_TRUE (hasCell (1, 5));
    EXPECT_TRUE (hasCell (2, 5));
    EXPECT_FALSE (hasCell (3, 5));
    EXPECT_TRUE (hasCell (4, 5));
    EXPECT_EQ (proc->document.undoStack.size(), undo + 1);
}

// Erasing in the middle splits the stroke in two: the left part keeps the old uid and the right
// part gets a new, non-zero one. Every point within 0.02 of the erase spot is gone, the split is
// one revision, and a single undo brings back the one stroke.
TEST_F (Board, ErasePressSplitsAStrokeAsOneChange)
{
    const uint32_t uid = line (0.1f, 0.5f, 0.9f, 0.5f);
    proc->windowSettings.editTool = EditTool::eraser;
    const auto rev = proc->document.revision;
    canvas->press (at (0.5f, 0.5f), kPlain, 0.0);
    canvas->release();

    ASSERT_EQ (strokes().size(), 2u);
    EXPECT_EQ (strokes()[0].uid, uid);
    EXPECT_NE (strokes()[1].uid, uid);
    EXPECT_NE (strokes()[1].uid, 0u);
    for (const auto& s : strokes())
        for (const auto& p : s.points)
            EXPECT_GT (std::abs (p.x - 0.5f), 0.02f);
    EXPECT_EQ (proc->document.revision, rev + 1);

    proc->document.undo();
    EXPECT_EQ (strokes().size(), 1u);
}

TEST_F (Board, OneDragAcrossTheBoardErasesAtEveryHundredth)
{
    // Dots 0.02 below the drag, each right below one sample: all within the erase radius only if
    // the drag is sampled every 0.01 (samples every 0.02 would miss every other one).
    for (int k = 1; k < 100; k += 2)
        line ((float) k * 0.01f, 0.52f, (float) k * 0.01f + 0.0001f, 0.52f);
    proc->windowSettings.editTool = EditTool::eraser;
    canvas->press (at (0.0f, 0.5f), kPlain, 0.0);
    // The press at x = 0 is still 0.01 away from the nearest dot at 0.01, so all 50 dots (k = 1,
    // 3, …, 99) are still there.
    EXPECT_EQ (strokes().size(), 50u);
    canvas->drag (at (1.0f, 0.5f), 10.0);
    canvas->release();
    EXPECT_TRUE (strokes().empty());
}

// With the pen tool or the select tool, the right button erases, splitting the line in two. The
// tool in use is unchanged afterwards and nothing becomes selected.
TEST_F (Board, RightClickErasesWithAnyToolAndKeepsTheTool)
{
    for (EditTool toolInUse : { EditTool::pen, EditTool::select })
    {
        strokes().clear();
        line (0.1f, 0.5f, 0.9f, 0.5f);
        proc->windowSettings.editTool = toolInUse;
        canvas->press (at (0.5f, 0.5f), kRightButton, 0.0);
        canvas->drag (at (0.52f, 0.5f), 5.0);
        canvas->release();
        EXPECT_EQ (strokes().size(), 2u) << static_cast<int> (toolInUse);
        EXPECT_EQ (proc->windowSettings.editTool, toolInUse);
        EXPECT_TRUE (canvas->selectedStrokes().empty());
    }
}

// b was added last, so it lies on top and wins at the crossing. A shift-click adds a after b, a
// click on the cell replaces the stroke selection with the cell, and a click on empty board clears
// both kinds of selection.
TEST_F (Board, SelectTakesTheTopmostStrokeBeforeACell)
{
    proc->windowSettings.editTool = EditTool::select;
    const uint32_t a = line (0.1f, 0.5f, 0.9f, 0.5f);
    const uint32_t b = line (0.5f, 0.1f, 0.5f, 0.9f);
    proc->document.grid.paint (8, 6, 0, 0); // under (0.5, 0.5)

    canvas->press (at (0.5f, 0.5f), kPlain, 0.0);
    canvas->release();
    EXPECT_EQ (canvas->selectedStrokes(), (std::vector<uint32_t> { b }));
    EXPECT_TRUE (canvas->selectedGridCells().empty());

    canvas->press (at (0.2f, 0.5f), kShift, 0.0); // shift adds
    canvas->release();
    EXPECT_EQ (canvas->selectedStrokes(), (std::vector<uint32_t> { b, a }));

    // The point (88, 68) is 8 pixels from the vertical stroke at x 80 (0.05 of the width) and 8
    // pixels below the horizontal one at y 60 (about 0.067 of the height), so it hits neither
    // stroke and only the cell.
    canvas->press (inCell (8, 6) + juce::Point<float> (3.0f, 3.0f), kPlain, 0.0); // the cell, off the strokes
    canvas->release();
    EXPECT_TRUE (canvas->selectedStrokes().empty());
    EXPECT_EQ (canvas->selectedGridCells(), (std::vector<juce::Point<int>> { { 8, 6 } }));

    canvas->press (at (0.9f, 0.9f), kPlain, 0.0); // empty board clears
    canvas->release();
    EXPECT_TRUE (canvas->selectedStrokes().empty());
    EXPECT_TRUE (canvas->selectedGridCells().empty());
}

TEST_F (Board, ThinStrokesAreHitWithinTheMinimumRadius)
{
    proc->windowSettings.editTool = EditTool::select;
    const uint32_t thin = line (0.2f, 0.5f, 0.4f, 0.5f, 0, 2, 0.004f);
    const struct
    {
        float dy;
        bool hit;
    } cases[] = { { 0.011f, true }, { -0.011f, true }, { 0.013f, false } };
    for (const auto& c : cases)
    {
        canvas->press (at (0.3f, 0.5f + c.dy), kPlain, 0.0);
        canvas->release();
        EXPECT_EQ (canvas->selectedStrokes() == (std::vector<uint32_t> { thin }), c.hit) << c.dy;
    }
}

// Each drag moves the stroke by the pointer's step since the last drag, and the part that would
// pass the border is dropped. Traced: 0.6 to 0.9 gives maxX 0.7 + 0.3 = 1.0; the step to 1.0 is
// clamped; the step back of 0.05 gives maxX 0.95 and minX 0.75 at once. The whole drag is one undo
// step, and undoing it returns maxX to 0.7.
TEST_F (Board, SelectedStrokeStopsAtTheEdgeAndComesBackAtOnce)
{
    proc->windowSettings.editTool = EditTool::select;
    const uint32_t uid = line (0.5f, 0.5f, 0.7f, 0.5f);
    const auto undo = proc->document.undoStack.size();
    canvas->press (at (0.6f, 0.5f), kPlain, 0.0);
    canvas->drag (at (0.9f, 0.5f), 1.0);
    EXPECT_NEAR (strokes()[0].maxX, 1.0f, 1e-5f);
    canvas->drag (at (1.0f, 0.5f), 2.0);
    EXPECT_NEAR (strokes()[0].maxX, 1.0f, 1e-5f);
    canvas->drag (at (0.95f, 0.5f), 3.0);
    EXPECT_NEAR (strokes()[0].maxX, 0.95f, 1e-5f);
    EXPECT_NEAR (strokes()[0].minX, 0.75f, 1e-5f);
    canvas->release();
    EXPECT_EQ (strokes()[0].uid, uid);
    EXPECT_EQ (proc->document.undoStack.size(), undo + 1);
    proc->document.undo();
    EXPECT_NEAR (strokes()[0].maxX, 0.7f, 1e-5f);
}

TEST_F (Board, ShiftClickOnEmptyBoardMovesTheWholeSelectionAsOneChangePerEvent)
{
    proc->windowSettings.editTool = EditTool::select;
    line (0.1f, 0.2f, 0.2f, 0.2f);
    line (0.1f, 0.4f, 0.2f, 0.4f);
    line (0.1f, 0.6f, 0.2f, 0.6f);
    for (float y : { 0.2f, 0.4f, 0.6f })
    {
        canvas->press (at (0.15f, y), kShift, 0.0);
        canvas->release();
    }
    ASSERT_EQ (canvas->selectedStrokes().size(), 3u);
    const auto rev = proc->document.revision;
    // A shift-press on empty board with strokes already selected grabs the whole selection; the
    // first drag already moves all three in one revision, and each minX goes from 0.1 to 0.2.
    canvas->press (at (0.5f, 0.9f), kShift, 0.0);
    canvas->drag (at (0.6f, 0.9f), 1.0);
    EXPECT_EQ (proc->document.revision, rev + 1);
    canvas->release();
    for (const auto& s : strokes())
        EXPECT_NEAR (s.minX, 0.2f, 1e-5f);
}

// The drag is traced in cells from the anchor (25, 15). Going to (30, 15) is +0.5 across, which
// rounds to +1, and the anchor moves on to (35, 15). Then (44, 41) is +0.9 and +2.6, rounding to
// +1 and +3. Then (34, 31) is -1.1 and -1.4, rounding to -1 and -1, which writes over the
// unselected cell at (3, 3). The border stops the group with its right cell in column 15 and both
// cells in row 11.
TEST_F (Board, SelectedCellsMoveByWholeCellsAndStopTogether)
{
    proc->windowSettings.editTool = EditTool::select;
    proc->document.grid.paint (1, 1, 5, 0);
    proc->document.grid.paint (2, 1, 1, 1);
    proc->document.grid.paint (3, 3, 0, 0); // unselected, in the way later
    canvas->press (inCell (1, 1), kPlain, 0.0);
    canvas->release();
    canvas->press (inCell (2, 1), kShift, 0.0); // anchor at (25, 15) px

    canvas->drag ({ 30.0f, 15.0f }, 1.0); // exactly half a cell: away from zero
    EXPECT_EQ (cellValue (2, 1), 5);
    EXPECT_EQ (cellValue (3, 1), 10);
    EXPECT_FALSE (hasCell (1, 1));

    canvas->drag ({ 44.0f, 41.0f }, 2.0); // 0.9 cell across, 2.6 down from the advanced anchor
    EXPECT_EQ (cellValue (3, 4), 5);
    EXPECT_EQ (cellValue (4, 4), 10);
    EXPECT_EQ (cellValue (3, 3), 0);

    canvas->drag ({ 34.0f, 31.0f }, 3.0); // 1.1 and 1.4 cells back: onto the unselected cell
    EXPECT_EQ (cellValue (2, 3), 5);
    EXPECT_EQ (cellValue (3, 3), 10);

    canvas->drag ({ 159.0f, 119.0f }, 4.0); // far beyond: the group stops at the border together
    EXPECT_EQ (cellValue (14, 11), 5);
    EXPECT_EQ (cellValue (15, 11), 10);
    EXPECT_EQ (canvas->selectedGridCells(), (std::vector<juce::Point<int>> { { 14, 11 }, { 15, 11 } }));
    canvas->release();
    // The unselected cell was overwritten on the way, so only the two moved cells are left.
    EXPECT_EQ (cells().size(), 2u);
}

// With nothing selected, Escape and Delete return false. With a stroke and a cell selected,
// Backspace with true as the second argument, or an unused key, is also not taken. A plain
// Backspace removes both the stroke and the cell as one revision and one undo step, and Escape
// later drops the selection without removing anything.
TEST_F (Board, KeysDeleteOrDropTheSelection)
{
    proc->windowSettings.editTool = EditTool::select;
    const uint32_t a = line (0.1f, 0.5f, 0.3f, 0.5f);
    const uint32_t b = line (0.6f, 0.5f, 0.8f, 0.5f);
    proc->document.grid.paint (0, 0, 0, 0);

    EXPECT_FALSE (canvas->key (kEscape, false));
    EXPECT_FALSE (canvas->key (kDelete, false));

    canvas->press (at (0.2f, 0.5f), kPlain, 0.0);
    canvas->release();
    canvas->press (inCell (0, 0), kShift, 0.0);
    canvas->release();
    EXPECT_FALSE (canvas->key (kBackspace, true)); // left to the window
    EXPECT_FALSE (canvas->key ('x', false));

    const auto undo = proc->document.undoStack.size();
    const auto rev = proc->document.revision;
    EXPECT_TRUE (canvas->key (kBackspace, false));
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_EQ (strokes()[0].uid, b);
    EXPECT_TRUE (cells().empty());
    EXPECT_EQ (proc->document.undoStack.size(), undo + 1);
    EXPECT_EQ (proc->document.revision, rev + 1);
    EXPECT_TRUE (canvas->selectedStrokes().empty());

    proc->document.undo();
    EXPECT_EQ (strokes().size(), 2u);
    EXPECT_EQ (strokes()[0].uid, a);

    canvas->press (at (0.7f, 0.5f), kPlain, 0.0);
    canvas->release();
    EXPECT_TRUE (canvas->key (kEscape, false));
    EXPECT_TRUE (canvas->selectedStrokes().empty());
    EXPECT_EQ (strokes().size(), 2u);
}

// Restoring host state or undoing brings back a stroke with the same uid, but the selection is
// dropped, so Delete then finds nothing and returns false. If the state is replaced in the middle
// of a drag, the drag moves nothing. After resetToDefault, the selection is checked once refresh
// has been called.
TEST_F (Board, ReplacingTheDrawingDropsTheSelection)
{
    proc->windowSettings.editTool = EditTool::select;
    const uint32_t uid = line (0.1f, 0.5f, 0.3f, 0.5f);
    juce::MemoryBlock saved;
    proc->getStateInformation (saved);

    struct Replacement
    {
        const char* name;
        std::function<void (ZintarProcessor&)> act;
    };
    const Replacement replacements[] = {
        { "host state", [&] (ZintarProcessor& p) { p.setStateInformation (saved.getData(), (int) saved.getSize()); } },
        { "undo", [] (ZintarProcessor& p) { p.document.undo(); } },
    };
    for (const auto& r : replacements)
    {
        canvas->press (at (0.2f, 0.5f), kPlain, 0.0);
        canvas->release();
        ASSERT_EQ (canvas->selectedStrokes(), (std::vector<uint32_t> { uid })) << r.name;
        r.act (*proc);
        ASSERT_EQ (strokes().at (0).uid, uid) << r.name; // the same uid, but not the user's choice
        EXPECT_FALSE (canvas->key (kDelete, false)) << r.name;
        EXPECT_EQ (strokes().size(), 1u) << r.name;
    }

    // A replacement in the middle of a move: the drag moves nothing of the new drawing.
    canvas->press (at (0.2f, 0.5f), kPlain, 0.0);
    proc->setStateInformation (saved.getData(), (int) saved.getSize());
    canvas->drag (at (0.5f, 0.5f), 1.0);
    canvas->release();
    EXPECT_NEAR (strokes()[0].minX, 0.1f, 1e-6f);

    canvas->press (at (0.2f, 0.5f), kPlain, 0.0);
    canvas->release();
    proc->resetToDefault();
    canvas->refresh();
    EXPECT_TRUE (canvas->selectedStrokes().empty());
}
