/*
 * Tests the pure layout functions behind the editor window: layoutEditor turns a width, a height
 * and whether the play button shows into one rectangle per control, and openingSize picks the
 * first window size from the screen's user area. The default 1320x862 layout is pinned exactly,
 * and the other tests check rules against it. The tray absorbs every change in width, height
 * changes only move the lower band and stretch the board, and no input yields a negative size.
 */
#include "editor/window/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using qz::EditorLayout;

TEST (EditorLayout, DefaultSizeWithoutPlayButton)
{
    // Reference layout: later tests derive their numbers from these rectangles, so a changed
    // margin or control width here changes those numbers too.
    const auto l = qz::layoutEditor (1320, 862, false);
    // The board spans the width less 16 on each side (1320 - 32 = 1288), and its height is what
    // the 226-pixel lower band and a 16 bottom margin leave: 862 - 242 = 620.
    EXPECT_EQ (l.board, R (16, 14, 1288, 620));
    EXPECT_EQ (l.drawButton, R (16, 682, 55, 46));
    EXPECT_EQ (l.gridButton, R (71, 682, 55, 46));
    // The tray starts 120 past the left margin (16 + 120 = 136) and ends 10 before the pen button:
    // 136 + 356 + 10 = 502.
    EXPECT_EQ (l.tray, R (136, 640, 356, 124));
    EXPECT_EQ (l.penButton, R (502, 679, 72, 52));
    EXPECT_EQ (l.eraserButton, R (578, 679, 78, 52));
    EXPECT_EQ (l.selectButton, R (660, 679, 76, 52));
    EXPECT_EQ (l.undoButton, R (746, 679, 42, 52));
    EXPECT_EQ (l.redoButton, R (792, 679, 42, 52));
    EXPECT_EQ (l.clearButton, R (838, 679, 42, 52));
    EXPECT_EQ (l.thinLabel, R (890, 679, 40, 13));
    EXPECT_EQ (l.thickLabel, R (974, 679, 44, 13));
    EXPECT_EQ (l.thicknessSlider, R (890, 692, 128, 39));
    EXPECT_EQ (l.midiChip, R (1026, 679, 108, 52));
    EXPECT_EQ (l.audioChip, R (1140, 679, 118, 52));
    EXPECT_TRUE (l.playButton.isEmpty());
    // Settings ends on the right margin: 1264 + 40 = 1304 = 1320 - 16.
    EXPECT_EQ (l.settingsButton, R (1264, 679, 40, 52));

    const int xs[] = { 16, 92, 226, 314, 398, 522 };
    const int ws[] = { 66, 124, 78, 74, 108, 168 };
    // Each column's label sits above its box with the same x and width: the label spans 768 to
    // 783, and the box starts at 786.
    for (size_t i = 0; i < EditorLayout::numColumns; ++i)
    {
        EXPECT_EQ (l.labels[i], R (xs[i], 768, ws[i], 15)) << i;
        EXPECT_EQ (l.boxes[i], R (xs[i], 786, ws[i], 38)) << i;
    }
    EXPECT_EQ (l.saveButton, R (700, 786, 66, 38));
    EXPECT_EQ (l.fxButton, R (774, 786, 56, 38));
    EXPECT_EQ (l.logoArea, R (1128, 744, 176, 106));
}

TEST (EditorLayout, PlayButtonMovesOnlyTheRightHandBlockAndTheTray)
{
    const auto hidden = qz::layoutEditor (1320, 862, false);
    const auto shown = qz::layoutEditor (1320, 862, true);
    // The play button costs 84 pixels of row, so the pen shifts left by 84 (502 to 418), while
    // settings stays pinned to the right edge.
    EXPECT_EQ (shown.penButton, R (418, 679, 72, 52));
    EXPECT_EQ (shown.playButton, R (1180, 679, 78, 52));
    EXPECT_EQ (shown.settingsButton, hidden.settingsButton);
    // Only the tray pays for the play button: 356 - 84 = 272.
    EXPECT_EQ (shown.tray, R (136, 640, 272, 124));

    // Member pointers let one loop compare the same field in both layouts.
    for (auto member : { &EditorLayout::undoButton, &EditorLayout::thicknessSlider, &EditorLayout::midiChip,
                         &EditorLayout::audioChip })
        EXPECT_EQ (shown.*member, (hidden.*member).translated (-84, 0));
    // The board, the left buttons and the bottom band do not depend on the play button.
    for (auto member : { &EditorLayout::board, &EditorLayout::drawButton, &EditorLayout::gridButton,
                         &EditorLayout::saveButton, &EditorLayout::fxButton, &EditorLayout::logoArea })
        EXPECT_EQ (shown.*member, hidden.*member);
    EXPECT_EQ (shown.boxes, hidden.boxes);
}

