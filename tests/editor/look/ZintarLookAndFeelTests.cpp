/*
 * Tests the window's look: its palette for each theme, the JUCE colour ids it keeps in step with
 * that palette, and the drawing of boxes, buttons, popup menus, combo boxes and sliders, checked
 * pixel by pixel, plus golden images of the controls in three themes. Drawing tests paint into
 * blankImage images. Raw pixels are compared with the premultiplied form of palette colours, so a
 * face is checked by its exact value and an empty area by 0.
 */
#include "../GoldenImage.h"

#include "editor/look/ZintarLookAndFeel.h"

#include <array>
#include <utility>

using zintar_tests::blankImage;
using zintar_tests::expectMatchesGolden;
using zintar_tests::premultiplied;
using zintar_tests::rawPixel;

namespace
{
using Slots = std::array<juce::uint32, 12>;

// Reads the twelve palette colours in the order the kWhiteboard, kChalkboard and kPaper tables
// use, so a whole palette compares in one EXPECT_EQ.
Slots slotsOf (const ZintarLookAndFeel& laf)
{
    return { laf.windowFill().getARGB(), laf.controlFill().getARGB(), laf.outline().getARGB(),
             laf.accent().getARGB(),     laf.text().getARGB(),        laf.textOnAccent().getARGB(),
             laf.mutedText().getARGB(),  laf.shadow().getARGB(),      laf.track().getARGB(),
             laf.thumb().getARGB(),      laf.tipFill().getARGB(),     laf.tipText().getARGB() };
}

// The expected ARGB values, one per slot in slotsOf's order.
constexpr Slots kWhiteboard { 0xFFF1F0EC, 0xFFFBFBF9, 0xFFD8D6D0, 0xFF1E1E22, 0xFF1E1E22, 0xFFFFFFFF,
                              0xFF8C8B86, 0x1A000000, 0xFFD7D5CE, 0xFF1E1E22, 0xFF2A2A2E, 0xFFFFFFFF };
constexpr Slots kChalkboard { 0xFF3A2B1F, 0xFF4D3A2B, 0xFF5F4A39, 0xFFF2E8D2, 0xFFF2E8D2, 0xFF2A1D14,
                              0xFFB9A68D, 0x59000000, 0xFF6A5443, 0xFFF2E8D2, 0xFFF2E8D2, 0xFF2A1D14 };
constexpr Slots kPaper { 0xFFEEE9DC, 0xFFFDFBF5, 0xFFD9D3C3, 0xFF23232A, 0xFF23232A, 0xFFFFFFFF,
                         0xFF8A8478, 0x1A000000, 0xFFD4CDBD, 0xFF23232A, 0xFF23232A, 0xFFFFFFFF };

// Every JUCE colour id the look sets must follow the current palette, so this check runs after
// each theme change and not only once.
void expectFrameworkColours (const ZintarLookAndFeel& laf)
{
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), laf.controlFill());
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), laf.text());
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId), laf.accent());
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedTextColourId), laf.textOnAccent());
    EXPECT_EQ (laf.findColour (juce::ComboBox::textColourId), laf.text());
    EXPECT_EQ (laf.findColour (juce::Label::textColourId), laf.text());
    EXPECT_EQ (laf.findColour (juce::TooltipWindow::backgroundColourId), laf.tipFill());
    EXPECT_EQ (laf.findColour (juce::TooltipWindow::textColourId), laf.tipText());
    // The window's own dialogs and their name field.
    EXPECT_EQ (laf.findColour (juce::AlertWindow::backgroundColourId), laf.controlFill());
    EXPECT_EQ (laf.findColour (juce::AlertWindow::textColourId), laf.text());
    EXPECT_EQ (laf.findColour (juce::AlertWindow::outlineColourId), laf.outline());
    EXPECT_EQ (laf.findColour (juce::TextEditor::backgroundColourId), laf.windowFill());
    EXPECT_EQ (laf.findColour (juce::TextEditor::textColourId), laf.text());
    EXPECT_EQ (laf.findColour (juce::TextEditor::outlineColourId), laf.outline());
    EXPECT_EQ (laf.findColour (juce::CaretComponent::caretColourId), laf.text());
}

// The most opaque pixel of an image: the colour that text was drawn in, whatever the glyphs.
juce::Colour strongestPixel (const juce::Image& image)
{
    // A default juce::Colour is fully transparent, so an image with nothing painted returns it.
    // Only a strictly more opaque pixel replaces the best so far, which keeps the first of several
    // equal pixels.
    juce::Colour best;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}
} // namespace

