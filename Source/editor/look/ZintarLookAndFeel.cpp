/*
 * Supplies the app's drawing style from one of three constant colour palettes, chosen by theme id.
 * `setTheme` points the look at a palette and copies its colours into the framework's colour ids
 * for menus, labels, tooltips, dialogs and text fields. The drawing overrides paint buttons, combo
 * boxes, menus and sliders as rounded, shadowed boxes in that palette's colours. Button and combo
 * faces share `boxArea`, `boxCornerRadius` and `fillBoxShadow`, and their outlines go through an
 * `OutlineCache`, so a box of a size already seen reuses its stroked path.
 */
#include "editor/look/ZintarLookAndFeel.h"

#include <algorithm>

namespace
{
using Palette = ZintarLookAndFeel::Palette;

constexpr Palette kWhiteboard { 0xFFF1F0EC, 0xFFFBFBF9, 0xFFD8D6D0, 0xFF1E1E22, 0xFF1E1E22, 0xFFFFFFFF,
                                0xFF8C8B86, 0x1A000000, 0xFFD7D5CE, 0xFF1E1E22, 0xFF2A2A2E, 0xFFFFFFFF };
// On the chalkboard light and dark swap roles.
constexpr Palette kChalkboard { 0xFF3A2B1F, 0xFF4D3A2B, 0xFF5F4A39, 0xFFF2E8D2, 0xFFF2E8D2, 0xFF2A1D14,
                                0xFFB9A68D, 0x59000000, 0xFF6A5443, 0xFFF2E8D2, 0xFFF2E8D2, 0xFF2A1D14 };
// Lined paper and graph paper share one warm paper palette.
constexpr Palette kPaper { 0xFFEEE9DC, 0xFFFDFBF5, 0xFFD9D3C3, 0xFF23232A, 0xFF23232A, 0xFFFFFFFF,
                           0xFF8A8478, 0x1A000000, 0xFFD4CDBD, 0xFF23232A, 0xFF23232A, 0xFFFFFFFF };

// Returns a reference to one of the file's constant palettes, so the pointer `setTheme` keeps
// stays valid. Both paper themes share `kPaper`, and any theme id not listed gets the whiteboard
// palette.
const Palette& paletteFor (qz::ThemeId theme)
{
    switch (theme)
    {
        case qz::ThemeId::Chalkboard: return kChalkboard;
        case qz::ThemeId::LinedPaper:
        case qz::ThemeId::GraphPaper: return kPaper;
        case qz::ThemeId::Whiteboard:
        default: return kWhiteboard;
    }
}

// Shadows are the same shape moved down by this many pixels, for boxes and for the slider thumb.
constexpr float kShadowDrop = 1.5f;
} // namespace

// Sets a palette at construction, so `palette` points to one before any drawing reads it.
ZintarLookAndFeel::ZintarLookAndFeel() { setTheme (qz::ThemeId::Whiteboard); }

// Copies the palette into the colour ids, so components that look their colours up by id follow
// the theme; each call overwrites the previous theme's values.
void ZintarLookAndFeel::setTheme (qz::ThemeId theme)
{
    palette = &paletteFor (theme);

    setColour (juce::PopupMenu::backgroundColourId, controlFill());
    setColour (juce::PopupMenu::textColourId, text());
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent());
    setColour (juce::PopupMenu::highlightedTextColourId, textOnAccent());
    setColour (juce::ComboBox::textColourId, text());
    setColour (juce::Label::textColourId, text());
    setColour (juce::TooltipWindow::backgroundColourId, tipFill());
    setColour (juce::TooltipWindow::textColourId, tipText());

    // The window's own dialogs: a face like the controls', and a name field sunk into it in the
    // window's background colour.
    setColour (juce::AlertWindow::backgroundColourId, controlFill());
    setColour (juce::AlertWindow::textColourId, text());
    setColour (juce::AlertWindow::outlineColourId, outline());
    setColour (juce::TextEditor::backgroundColourId, windowFill());
    setColour (juce::TextEditor::textColourId, text());
    setColour (juce::TextEditor::outlineColourId, outline());
    setColour (juce::TextEditor::focusedOutlineColourId, accent());
    setColour (juce::TextEditor::highlightColourId, accent().withAlpha (0.22f));
    setColour (juce::TextEditor::highlightedTextColourId, text());
    setColour (juce::CaretComponent::caretColourId, text());
}

juce::Font ZintarLookAndFeel::uiFont (float size, bool bold)
{
    return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain);
}

// Leaves 1 px at the sides and 2 px above and below, room for the 1.5 px shadow drop; sizes are
// clamped at zero. For example, a 100 x 30 button gives (1, 2, 98, 26).
juce::Rectangle<float> ZintarLookAndFeel::boxArea (int width, int height)
{
    return { 1.0f, 2.0f, (float) std::max (width - 2, 0), (float) std::max (height - 4, 0) };
}

// The radius is 0.28 of the height, capped at 12. A 26 px box gets 7.28; a 50 px box is capped at
// 12.
float ZintarLookAndFeel::boxCornerRadius (juce::Rectangle<float> area)
{
    return std::min (0.28f * area.getHeight(), 12.0f);
}

void ZintarLookAndFeel::fillBoxShadow (juce::Graphics& g, juce::Rectangle<float> area, float radius) const
{
    g.setColour (shadow());
    g.fillRoundedRectangle (area.translated (0.0f, kShadowDrop), radius);
}

