/*
 * Checks the pen tray through its public calls and, through ToolTrayProbe, its private state. It
 * covers the layout that setSize derives, which point hits which pen or arrow, the course of the
 * lift spring, hover, clicks, wheel stepping, the labels and the decoded pen pictures. Most tests
 * build their own tray. TrayFixture records what onSelect and onToolsetStep receive, so a test can
 * check both that one callback fired and that the other did not.
 */
#include "ToolTrayProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct TrayFixture : ::testing::Test
{
    ToolTray tray;
    std::vector<int> selected, steps;

    void SetUp() override
    {
        // 356 by 124 is the narrow layout: slots are 332 / 9 wide, the shelf is at y 70, and the
        // arrow boxes sit at x 8 and 324.
        tray.setSize (356, 124);
        tray.onSelect = [this] (int s) { selected.push_back (s); };
        tray.onToolsetStep = [this] (int s) { steps.push_back (s); };
    }
};
} // namespace

TEST (ToolTrayGeometry, SlotsFillANarrowTrayAndStopGrowingInAWideOne)
{
    struct Case
    {
        int width;
        float slotW, trayW, trayX;
    };
    // Slots fill the width less 12 on each side until they reach 58. At 356, 356 - 24 = 332 is
    // shared by nine slots; 546 is exactly 9 × 58 + 24; at 600 the tray stays 546 wide and is
    // centred, (600 - 546) / 2 = 27.
    for (const auto& c : { Case { 356, 332.0f / 9.0f, 356.0f, 0.0f }, Case { 546, 58.0f, 546.0f, 0.0f },
                           Case { 600, 58.0f, 546.0f, 27.0f } })
    {
        ToolTray tray;
        tray.setSize (c.width, 124);
        EXPECT_FLOAT_EQ (ToolTrayProbe::slotW (tray), c.slotW) << c.width;
        EXPECT_FLOAT_EQ (ToolTrayProbe::itemW (tray), 0.86f * c.slotW) << c.width;
        EXPECT_FLOAT_EQ (ToolTrayProbe::trayW (tray), c.trayW) << c.width;
        EXPECT_FLOAT_EQ (ToolTrayProbe::trayX (tray), c.trayX) << c.width;
        EXPECT_FLOAT_EQ (ToolTrayProbe::shelfY (tray), 70.0f) << c.width;
        // Slot 0's centre is the tray's left edge plus the 12 margin plus half a slot; at 600 wide
        // that is 27 + 12 + 29 = 68.
        EXPECT_FLOAT_EQ (tray.slotCentre (0), c.trayX + 12.0f + c.slotW / 2.0f) << c.width;
    }
}

TEST (ToolTrayGeometry, OnlyThePensAboveTheShelfAndBelowTheRimAreHit)
{
    ToolTray tray;
    tray.setSize (600, 124); // slots from x 39, 58 wide; shelf at y 70
    struct Case
    {
        float x, y;
        int slot;
    };
    // Slots are half-open, spanning [39 + 58i, 39 + 58(i + 1)), so 96.99 is slot 0, 97.0 is slot
    // 1, and 561 just past the ninth slot misses. Vertically a pen is hit from 18.5 up to, but not
    // including, the shelf at 70.
    for (const auto& c :
         { Case { 39.0f, 40.0f, 0 }, Case { 96.99f, 40.0f, 0 }, Case { 97.0f, 40.0f, 1 }, Case { 38.9f, 40.0f, -1 },
           Case { 39.0f + 9 * 58.0f, 40.0f, -1 }, Case { 60.0f, 18.0f, -1 }, Case { 60.0f, 18.5f, 0 },
           Case { 60.0f, 69.9f, 0 }, Case { 60.0f, 70.0f, -1 }, Case { 60.0f, -5.0f, -1 } })
        EXPECT_EQ (tray.indexAt ({ c.x, c.y }), c.slot) << c.x << ", " << c.y;
}

TEST (ToolTrayGeometry, ArrowBoxesSitAtTheLabelPlatesEnds)
{
    ToolTray tray;
    tray.setSize (356, 124);
    // At 356 wide the boxes are 24 by 30 and sit 8 in from either side: 356 - 8 - 24 = 324.
    EXPECT_EQ (tray.arrowBox (-1), juce::Rectangle<float> (8.0f, 88.0f, 24.0f, 30.0f));
    EXPECT_EQ (tray.arrowBox (+1), juce::Rectangle<float> (324.0f, 88.0f, 24.0f, 30.0f));
    // arrowAt answers -1 or +1 for the left or right box and 0 outside both; each box leaves out
    // its right and bottom edges.
    EXPECT_EQ (tray.arrowAt ({ 8.0f, 88.0f }), -1);
    EXPECT_EQ (tray.arrowAt ({ 32.0f, 100.0f }), 0); // right edge excluded
    EXPECT_EQ (tray.arrowAt ({ 347.9f, 117.9f }), 1);
    EXPECT_EQ (tray.arrowAt ({ 330.0f, 118.0f }), 0); // bottom edge excluded
}