TEST (ZintarLookAndFeel, PalettesFollowTheTheme)
{
    ZintarLookAndFeel laf;
    EXPECT_EQ (slotsOf (laf), kWhiteboard) << "a new instance holds the whiteboard";
    expectFrameworkColours (laf);

    // Ids 2 and 3 share the paper palette, and 4, -1 and 99 fall back to the whiteboard. Id 1
    // comes up twice to show that switching back after other themes gives the same palette again.
    const std::pair<int, Slots> cases[] = { { 1, kChalkboard }, { 0, kWhiteboard }, { 2, kPaper },
                                            { 3, kPaper },      { 4, kWhiteboard }, { -1, kWhiteboard },
                                            { 1, kChalkboard }, { 99, kWhiteboard } };
    for (const auto& [theme, slots] : cases)
    {
        laf.setTheme (static_cast<qz::ThemeId> (theme));
        EXPECT_EQ (slotsOf (laf), slots) << "theme " << theme;
        expectFrameworkColours (laf);
    }
}

TEST (ZintarLookAndFeel, BoxGeometry)
{
    // boxArea insets 1 from the sides and 2 from the top and bottom, and stops at zero size: 2 by
    // 4 leaves nothing, and 1 by 3, which would go negative, also gives 0 by 0.
    EXPECT_EQ (ZintarLookAndFeel::boxArea (100, 30), juce::Rectangle<float> (1.0f, 2.0f, 98.0f, 26.0f));
    EXPECT_EQ (ZintarLookAndFeel::boxArea (2, 4), juce::Rectangle<float> (1.0f, 2.0f, 0.0f, 0.0f));
    EXPECT_EQ (ZintarLookAndFeel::boxArea (1, 3), juce::Rectangle<float> (1.0f, 2.0f, 0.0f, 0.0f));
    // The radius is 0.28 of the height, capped at 12: 40 gives 11.2, and 43, which would give
    // 12.04, gives 12.
    EXPECT_FLOAT_EQ (ZintarLookAndFeel::boxCornerRadius ({ 0, 0, 10, 0 }), 0.0f);
    EXPECT_FLOAT_EQ (ZintarLookAndFeel::boxCornerRadius ({ 0, 0, 10, 40 }), 11.2f);
    EXPECT_FLOAT_EQ (ZintarLookAndFeel::boxCornerRadius ({ 0, 0, 10, 43 }), 12.0f);
    EXPECT_FLOAT_EQ (ZintarLookAndFeel::boxCornerRadius ({ 0, 0, 10, 400 }), 12.0f);
}

TEST (ZintarLookAndFeel, BoxFaces)
{
    ZintarLookAndFeel laf;
    // The first two rows share a face, so a pressed box looks the same with or without hover; each
    // row gives the pixel expected at the box's centre.
    struct Case
    {
        bool on, down, over;
        juce::uint32 face;
    };
    // brighter(0.15) and darker(0.06 / 0.03) of the whiteboard's accent and control fill.
    // clang-format off
    const Case cases[] = {
        { true, true, false, 0xFF3B3B3E }, { true, true, true, 0xFF3B3B3E }, { false, true, true, 0xFFECECEA },
        { true, false, true, 0xFF1E1E22 }, { false, false, true, 0xFFF3F3F1 }, { false, false, false, 0xFFFBFBF9 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        auto image = blankImage (80, 30);
        {
            juce::Graphics g (image);
            laf.drawBox (g, ZintarLookAndFeel::boxArea (80, 30), c.on, c.down, c.over);
        }
        // (40, 15) is inside the box, and row 0 lies in the 2-pixel inset above it, so row 0 must
        // stay empty.
        EXPECT_EQ (rawPixel (image, 40, 15), c.face) << c.on << c.down << c.over;
        EXPECT_EQ (rawPixel (image, 40, 0), 0u) << "nothing above the box";
    }

    // The shadow, 1.5 below the box, ends half a pixel above the bottom edge.
    laf.setTheme (qz::ThemeId::Chalkboard);
    // Row 29 is the half-covered row described above, so anti-aliasing gives it only part of the
    // chalkboard shadow's alpha.
    auto image = blankImage (80, 30);
    {
        juce::Graphics g (image);
        laf.drawBox (g, ZintarLookAndFeel::boxArea (80, 30), false, false, false);
    }
    const auto lastRow = image.getPixelAt (40, 29);
    EXPECT_GT (lastRow.getAlpha(), 0);
    EXPECT_LT (lastRow.getAlpha(), laf.shadow().getAlpha());
}

TEST (ZintarLookAndFeel, ButtonsPaintTheirStates)
{
    ZintarLookAndFeel laf;
    // The button sits in a parent so that disabling the parent, further down, disables it too.
    juce::Component parent;
    juce::TextButton button ("MW");
    parent.addAndMakeVisible (button);
    button.setLookAndFeel (&laf);
    button.setBounds (0, 0, 60, 28);

    // Draws only the caption and returns its strongest pixel, which is the text colour whatever
    // glyphs the font renders.
    const auto paintText = [&] {
        auto image = blankImage (60, 28);
        juce::Graphics g (image);
        laf.drawButtonText (g, button, false, false);
        return strongestPixel (image);
    };
    const auto paintBox = [&] {
        auto image = blankImage (60, 28);
        juce::Graphics g (image);
        // Red is passed as the background colour to show that the look paints from its own palette
        // instead.
        laf.drawButtonBackground (g, button, juce::Colours::red, false, false);
        return rawPixel (image, 30, 14);
    };

    EXPECT_EQ (paintText().getARGB(), laf.text().getARGB());
    EXPECT_EQ (paintBox(), premultiplied (laf.controlFill())) << "the button's own colour is not used";

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paintText().getARGB(), laf.textOnAccent().getARGB());
    EXPECT_EQ (paintBox(), premultiplied (laf.accent()));

    parent.setEnabled (false); // disabled through its parent
    EXPECT_EQ (paintText().getARGB(), laf.textOnAccent().getARGB()) << "toggled on keeps its colour";
    button.setToggleState (false, juce::dontSendNotification);
    // Off and disabled, the caption turns to mutedText.
    EXPECT_EQ (paintText().getARGB(), laf.mutedText().getARGB());

    button.setLookAndFeel (nullptr);
}