TEST (EditorLayout, AtEveryAllowedSizeTheTrayGivesWayAndEveryControlKeepsItsWidth)
{
    // The smallest allowed width is 160 below the default, so the tray shrinks from 356 to 196.
    EXPECT_EQ (EditorLayout::minWidth (false), 1160);
    EXPECT_EQ (EditorLayout::minWidth (true), 1160 + 84);

    // Widths of the tool row's controls, end to end; the play button only while it shows.
    auto expectWhole = [] (const EditorLayout& l, bool play, int w) {
        // clang-format off
        const std::pair<R, int> controls[] = {
            { l.penButton, 72 }, { l.eraserButton, 78 }, { l.selectButton, 76 }, { l.undoButton, 42 },
            { l.redoButton, 42 }, { l.clearButton, 42 }, { l.thicknessSlider, 128 }, { l.midiChip, 108 },
            { l.audioChip, 118 }, { l.settingsButton, 40 }, { l.playButton, play ? 78 : 0 },
        };
        // clang-format on
        for (const auto& [r, width] : controls)
            EXPECT_EQ (r.getWidth(), width) << w << (play ? " with play" : "");
        // At every width tried, the row stays whole: settings holds the right margin and the tray
        // ends 10 before the pen.
        EXPECT_EQ (l.settingsButton.getRight(), w - 16) << w;
        EXPECT_EQ (l.tray.getRight() + 10, l.penButton.getX()) << w;
    };
    for (bool play : { false, true })
        for (int w : { EditorLayout::minWidth (play), EditorLayout::minWidth (play) + 1, 1320, 2000 })
        {
            const auto l = qz::layoutEditor (w, 640, play);
            expectWhole (l, play, w);
            EXPECT_GE (l.tray.getWidth(), 196) << w;
        }

    const auto l = qz::layoutEditor (1160, 640, false);
    EXPECT_EQ (l.board, R (16, 14, 1128, 398));
    EXPECT_EQ (l.tray, R (136, 418, 196, 124));
    EXPECT_EQ (l.settingsButton, R (1104, 457, 40, 52));
    EXPECT_EQ (l.boxes[EditorLayout::presetColumn].getWidth(), 168);
    // 1244 with play is the same shortfall as 1160 without, so the tray comes out identical.
    EXPECT_EQ (qz::layoutEditor (1244, 640, true).tray, l.tray);

    // Narrower than allowed (a host that forces a size): the tray goes on giving way, and only once
    // it is gone does the row shrink from its end.
    const auto forced = qz::layoutEditor (1160, 640, true);
    // Forced below the minimum with play, only the tray shrinks further, to 196 - 84 = 112, and
    // every control keeps its width.
    expectWhole (forced, true, 1160);
    EXPECT_EQ (forced.tray.getWidth(), 196 - 84);
    // At 1000 the 160 missing pixels exceed the tray's 112, so the tray is gone and the row is cut
    // from its end: the pen keeps 72 while settings loses width.
    const auto squeezed = qz::layoutEditor (1000, 640, true);
    EXPECT_EQ (squeezed.tray.getWidth(), 0);
    EXPECT_EQ (squeezed.penButton.getWidth(), 72);
    EXPECT_LT (squeezed.settingsButton.getWidth(), 40);
}

