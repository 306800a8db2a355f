/*
 * Tests of what the board paints directly: theme fills and rulings at several sizes, the
 * playhead's place and dimming, the selection outline's bounds, which stacked cells light up
 * together, and the debug text and panel. Tests set state through parameters, the processor's
 * readout, the grid and pointer calls on the fixture's canvas. They then read pixels from a
 * snapshot or query the canvas directly.
 */
#include "BoardFixture.h"
#include "../GoldenImage.h"
#include "../../engine/scan/ScanEngineProbe.h"

#include "engine/model/PitchMap.h"
#include "../../plugin/ProcessorProbe.h"

namespace
{
using BoardPaint = BoardFixture;
using zintar_tests::snapshotOf;

// Packs a pixel into one ARGB word, so comparisons against literals such as 0xff24382f are exact
// in every channel, alpha included.
juce::uint32 argb (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

// Whether every pixel of a row, away from the playhead at the left edge, is `colour`.
bool rowIs (const juce::Image& image, int y, juce::uint32 colour)
{
    // Starts at column 12, so an image 12 pixels wide or narrower has no pixels to check and
    // counts as matching.
    for (int x = 12; x < image.getWidth(); ++x)
        if (argb (image, x, y) != colour)
            return false;
    return true;
}
} // namespace

TEST_F (BoardPaint, ThemesFillTheBoardAndRuleItOnlyWhereTheSpacingAllows)
{
    struct Case
    {
        // Each case is the board's theme and size, whether the cell-grid layer is on, the expected
        // fill, and which kinds of line must appear.
        int theme, w, h;
        bool gridLayer;
        juce::uint32 background;
        bool rows, columns; // horizontal or vertical lines expected
    };
    // The 79 px case sits just under twice 40, against the 160 px one; only the listed sizes are
    // checked.
    const Case cases[] = {
        { 1, 160, 120, false, 0xff24382f, false, false },
        { 1, 160, 120, true, 0xff24382f, true, true },   // cell lines every 10 px
        { 1, 79, 120, true, 0xff24382f, false, false },  // cells narrower than 5 px: no lines at all
        { 2, 160, 84, false, 0xfffbf8ee, false, true },  // no rules at 84 px; the margin line
        { 2, 40, 96, false, 0xfffbf8ee, true, false },   // rules; no margin at 40 px
        { 3, 160, 112, false, 0xfffafaf4, true, true },  // major lines only
        { 3, 160, 32, false, 0xfffafaf4, false, false }, // neither
    };
    for (const auto& c : cases)
    {
        setParam ("theme", (float) c.theme);
        setParam ("canvas", c.gridLayer ? 1.0f : 0.0f);
        canvas->setSize (c.w, c.h);
        canvas->refresh();
        const auto image = snapshotOf (*canvas);
        const auto where = juce::String (c.theme) + " " + juce::String (c.w) + "x" + juce::String (c.h);

        // A line across the board changes nearly a whole row or column (the playhead's strip at
        // the left edge is left out).
        bool anyRow = false, anyColumn = false, allClean = true;
        // Rows and columns start at 12, so the top 12 rows and the left 12 columns never count
        // towards a line or towards allClean.
        for (int y = 12; y < c.h; ++y)
        {
            int differ = 0;
            for (int x = 12; x < c.w; ++x)
                differ += argb (image, x, y) != c.background ? 1 : 0;
            // A row counts as a line when more than 80% of its checked pixels differ: at 160 px
            // wide, 148 pixels are checked and more than 118 must differ.
            anyRow |= differ > (c.w - 12) * 8 / 10;
            allClean &= differ == 0;
        }
        for (int x = 12; x < c.w; ++x)
        {
            int differ = 0;
            for (int y = 12; y < c.h; ++y)
                differ += argb (image, x, y) != c.background ? 1 : 0;
            anyColumn |= differ > (c.h - 12) * 8 / 10;
        }
        EXPECT_EQ (anyRow, c.rows) << where;
        EXPECT_EQ (anyColumn, c.columns) << where;
        // Only cases that expect no lines and are not theme 2 must leave every checked pixel at
        // the fill colour.
        if (! c.rows && ! c.columns && c.theme != 2)
        {
            EXPECT_TRUE (allClean) << where;
        }
    }
}

TEST_F (BoardPaint, LinedPaperLeavesCleanRowsBetweenItsRules)
{
    setParam ("theme", 2.0f);
    canvas->refresh(); // the board follows the theme at its next tick
    const auto image = snapshotOf (*canvas);
    EXPECT_FALSE (rowIs (image, 7, 0xfffbf8ee)); // the margin line crosses every row
    EXPECT_EQ (argb (image, 100, 7), 0xfffbf8eeu);
    // Row 5 differs at x = 100 while row 7 does not, so a rule lies on row 5. Row 7 differs only
    // where the margin crosses it, as at x = 12.
    EXPECT_NE (argb (image, 100, 5), 0xfffbf8eeu);
    EXPECT_NE (argb (image, 12, 7), 0xfffbf8eeu);
}

TEST_F (BoardPaint, TinyBoardsPaintWithoutFailing)
{
    // The 0 x 0 board is included. Each pass adds another stroke, and the only check is that
    // painting yields a valid image.
    for (auto [w, h] : { std::pair { 0, 0 }, std::pair { 1, 1 }, std::pair { 1, 30 } })
    {
        canvas->setSize (w, h);
        line (0.0f, 0.0f, 1.0f, 1.0f);
        const auto image = snapshotOf (*canvas);
        EXPECT_TRUE (image.isValid());
    }
}

TEST_F (BoardPaint, PlayheadSitsInsideTheBoardAndDimsWhenStopped)
{
    setParam ("theme", 1.0f);
    canvas->refresh();
    const juce::uint32 board = 0xff24382f;
    const struct
    {
        float phase;
        int x;
    } cases[] = { { 0.0f, 1 }, { 0.9999f, kW - 1 }, { 0.5f, kW / 2 } };
    juce::uint32 dim = 0;
    for (const auto& c : cases)
    {
        proc->readout.playheadPhase = c.phase;
        const auto image = snapshotOf (*canvas);
        EXPECT_NE (argb (image, c.x, 60), board) << c.phase;
        // The pixels 3 to either side must be the plain fill, which bounds the playhead's width.
        // Offsets that fall outside the board are skipped.
        for (int x : { c.x - 3, c.x + 3 })
        {
            if (x >= 0 && x < kW)
            {
                EXPECT_EQ (argb (image, x, 60), board) << c.phase << " at " << x;
            }
        }
        // Holds the stopped colour from the last case, phase 0.5 at kW / 2, which is the same
        // place checked after the transport starts.
        dim = argb (image, c.x, 60);
    }
    proc->readout.transportPlaying = true;
    const auto image = snapshotOf (*canvas);
    EXPECT_NE (argb (image, kW / 2, 60), dim); // brighter while playing
}

TEST_F (BoardPaint, SelectionOutlineJoinsStrokesAndCells)
{
    proc->windowSettings.editTool = EditTool::select;
    line (0.25f, 0.5f, 0.5f, 0.5f); // 40..80 px across, at 60 px; 1.44 px wide
    canvas->press (at (0.3f, 0.5f), kPlain, 0.0);
    canvas->release();
    auto box = canvas->selectionOutline();
    ASSERT_TRUE (box.has_value());
    // The expected padding traced: 0.6 * 1.44 + 2 + 2 = 4.864 px, so the box's left edge is 40 -
    // 4.864 = 35.136.
    const float pad = 0.6f * 1.44f + 2.0f + 2.0f;
    EXPECT_NEAR (box->getX(), 40.0f - pad, 1e-4f);
    EXPECT_NEAR (box->getY(), 60.0f - pad, 1e-4f);
    EXPECT_NEAR (box->getRight(), 80.0f + pad, 1e-4f);
    EXPECT_NEAR (box->getBottom(), 60.0f + pad, 1e-4f);

    proc->document.grid.paint (0, 0, 0, 0);
    // Shift adds the cell to the selected stroke, so the outline grows to the union and its
    // top-left becomes the cell's corner padded by 2.
    canvas->press (inCell (0, 0), kShift, 0.0);
    canvas->release();
    box = canvas->selectionOutline();
    EXPECT_NEAR (box->getX(), -2.0f, 1e-4f);
    EXPECT_NEAR (box->getY(), -2.0f, 1e-4f);

    // A stroke gone from under the selection adds nothing; a selected cell always adds its place.
    strokes().clear();
    cells().clear();
    box = canvas->selectionOutline();
    ASSERT_TRUE (box.has_value());
    // With both the stroke and the cell gone from the model, the outline is still the cell's place
    // padded by 2 on each side.
    EXPECT_EQ (*box, juce::Rectangle<float> (-2.0f, -2.0f, 14.0f, 14.0f));
}

TEST_F (BoardPaint, StackedEqualCellsSoundTogether)
{
    for (int row = 3; row <= 5; ++row)
        proc->document.grid.paint (2, row, 4, 0);
    proc->document.grid.paint (2, 2, 5, 0); // another value above: not part of the run
    proc->document.grid.paint (6, 6, 4, 0);
    // The voice is set on the run's top cell. The three equal cells below it light up with it,
    // while (2, 2), which holds another value, and the equal cell at (6, 6) stay dark.
    const int topSlot = proc->document.grid.cellSlots.at (qz::GridModel::keyFor (2, 3));
    qz::ScanEngineProbe { ZintarProcessorProbe::engine (*proc) }.setStrokeVoices (512 + topSlot, 1);

    const auto lit = canvas->soundingCells();
    const std::vector<int64_t> expected { qz::GridModel::keyFor (2, 3), qz::GridModel::keyFor (2, 4),
                                          qz::GridModel::keyFor (2, 5) };
    EXPECT_EQ (lit, expected);
}

TEST_F (BoardPaint, DebugTextNamesTheStateOnThreeLines)
{
    line (0.1f, 0.1f, 0.2f, 0.2f);
    proc->document.grid.paint (1, 1, 0, 0);
    const auto text = canvas->debugText();
    EXPECT_EQ (text, "phase 0.000  bpm 120.0  stopped\n"
                     "bucket -1/16  note -1  active 0  strokes 1  cells 1\n"
                     "key A Pentatonic Minor  3 oct  HOST  FREEHAND");
    setParam ("sync", 1.0f);
    setParam ("canvas", 1.0f);
    // The sync and canvas parameters change only the tail of the last line.
    EXPECT_TRUE (canvas->debugText().endsWith ("FREE  GRID EDIT"));
}

TEST_F (BoardPaint, DebugPanelKeepsItsTextInsideIt)
{
    // A narrow board: text that wrapped would run below the 48-pixel panel.
    canvas->setSize (150, 200);
    proc->windowSettings.debugOverlay = false;
    const auto plain = snapshotOf (*canvas);
    proc->windowSettings.debugOverlay = true;
    const auto withPanel = snapshotOf (*canvas);
    int changedInPanel = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 150; ++x)
        {
            const bool differs = argb (plain, x, y) != argb (withPanel, x, y);
            // Any change at or past row 58 or column 140 fails at once. Changes inside that area
            // are counted.
            if (y >= 58 || x >= 140)
                ASSERT_FALSE (differs) << x << "," << y;
            else
                changedInPanel += differs ? 1 : 0;
        }
    EXPECT_GT (changedInPanel, 0);
}
