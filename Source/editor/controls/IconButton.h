#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A tool-row button drawn as the look-and-feel's control box with a line icon and, in the side-by-side
// layout, its caption (the button's name). Clicks, toggling and tooltips are the framework button's.
class IconButton : public juce::Button
{
public:
    enum Kind
    {
        pen = 1,
        eraser = 2,
        undo = 3,
        redo = 4,
        clear = 5,
        settings = 7,
        play = 8,
        select = 10
    };
    enum Layout
    {
        iconAndCaption = 0,
        iconAlone = 2
    };

    static constexpr float kIconSize = 17.0f;

    IconButton (const juce::String& name, int kind, int layout);
    ~IconButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // Draws an icon of this button's kind into `area` (a square) in `ink`.
    void drawIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink) const;

    // The icon's square for a button of size w x h; `captionWidth` is the caption's width in the
    // caption font (used by the side-by-side layout, which centres icon and caption as a group).
    static juce::Rectangle<float> iconArea (int layout, float w, float h, float captionWidth) noexcept;
    // The caption's font.
    static juce::Font captionFont();
    // A path kind's outline in its 24 x 24 design box (empty for kinds drawn otherwise). Parsed once.
    static const juce::Path& iconPath (int kind);

    const int kind;
    const int layout;

private:
    // The icon's outline as stroked for the last square and pixel scale it was drawn at: stroking
    // the path is most of an icon's cost, and a button's square rarely changes.
    mutable juce::Path strokedIcon;
    mutable juce::Rectangle<float> strokedArea;
    mutable float strokedScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