TEST (EditorLayout, TheWindowOpensAtWhatFitsTheScreen)
{
    struct Case
    {
        R userArea;
        bool play;
        int width, height;
    };
    // The window frame costs 14 across and 40 down: 1334x902 fits the 1320x862 default exactly,
    // and a 741-high area gives 701. An empty area gives the default, and an area below the
    // minimum still gives 1160 (or 1244) by 640.
    const Case cases[] = {
        { {}, false, 1320, 862 },                          // no screen known
        { { 0, 0, 1920, 1050 }, true, 1320, 862 },         // room to spare
        { { 0, 0, 1334, 902 }, false, 1320, 862 },         // just enough, frame included
        { { 0, 27, 1366, 741 }, true, 1320, 741 - 40 },    // a laptop below a panel
        { { 100, 0, 1280, 1024 }, false, 1280 - 14, 862 }, // a narrow screen
        { { 0, 0, 1024, 600 }, false, 1160, 640 },         // smaller than the smallest size
        { { 0, 0, 1024, 600 }, true, 1244, 640 },
    };
    for (const auto& c : cases)
    {
        const auto size = qz::openingSize (c.userArea, c.play);
        EXPECT_EQ (size.x, c.width) << c.userArea.toString();
        EXPECT_EQ (size.y, c.height) << c.userArea.toString();
    }
}

TEST (EditorLayout, HeightChangesOnlyMoveTheBandAndGrowTheBoard)
{
    const auto base = qz::layoutEditor (1320, 862, false);
    for (int h : { 640, 700, 1000, 3000 })
    {
        const auto l = qz::layoutEditor (1320, h, false);
        const int dy = h - 862;
        // With the 226-pixel band and 16-pixel bottom margin, a 640-high window leaves a 398-pixel
        // board.
        EXPECT_EQ (l.board.getHeight(), h - 226 - 16) << h;
        EXPECT_EQ (l.tray, base.tray.translated (0, dy)) << h;
        EXPECT_EQ (l.settingsButton, base.settingsButton.translated (0, dy)) << h;
        EXPECT_EQ (l.boxes[3], base.boxes[3].translated (0, dy)) << h;
        EXPECT_EQ (l.logoArea, base.logoArea.translated (0, dy)) << h;
    }
}

TEST (EditorLayout, WideWindowsKeepTheBlockAtItsFullWidth)
{
    for (int w : { 1160, 1320, 1600, 4000 })
    {
        const auto l = qz::layoutEditor (w, 862, false);
        EXPECT_EQ (l.settingsButton.getRight(), w - 16) << w;
        EXPECT_EQ (l.logoArea.getRight(), w - 16) << w;
        EXPECT_EQ (l.logoArea.getWidth(), 176) << w;
        EXPECT_EQ (l.tray.getRight() + 10, l.penButton.getX()) << w;
        EXPECT_EQ (l.board.getWidth(), w - 32) << w;
    }
    // Right of the tray the row with play takes 886 plus the 10 gap, so at 1320 this formula gives
    // the 272 checked above.
    EXPECT_EQ (qz::layoutEditor (4000, 3000, true).tray.getWidth(), 4000 - 32 - 120 - 886 - 10);
}

TEST (EditorLayout, DegenerateSizesGiveNoNegativeWidths)
{
    // Zero and negative sizes are included; only widths and heights are checked, not positions.
    for (auto [w, h] : { std::pair { 0, 0 }, { 10, 10 }, { 100, 50 }, { 400, 300 }, { -5, -5 } })
    {
        const auto l = qz::layoutEditor (w, h, true);
        for (auto r : { l.board, l.tray, l.penButton, l.playButton, l.settingsButton, l.thickLabel, l.thicknessSlider,
                        l.saveButton, l.fxButton, l.logoArea })
        {
            EXPECT_GE (r.getWidth(), 0) << w << "x" << h;
            EXPECT_GE (r.getHeight(), 0) << w << "x" << h;
        }
        for (auto r : l.boxes)
            EXPECT_GE (r.getWidth(), 0) << w << "x" << h;
    }
}
} // namespace