TEST (ZintarLookAndFeel, PopupMenus)
{
    ZintarLookAndFeel laf;
    int w = -1, h = -1;
    // For separators, the true argument, the size is 50 by 9 whatever the standard height is.
    for (int standard : { 0, 20, 100 })
    {
        laf.getIdealPopupMenuItemSize ("", true, standard, w, h);
        EXPECT_EQ (w, 50);
        EXPECT_EQ (h, 9);
    }
    // An empty caption is as wide as twice the item height; then 18 more.
    laf.getIdealPopupMenuItemSize ("", false, 20, w, h);
    // The height is the standard height but never below 26: 20 and 0 both give 26, and 40 gives
    // 40. The width counts from the standard height itself, so 20 gives 58.
    EXPECT_EQ (h, 26);
    EXPECT_EQ (w, 2 * 20 + 18);
    laf.getIdealPopupMenuItemSize ("", false, 0, w, h);
    EXPECT_EQ (h, 26);
    EXPECT_EQ (w, 2 * 18 + 18); // 13.5 * 1.3 rounds to 18
    laf.getIdealPopupMenuItemSize ("", false, 40, w, h);
    EXPECT_EQ (h, 40);

    EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), 13.5f);
    EXPECT_FALSE (laf.getPopupMenuFont().isBold());

    auto image = blankImage (120, 80);
    {
        juce::Graphics g (image);
        laf.drawPopupMenuBackground (g, 120, 80);
    }
    // The centre takes controlFill, while both far corners stay 0, so the background leaves its
    // corners out rather than filling the whole 120 by 80.
    EXPECT_EQ (rawPixel (image, 60, 40), premultiplied (laf.controlFill()));
    EXPECT_EQ (rawPixel (image, 0, 0), 0u) << "corners stay unpainted";
    EXPECT_EQ (rawPixel (image, 119, 79), 0u);
}

TEST (ZintarLookAndFeel, ComboBoxes)
{
    ZintarLookAndFeel laf;
    laf.setTheme (qz::ThemeId::LinedPaper);
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setBounds (0, 0, 150, 30); // lays out its label through positionComboBoxText

    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);
    // The text starts 12 in from the left and ends 150 - 12 - 114 = 24 short of the right, which
    // leaves room for the chevron.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (12, 0, 114, 30));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.5f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId), laf.text());
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 13.5f);

    for (bool down : { false, true })
    {
        auto image = blankImage (150, 30);
        {
            juce::Graphics g (image);
            laf.drawComboBox (g, 150, 30, down, 0, 0, 150, 30, box);
        }
        // A held-down box darkens controlFill by 0.06; the centre pixel at (60, 15) shows which
        // face was drawn.
        EXPECT_EQ (rawPixel (image, 60, 15),
                   premultiplied (down ? laf.controlFill().darker (0.06f) : laf.controlFill()));
        // The chevron's bottom point at (134, 17.5) is inked in the dark text colour.
        EXPECT_LT (image.getPixelAt (134, 17).getRed(), laf.controlFill().getRed() - 60);
    }
    box.setLookAndFeel (nullptr);
}

