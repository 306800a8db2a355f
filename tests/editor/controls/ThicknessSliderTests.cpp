/*
 * Checks ThicknessSlider's static mapping from a press's x to a pen width, its inverse that places
 * the thumb, and that every press and double-click reports through onValueChange.
 */
#include "editor/controls/ThicknessSlider.h"

#include <gtest/gtest.h>

#include <vector>

TEST (ThicknessSliderMapping, PressPositionToWidth)
{
    const float maxWidth = 0.004f + (0.036f - 0.004f); // the float sum, 0.036 as a float
    struct Case
    {
        float x, sliderWidth, width;
    };
    // At width 216 the usable track runs from x = 8 to 208. A press at x = 108 is halfway along,
    // and 0.5 squared is 0.25, which gives 0.004 + 0.032 × 0.25 = 0.012.
    for (const auto& c :
         { Case { 8.0f, 216.0f, 0.004f }, Case { -30.0f, 216.0f, 0.004f }, Case { 208.0f, 216.0f, maxWidth },
           Case { 500.0f, 216.0f, maxWidth }, Case { 108.0f, 216.0f, 0.004f + 0.031999998f * 0.25f },
           // Too narrow for a usable length: the offset from x = 8 is not scaled.
           Case { 8.0f, 16.0f, 0.004f }, Case { 8.5f, 16.0f, 0.004f + (0.036f - 0.004f) * 0.25f },
           Case { 9.0f, 16.0f, maxWidth }, Case { 9.0f, 4.0f, maxWidth } })
        EXPECT_EQ (ThicknessSlider::valueForPosition (c.x, c.sliderWidth), c.width) << c.x << " on " << c.sliderWidth;

    EXPECT_EQ (maxWidth, 0.036f);
    EXPECT_NEAR (ThicknessSlider::valueForPosition (108.0f, 216.0f), 0.012f, 1e-7f);
}

TEST (ThicknessSliderMapping, ThumbStandsWhereAPressWouldSetTheWidthAndStopsAtTheEnds)
{
    // thumbCentre inverts valueForPosition inside the track, so each press position comes back to
    // within 1e-3.
    for (float x : { 8.0f, 20.0f, 108.0f, 190.0f, 208.0f })
        EXPECT_NEAR (ThicknessSlider::thumbCentre (ThicknessSlider::valueForPosition (x, 216.0f), 216.0f), x, 1e-3f);

    EXPECT_EQ (ThicknessSlider::thumbCentre (0.001f, 216.0f), 8.0f);
    EXPECT_EQ (ThicknessSlider::thumbCentre (0.5f, 216.0f), 208.0f);
    // At width 10 there is no usable length, so the thumb stays at the left stop.
    EXPECT_EQ (ThicknessSlider::thumbCentre (0.02f, 10.0f), 8.0f);
}

TEST (ThicknessSliderMapping, EveryPressAndDoubleClickReports)
{
    ThicknessSlider slider;
    slider.setSize (216, 40);
    slider.pressedAt (400.0f); // no callback set: only the value changes
    EXPECT_EQ (slider.value, 0.036f);

    std::vector<float> reported;
    slider.onValueChange = [&] (float v) { reported.push_back (v); };
    // A repeated press at the same width still reports, so each call adds an entry.
    slider.pressedAt (8.0f);
    slider.pressedAt (8.0f);
    // Each double-click sets 0.012 and reports it, even when the width is already 0.012.
    slider.doubleClicked();
    slider.doubleClicked();
    EXPECT_EQ (reported, std::vector<float> ({ 0.004f, 0.004f, 0.012f, 0.012f }));
    EXPECT_EQ (slider.value, 0.012f);
}
