#pragma once

#include "editor/look/OutlineCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qz
{
// The values of the "theme" parameter. Any other value reads as the whiteboard.
enum class ThemeId : int
{
    Whiteboard = 0,
    Chalkboard = 1,
    LinedPaper = 2,
    GraphPaper = 3
};
} // namespace qz

// The window's look: one palette of twelve colours per theme, and the standard controls drawn flat
// (rounded boxes over a soft drop shadow, a chevron arrow, a thin track with a round thumb).
// Components that paint themselves read the palette's slots through the read functions below; only
// `setTheme` changes them.
class ZintarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ZintarLookAndFeel();
    ~ZintarLookAndFeel() override = default;

    // Loads the theme's palette and the framework colours that follow from it. Repaints nothing:
    // the owner sends the look-and-feel change.
    void setTheme (qz::ThemeId theme);

    // A theme's twelve colours, as ARGB words; each has its read function below.
    struct Palette
    {
        juce::uint32 windowFill, controlFill, outline, accent, text, textOnAccent, mutedText, shadow, track, thumb,
            tipFill, tipText;
    };

    // The current palette's twelve slots.
    // Window and effects-panel background.
    juce::Colour windowFill() const noexcept { return juce::Colour (palette->windowFill); }
    // Face of buttons, combo boxes, chips; popup-menu background.
    juce::Colour controlFill() const noexcept { return juce::Colour (palette->controlFill); }
    // One-pixel outlines of controls and menus; the board outline.
    juce::Colour outline() const noexcept { return juce::Colour (palette->outline); }
    // Face and outline of a toggled-on button; menu highlight.
    juce::Colour accent() const noexcept { return juce::Colour (palette->accent); }
    // Captions, combo text and arrow, menu text, label text, icon ink.
    juce::Colour text() const noexcept { return juce::Colour (palette->text); }
    // Text on an accent face; highlighted menu text.
    juce::Colour textOnAccent() const noexcept { return juce::Colour (palette->textOnAccent); }
    // Section headers, disabled captions, small labels.
    juce::Colour mutedText() const noexcept { return juce::Colour (palette->mutedText); }
    // Translucent black of drop shadows.
    juce::Colour shadow() const noexcept { return juce::Colour (palette->shadow); }
    // Effect-slider track; thickness wedge.
    juce::Colour track() const noexcept { return juce::Colour (palette->track); }
    // Effect-slider thumb.
    juce::Colour thumb() const noexcept { return juce::Colour (palette->thumb); }
    // Tooltip background and text.
    juce::Colour tipFill() const noexcept { return juce::Colour (palette->tipFill); }
    juce::Colour tipText() const noexcept { return juce::Colour (palette->tipText); }

    // The font of the window's controls: the default typeface at `size`, bold or plain.
    static juce::Font uiFont (float size, bool bold);

    // The control box shared by text buttons, combo boxes, icon buttons and drag chips.
    void drawBox (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool down, bool over) const;
    // A rounded outline in the current colour, as the framework draws one, its stroke kept for the
    // next paint.
    void drawRoundedOutline (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                             float lineThickness) const;

    // A control's box area: its bounds inset by 1 horizontally and 2 vertically, never negative.
    static juce::Rectangle<float> boxArea (int width, int height);
    static float boxCornerRadius (juce::Rectangle<float> area);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // Draws nothing: the framework frames a menu shown inside a window with a square, over the
    // menu's own rounded outline. (No window of the instrument has a resizable border.)
    void drawResizableFrame (juce::Graphics&, int width, int height, const juce::BorderSize<int>&) override;

private:
    const Palette* palette = nullptr; // the current theme's, set by the constructor

    void fillBoxShadow (juce::Graphics& g, juce::Rectangle<float> area, float radius) const;

    qz::OutlineCache outlines;
};