// For the face, a press outranks the toggle state, which outranks the hover. A toggled-on box is
// outlined in the accent colour, so its edge matches its face.
void ZintarLookAndFeel::drawBox (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool down, bool over) const
{
    const float radius = boxCornerRadius (area);
    fillBoxShadow (g, area, radius);

    juce::Colour face = controlFill();
    if (down)
        face = on ? accent().brighter (0.15f) : controlFill().darker (0.06f);
    else if (on)
        face = accent();
    else if (over)
        face = controlFill().darker (0.03f);

    g.setColour (face);
    g.fillRoundedRectangle (area, radius);
    g.setColour (on ? accent() : outline());
    drawRoundedOutline (g, area, radius, 1.0f);
}

void ZintarLookAndFeel::drawRoundedOutline (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize,
                                            float lineThickness) const
{
    // The cache is a mutable member, which lets this const method store newly stroked outlines.
    outlines.draw (g, area, cornerSize, lineThickness);
}

void ZintarLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The colour argument is ignored; the toggle state alone decides whether the face uses the
    // accent colour.
    drawBox (g, boxArea (button.getWidth(), button.getHeight()), button.getToggleState(), shouldDrawButtonAsDown,
             shouldDrawButtonAsHighlighted);
}

void ZintarLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (uiFont (14.0f, true));
    // isEnabled() already answers for the parents too.
    g.setColour (button.getToggleState() ? textOnAccent() : (button.isEnabled() ? text() : mutedText()));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void ZintarLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The menu outline is stroked directly at each paint rather than through the outline cache.
    const juce::Rectangle<float> area (1.0f, 1.0f, (float) std::max (width - 2, 0), (float) std::max (height - 2, 0));
    g.setColour (controlFill());
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (outline());
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
}

// Draws nothing, so resizable windows show no frame border.
void ZintarLookAndFeel::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) {}

void ZintarLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    const juce::String& sectionName)
{
    g.setColour (mutedText());
    g.setFont (uiFont (10.0f, true).withExtraKerningFactor (0.06f));
    // The name is kept 14 px from both sides and fitted to one line.
    g.drawFittedText (sectionName, area.getX() + 14, area.getY(), std::max (area.getWidth() - 28, 0), area.getHeight(),
                      juce::Justification::centredLeft, 1);
}

juce::Font ZintarLookAndFeel::getPopupMenuFont() { return uiFont (13.5f, false); }

void ZintarLookAndFeel::getIdealPopupMenuItemSize (const juce::String& itemText, bool isSeparator,
                                                   int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    // Separators take a fixed 50 x 9. Other items get the base size, then are made at least 26 px
    // tall and 18 px wider.
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (itemText, false, standardMenuItemHeight, idealWidth, idealHeight);
    idealHeight = std::max (idealHeight, 26);
    idealWidth += 18;
}

void ZintarLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                      juce::ComboBox& box)
{
    const auto area = boxArea (width, height);
    const float radius = boxCornerRadius (area);
    fillBoxShadow (g, area, radius);

    // Like `drawBox`, but a combo box is never drawn as toggled on; the hover comes from the box
    // itself, children excluded.
    juce::Colour face = controlFill();
    if (isButtonDown)
        face = controlFill().darker (0.06f);
    else if (box.isMouseOver (false))
        face = controlFill().darker (0.03f);
    g.setColour (face);
    g.fillRoundedRectangle (area, radius);
    g.setColour (outline());
    drawRoundedOutline (g, area, radius, 1.0f);

    const float w = (float) width, midY = (float) height * 0.5f;
    // A downward chevron spanning w - 20.5 to w - 11.5, inside the 24 px that
    // `positionComboBoxText` leaves free to the right of the label.
    juce::Path chevron;
    chevron.startNewSubPath (w - 20.5f, midY - 2.0f);
    chevron.lineTo (w - 16.0f, midY + 2.5f);
    chevron.lineTo (w - 11.5f, midY - 2.0f);
    g.setColour (text());
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font ZintarLookAndFeel::getComboBoxFont (juce::ComboBox&) { return uiFont (13.5f, false); }

void ZintarLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label starts 12 px in and stops 24 px before the right edge, clear of the chevron.
    label.setBounds (12, 0, box.getWidth() - 36, box.getHeight());
    const auto font = uiFont (13.5f, false);
    if (label.getFont() != font) // setFont repaints even when nothing changes
        label.setFont (font);
    // The text colour is set at each layout, so the label follows a theme change.
    label.setColour (juce::Label::textColourId, text());
}

void ZintarLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    const float cy = (float) y + (float) height * 0.5f;
    g.setColour (track());
    // The track stops 6 px short of each end.
    g.drawLine ((float) x + 6.0f, cy, (float) (x + width) - 6.0f, cy, 3.0f);

    // min then max: on a slider narrower than the thumb the left limit wins.
    const float tx = std::max (std::min (sliderPos, (float) (x + width) - 7.0f), (float) x + 7.0f);
    g.setColour (shadow());
    g.fillEllipse (tx - 7.0f, cy - 7.0f + kShadowDrop, 14.0f, 14.0f);
    g.setColour (thumb());
    g.fillEllipse (tx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
}
