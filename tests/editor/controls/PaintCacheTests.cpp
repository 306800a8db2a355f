#include "../GoldenImage.h"
#include "ToolTrayProbe.h"

#include "editor/controls/IconButton.h"
#include "editor/look/OutlineCache.h"
#include "editor/look/ZintarLookAndFeel.h"

#include <gtest/gtest.h>

using zintar_tests::differingPixels;
using zintar_tests::paintOver;

// What the window's controls keep from one paint to the next (scaled pen pictures, stroked icons
// and outlines) must never show a stale picture: a control painted again after a change looks as a
// new one painted in that state.

TEST (PaintCaches, ATrayPaintedAgainAfterAChangeLooksAsANewOne)
{
    ZintarLookAndFeel laf;
    ToolTray used;
    used.setLookAndFeel (&laf);
    used.setSize (356, 124);
    paintOver (used, laf.windowFill());

    struct Step
    {
        int toolset, selected;
        float midLift; // the lift of slot 4, as while it moves
        bool drawActive;
    };
    const Step steps[] = { { 0, 3, 0.4f, true }, { 2, 3, 0.4f, true }, { 2, 7, 0.0f, false }, { 1, 0, 0.73f, true } };
    for (const auto& s : steps)
    {
        ToolTray fresh;
        fresh.setLookAndFeel (&laf);
        fresh.setSize (356, 124);
        for (auto* tray : { &used, &fresh })
        {
            tray->showToolset (s.toolset);
            tray->setDrawActive (s.drawActive);
            tray->setSelected (s.selected, false);
            ToolTrayProbe::lift (*tray)[4] = s.midLift;
        }
        EXPECT_EQ (differingPixels (paintOver (used, laf.windowFill()), paintOver (fresh, laf.windowFill())), 0)
            << "pen kind " << s.toolset << ", slot " << s.selected;
        fresh.setLookAndFeel (nullptr);
    }
    used.setSize (300, 110); // another place on the shelf for every pen
    ToolTray fresh;
    fresh.setLookAndFeel (&laf);
    fresh.setSize (300, 110);
    fresh.showToolset (used.toolset());
    fresh.setDrawActive (used.isDrawActive());
    fresh.setSelected (used.selectedSlot(), false);
    ToolTrayProbe::lift (fresh)[4] = ToolTrayProbe::lift (used)[4];
    EXPECT_EQ (differingPixels (paintOver (used, laf.windowFill()), paintOver (fresh, laf.windowFill())), 0);
    fresh.setLookAndFeel (nullptr);
    used.setLookAndFeel (nullptr);
}

TEST (PaintCaches, AnIconButtonResizedLooksAsANewOne)
{
    ZintarLookAndFeel laf;
    IconButton used { "Eraser", IconButton::eraser, IconButton::iconAndCaption };
    used.setLookAndFeel (&laf);
    used.setSize (78, 52);
    paintOver (used, laf.windowFill());
    used.setSize (64, 40);
    IconButton fresh { "Eraser", IconButton::eraser, IconButton::iconAndCaption };
    fresh.setLookAndFeel (&laf);
    fresh.setSize (64, 40);
    EXPECT_EQ (differingPixels (paintOver (used, laf.windowFill()), paintOver (fresh, laf.windowFill())), 0);
    fresh.setLookAndFeel (nullptr);
    used.setLookAndFeel (nullptr);
}

// A kept outline gives the framework's own rounded outline, pixel for pixel, the first time and
// every time after, and a full cache starts afresh without losing any.
TEST (PaintCaches, KeptOutlinesAreTheFrameworksOwn)
{
    qz::OutlineCache cache;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 60; ++i)
        {
            const juce::Rectangle<float> area (1.5f + 0.25f * (float) i, 2.0f, 40.0f + (float) i, 30.0f);
            const float corner = 4.0f + 0.1f * (float) i, thickness = i % 2 == 0 ? 1.0f : 1.5f;
            juce::Image framework (juce::Image::ARGB, 120, 40, true), kept (juce::Image::ARGB, 120, 40, true);
            {
                juce::Graphics g (framework);
                g.setColour (juce::Colours::darkslateblue);
                g.drawRoundedRectangle (area, corner, thickness);
            }
            {
                juce::Graphics g (kept);
                g.setColour (juce::Colours::darkslateblue);
                cache.draw (g, area, corner, thickness);
            }
            ASSERT_EQ (differingPixels (framework, kept), 0) << "round " << round << ", outline " << i;
        }
}