TEST (ZintarLookAndFeel, SliderThumbStaysInside)
{
    ZintarLookAndFeel laf;
    juce::Slider slider;
    // Track: rows 12 and 13 are fully covered (13 +- 1.5); the thumb is 14 across.
    struct Case
    {
        float pos;
        int thumbX;
    };
    // The thumb's centre is held between 7 and 193, half of its 14 width from each edge: -50 and 0
    // both give 7, 500 gives 193, and 100 sits at 100.
    for (const auto& c : { Case { -50.0f, 7 }, Case { 0.0f, 7 }, Case { 100.0f, 100 }, Case { 500.0f, 193 } })
    {
        auto image = blankImage (200, 26);
        {
            juce::Graphics g (image);
            // LinearVertical is passed, yet the expected pixels have the thumb moving along x, so
            // the style argument does not turn the drawing.
            laf.drawLinearSlider (g, 0, 0, 200, 26, c.pos, 0.0f, 200.0f, juce::Slider::LinearVertical, slider);
        }
        EXPECT_EQ (rawPixel (image, c.thumbX, 13), premultiplied (laf.thumb())) << c.pos;
        EXPECT_EQ (rawPixel (image, c.thumbX - 1, 13), premultiplied (laf.thumb())) << c.pos;
        // The track is probed on the side away from the thumb, at 193 or 6, so the thumb cannot
        // cover the probe. 194 and 5 lie just past the track's ends, 6 in from each edge.
        const int farSide = c.thumbX < 100 ? 193 : 6;
        EXPECT_EQ (rawPixel (image, farSide, 12), premultiplied (laf.track())) << c.pos;
        const int beyondTrack = c.thumbX < 100 ? 194 : 5;
        EXPECT_EQ (rawPixel (image, beyondTrack, 12), 0u) << "the track ends 6 from the edge";
        // Row 5 at the outer edge is empty: neither the track nor the thumb reaches it.
        EXPECT_EQ (rawPixel (image, c.thumbX < 100 ? 0 : 199, 5), 0u);
    }
    // Narrower than the thumb: the left limit wins, without complaint.
    auto image = blankImage (10, 26);
    juce::Graphics g (image);
    // At width 10 the limits cross, 7 on the left and 10 - 7 = 3 on the right, and the thumb's
    // centre lands on 7.
    laf.drawLinearSlider (g, 0, 0, 10, 26, 5.0f, 0.0f, 10.0f, juce::Slider::LinearHorizontal, slider);
    EXPECT_EQ (rawPixel (image, 7, 13), premultiplied (laf.thumb()));
}

TEST (ZintarLookAndFeel, Fonts)
{
    const auto bold = ZintarLookAndFeel::uiFont (14.0f, true);
    EXPECT_FLOAT_EQ (bold.getHeight(), 14.0f);
    EXPECT_TRUE (bold.isBold());
    const auto plain = ZintarLookAndFeel::uiFont (10.0f, false);
    EXPECT_FLOAT_EQ (plain.getHeight(), 10.0f);
    EXPECT_FALSE (plain.isBold());
}

TEST (ZintarLookAndFeel, GoldenControls)
{
    // Boxes in their five faces, a combo box (its chevron) and a slider, per palette; no text.
    for (auto theme : { qz::ThemeId::Whiteboard, qz::ThemeId::Chalkboard, qz::ThemeId::GraphPaper })
    {
        // Each theme gets a fresh look, so each image depends only on setTheme with that theme.
        ZintarLookAndFeel laf;
        laf.setTheme (theme);
        juce::ComboBox box;
        juce::Slider slider;
        auto image = juce::Image (juce::Image::ARGB, 300, 90, true);
        {
            juce::Graphics g (image);
            g.fillAll (laf.windowFill());
            // Each row gives on, down and over in drawBox's order: plain, hovered, pressed, on,
            // and on while pressed.
            const bool states[5][3] = { { false, false, false },
                                        { false, false, true },
                                        { false, true, false },
                                        { true, false, false },
                                        { true, true, false } };
            for (int i = 0; i < 5; ++i)
            {
                // Each ScopedSaveState restores the origin when it ends, so every control is
                // placed from the image's corner by its own offset.
                juce::Graphics::ScopedSaveState s (g);
                g.setOrigin (4 + 58 * i, 4);
                laf.drawBox (g, ZintarLookAndFeel::boxArea (54, 30), states[i][0], states[i][1], states[i][2]);
            }
            {
                juce::Graphics::ScopedSaveState s (g);
                g.setOrigin (4, 44);
                laf.drawComboBox (g, 120, 30, false, 0, 0, 120, 30, box);
            }
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (140, 46);
            // The slider's 130-wide area starts at x 12, the same as the start of its range, 12 to
            // 142; position 100 falls inside it.
            laf.drawLinearSlider (g, 12, 0, 130, 26, 100.0f, 12.0f, 142.0f, juce::Slider::LinearHorizontal, slider);
        }
        // The golden image's name carries the theme's number, so each theme is compared with its
        // own file.
        expectMatchesGolden (image, "lookandfeel-theme" + juce::String ((int) theme), 8, 20);
    }
}