TEST (ToolTraySpring, ANewSelectionOvershootsThenSnapsAtTheTwentyFourthTick)
{
    ToolTray tray;
    // A selection without animation first puts every lift where it belongs, so the run below
    // starts from settled lifts.
    tray.setSelected (0, false);
    tray.setSelected (3, true);
    EXPECT_TRUE (tray.isAnimating());

    // Slot 3's lift at ticks 1 to 7: it passes 1 by the fifth tick and reaches about 1.186 by the
    // seventh, which is the spring's overshoot.
    const float expected[] = { 0.1984f, 0.4804f, 0.7584f, 0.9787f, 1.1195f, 1.183f, 1.186f };
    int ticks = 0;
    bool moving = true;
    // stepSpring returns whether anything still moves; the cap of 100 ticks stops a spring that
    // never settles from looping without end.
    while (moving && ticks < 100)
    {
        moving = tray.stepSpring();
        ++ticks;
        if (ticks <= 7)
        {
            EXPECT_NEAR (ToolTrayProbe::lift (tray)[3], expected[ticks - 1], 0.001f) << "tick " << ticks;
        }
        // Up to the last tick the lift stays off exactly 1; only the snap on tick 24 sets it to 1
        // and its velocity to 0.
        if (ticks == 23)
        {
            EXPECT_NE (ToolTrayProbe::lift (tray)[3], 1.0f);
        }
    }
    EXPECT_EQ (ticks, 24);
    EXPECT_EQ (ToolTrayProbe::lift (tray)[3], 1.0f);
    EXPECT_EQ (ToolTrayProbe::liftVelocity (tray)[3], 0.0f);
    EXPECT_EQ (ToolTrayProbe::lift (tray)[0], 0.0f);
}

TEST (ToolTraySpring, WithoutAnimationTheLiftsJumpButTheTimerStillRunsOnce)
{
    ToolTray tray;
    // Slot 12 is out of range and lands on 8, the last of the nine.
    tray.setSelected (12, false);
    EXPECT_EQ (tray.selectedSlot(), 8);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (ToolTrayProbe::lift (tray)[i], i == 8 ? 1.0f : 0.0f);
        EXPECT_EQ (ToolTrayProbe::liftVelocity (tray)[i], 0.0f);
    }
    // The timer still runs after a jump, but its first tick finds nothing to move and returns
    // false.
    EXPECT_TRUE (tray.isAnimating());
    EXPECT_FALSE (tray.stepSpring());
}

TEST_F (TrayFixture, HoveringLiftsAPenALittleAndLeavingLowersIt)
{
    tray.setSelected (5, false);
    const float y = 40.0f;
    tray.pointerMovedTo ({ tray.slotCentre (3), y });
    EXPECT_EQ (ToolTrayProbe::hoverSlot (tray), 3);
    // A hovered pen aims for a quarter lift, while the selected pen keeps its full target of 1.
    EXPECT_FLOAT_EQ (ToolTrayProbe::liftTarget (tray)[3], 0.25f);
    EXPECT_FLOAT_EQ (ToolTrayProbe::liftTarget (tray)[5], 1.0f);

    tray.pointerLeft();
    EXPECT_EQ (ToolTrayProbe::hoverSlot (tray), -1);
    EXPECT_FLOAT_EQ (ToolTrayProbe::liftTarget (tray)[3], 0.0f);
    EXPECT_TRUE (selected.empty());
}

TEST_F (TrayFixture, ClicksSelectPensOrStepThePenKindButNeverBoth)
{
    tray.pressedAt ({ tray.slotCentre (4), 40.0f });
    EXPECT_EQ (selected, std::vector<int> ({ 4 }));
    EXPECT_EQ (tray.selectedSlot(), 4);

    // Both presses fall in the arrow boxes (8 to 32 and 324 to 348 across, 88 to 118 down), so
    // they call onToolsetStep with -1 and then +1 and select nothing.
    tray.pressedAt ({ 10.0f, 100.0f }); // the label plate's left end
    tray.pressedAt ({ 340.0f, 100.0f });
    EXPECT_EQ (steps, std::vector<int> ({ -1, 1 }));
    EXPECT_EQ (selected.size(), 1u);
    EXPECT_EQ (tray.toolset(), 0); // the window answers the step, not the tray

    // y 10 is above the 18.5 rim and y 75 is below the shelf at 70, so neither press hits a pen
    // and slot 4 stays selected.
    tray.pressedAt ({ tray.slotCentre (2), 10.0f }); // above the rim
    tray.pressedAt ({ tray.slotCentre (2), 75.0f }); // on the shelf
    EXPECT_EQ (selected.size(), 1u);
    EXPECT_EQ (tray.selectedSlot(), 4);
    EXPECT_EQ (ToolTrayProbe::hoverSlot (tray), -1); // a click does not hover

    ToolTray bare; // callbacks not set: nothing happens beyond the selection
    bare.setSize (356, 124);
    bare.pressedAt ({ 10.0f, 100.0f });
    bare.pressedAt ({ bare.slotCentre (6), 40.0f });
    EXPECT_EQ (bare.selectedSlot(), 6);
}

