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

// The layout of a window `width` x `height` with the play button shown or hidden. Elements at the
// end of a row shrink first (down to nothing) when a row runs short of room.
EditorLayout layoutEditor (int width, int height, bool playVisible) noexcept;
} // namespace qz
