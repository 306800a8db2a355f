#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace qz
{
// Where every part of the window goes at a given size: the board on top, and below it a band of
// fixed height holding the tool row and the settings row. Pure integer arithmetic, so the window
// can be laid out (and checked) without any component.
struct EditorLayout
{
    static constexpr int kDefaultWidth = 1320;
    static constexpr int kDefaultHeight = 862;
    static constexpr int kMinWidth = 1160;
    static constexpr int kMaxWidth = 4000;
    static constexpr int kMinHeight = 640;
    static constexpr int kMaxHeight = 3000;
    // What the play button and its gap add to the tool row, and so to the smallest width.
    static constexpr int kPlayRoom = 84;
    // The room to leave around the window on screen for its frame. The stand-alone program's title
    // bar and borders take 8 x 34, and it centres its window before adding 6 of those: 6 more keep
    // the window whole. A host's window frame is of the same order.
    static constexpr int kFrameWidth = 14;
    static constexpr int kFrameHeight = 40;

    // The smallest width at which every control of the tool row keeps its full width beside a
    // tray of 196 px, with or without the play button.
    static constexpr int minWidth (bool playVisible) noexcept { return kMinWidth + (playVisible ? kPlayRoom : 0); }

    // The settings row's columns, left to right.
    enum Column
    {
        keyColumn,
        scaleColumn,
        loopColumn,
        quantColumn,
        themeColumn,
        presetColumn,
        numColumns
    };

    juce::Rectangle<int> board;
    juce::Rectangle<int> drawButton, gridButton;
    juce::Rectangle<int> tray;
    juce::Rectangle<int> penButton, eraserButton, selectButton;
    juce::Rectangle<int> undoButton, redoButton, clearButton;
    juce::Rectangle<int> thinLabel, thickLabel, thicknessSlider;
    juce::Rectangle<int> midiChip, audioChip;
    juce::Rectangle<int> playButton; // empty while the play button is hidden
    juce::Rectangle<int> settingsButton;
    std::array<juce::Rectangle<int>, numColumns> labels, boxes;
    juce::Rectangle<int> saveButton, fxButton;
    juce::Rectangle<int> logoArea;
};

// The layout of a window `width` x `height` with the play button shown or hidden. In the tool row
// the tray gives up room first: the buttons, the slider and the chips keep their full widths down
// to the smallest width, and shrink from the row's end only in a window narrower still (one that a
// host forces). Elsewhere, elements at the end of a row shrink first when a row runs short of room.
EditorLayout layoutEditor (int width, int height, bool playVisible) noexcept;

// The size the window opens at on a screen whose user area (the screen without its panels) is
// given: the default size, or the largest size that fits the user area with the window's frame,
// never below the smallest size. An empty area (no screen known) gives the default size.
juce::Point<int> openingSize (juce::Rectangle<int> userArea, bool playVisible) noexcept;
} // namespace qz