TEST_F (TrayFixture, HorizontalScrollStepsOncePerSwipeAndVerticalNever)
{
    // The first movement is purely vertical and the second is no more sideways than vertical;
    // neither adds to wheelAccum. The 0.3 sideways move that follows steps +1 at once and empties
    // the sum.
    tray.wheelMoved (0.0f, 1.0f, 10000.0);
    tray.wheelMoved (0.2f, 0.2f, 10000.0);
    EXPECT_TRUE (steps.empty());
    EXPECT_EQ (ToolTrayProbe::wheelAccum (tray), 0.0f);

    tray.wheelMoved (0.3f, 0.0f, 10000.0);
    EXPECT_EQ (steps, std::vector<int> ({ 1 }));
    EXPECT_EQ (ToolTrayProbe::wheelAccum (tray), 0.0f);

    // Within 140 ms of that step the movement piles up without stepping.
    for (double t : { 10040.0, 10080.0, 10120.0 })
        tray.wheelMoved (0.1f, 0.0f, t);
    EXPECT_EQ (steps.size(), 1u);
    EXPECT_NEAR (ToolTrayProbe::wheelAccum (tray), 0.3f, 1e-6f);

    // Exactly 140 ms after the step the pause is over: the piled 0.3 plus this 0.1 make 0.4, which
    // steps +1 and empties the sum.
    tray.wheelMoved (0.1f, 0.0f, 10140.0);
    EXPECT_EQ (steps, std::vector<int> ({ 1, 1 }));
    EXPECT_EQ (ToolTrayProbe::wheelAccum (tray), 0.0f);

    // A leftward swipe steps -1 even though it carries a little vertical movement.
    tray.wheelMoved (-0.5f, 0.1f, 10400.0);
    EXPECT_EQ (steps, std::vector<int> ({ 1, 1, -1 }));
}

TEST (ToolTrayWheel, ShiftTurnsAVerticalWheelSideways)
{
    struct Case
    {
        float dx, dy;
        bool shift;
        float x, y;
    };
    const Case cases[] = {
        { 0.0f, -0.2f, true, 0.2f, 0.0f },   // Shift + wheel down: to the right
        { 0.0f, 0.2f, true, -0.2f, 0.0f },   // Shift + wheel up: to the left
        { 0.0f, -0.2f, false, 0.0f, -0.2f }, // the plain wheel stays vertical
        { 0.3f, 0.0f, true, 0.3f, 0.0f },    // real sideways movement is kept, Shift or not
        { -0.3f, 0.1f, true, -0.3f, 0.1f },  { 0.0f, 0.0f, true, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        // scrollDeltas turns dy into dx, with its sign flipped, only when Shift is held and dx is
        // 0; any sideways movement leaves both values as they came.
        const auto d = ToolTray::scrollDeltas (c.dx, c.dy, c.shift);
        EXPECT_EQ (d, juce::Point<float> (c.x, c.y)) << c.dx << " " << c.dy << " " << c.shift;
    }
}

TEST (ToolTrayLabels, NameThePenKindColourAndSound)
{
    // The separator that the pen line puts between its colour name and its sound name.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    struct Case
    {
        int kind, slot;
        const char* first;
        const char* second;
    };
    // kindLabel names kind 7 as kind 3 and kind -2 as kind 0. An empty part after the bar means
    // only the colour prefix is checked, not the sound name.
    for (const auto& c : { Case { 0, 1, "MARKERS",
                                  "RED"
                                  "|FELT KEYS" },
                           Case { 1, 0, "CHALK",
                                  "WHITE"
                                  "|DUST PIANO" },
                           Case { 3, 8, "PENCIL CRAYONS",
                                  "PINK"
                                  "|UKULELE" },
                           Case { 2, 0, "PENS",
                                  "BLACK"
                                  "|" },
                           Case { 7, -3, "PENCIL CRAYONS",
                                  "BLACK"
                                  "|" },
                           Case { -2, 99, "MARKERS",
                                  "PINK"
                                  "|" } })
    {
        EXPECT_EQ (ToolTray::kindLabel (c.kind), c.first);
        const auto line = ToolTray::penLabel (c.kind, c.slot);
        const auto parts = juce::StringArray::fromTokens (c.second, "|", "");
        EXPECT_TRUE (line.startsWith (parts[0] + dot)) << line;
        if (parts[1].isNotEmpty())
        {
            EXPECT_EQ (line, parts[0] + dot + parts[1]);
        }
    }
}

TEST (ToolTrayPictures, AllThirtySixPenPicturesDecode)
{
    ToolTray tray;
    // All colours of one kind share the size of their picture, so the table holds one width and
    // height per kind.
    const int sizes[4][2] = { { 126, 696 }, { 153, 678 }, { 120, 915 }, { 118, 935 } };
    for (int kind = 0; kind < 4; ++kind)
        for (int colour = 0; colour < 9; ++colour)
        {
            const auto& image = ToolTrayProbe::penImages (tray)[kind][colour];
            ASSERT_TRUE (image.isValid()) << kind << "/" << colour;
            EXPECT_EQ (image.getWidth(), sizes[kind][0]);
            EXPECT_EQ (image.getHeight(), sizes[kind][1]);
        }
}
