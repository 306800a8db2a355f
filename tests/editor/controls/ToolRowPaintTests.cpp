#include "../GoldenImage.h"
#include "MidiChipProbe.h"
#include "ToolTrayProbe.h"

#include "editor/controls/IconButton.h"
#include "editor/controls/MidiChip.h"
#include "editor/board/ThemeRenderer.h"
#include "editor/controls/ThicknessSlider.h"
#include "editor/look/ZintarLookAndFeel.h"

#include <gtest/gtest.h>

using zintar_tests::blankOut;
using zintar_tests::expectMatchesGolden;
using zintar_tests::paintOver;
using zintar_tests::premultiplied;
using zintar_tests::rawPixel;

// Painting of the tool row's controls, headless, in the whiteboard and the chalkboard theme. Areas
// that hold text are blanked before an image is compared or written: glyphs depend on the fonts of
// the machine.
namespace
{
const qz::ThemeId kThemes[] = { qz::ThemeId::Whiteboard, qz::ThemeId::Chalkboard };

juce::String themeName (qz::ThemeId theme) { return theme == qz::ThemeId::Chalkboard ? "chalkboard" : "whiteboard"; }

} // namespace

TEST (ToolTrayPaint, GoldenInTwoThemes)
{
    for (auto theme : kThemes)
    {
        ZintarLookAndFeel laf;
        laf.setTheme (theme);
        ToolTray tray;
        tray.setLookAndFeel (&laf);
        tray.setSize (356, 124);
        if (theme == qz::ThemeId::Chalkboard)
        {
            tray.setChalkboard (true);
            tray.showToolset (1);
            tray.setDrawActive (false);
            ToolTrayProbe::hoverSlot (tray) = 6;
            ToolTrayProbe::hoverArrow (tray) = 1;
            tray.setSelected (4, false);
        }
        else
        {
            tray.setSelected (2, false);
        }

        juce::Image image (juce::Image::ARGB, 356, 124, true);
        {
            juce::Graphics g (image);
            tray.paintEntireComponent (g, false);
        }

        // Solid areas, exactly: nothing above the tray, the tray's body beside the pens.
        EXPECT_EQ (rawPixel (image, 100, 5), 0u);
        const auto body = laf.windowFill().darker (theme == qz::ThemeId::Chalkboard ? 0.25f : 0.06f);
        EXPECT_EQ (rawPixel (image, 5, 40), premultiplied (body)) << themeName (theme);

        const float trayX = ToolTrayProbe::trayX (tray), trayW = ToolTrayProbe::trayW (tray);
        blankOut (image, juce::Rectangle<float> { trayX + 34.0f, 124.0f - 36.0f, trayW - 68.0f, 14.0f });
        blankOut (image, juce::Rectangle<float> { trayX + 34.0f, 124.0f - 22.0f, trayW - 68.0f, 16.0f });
        expectMatchesGolden (image, "tray-" + themeName (theme), 8, 40);
        tray.setLookAndFeel (nullptr);
    }
}

TEST (ToolTrayPaint, AMissingFirstPictureHidesTheSetAndAForeignLookAndFeelUsesTheWhiteboard)
{
    ToolTray tray;
    tray.setSize (356, 124);
    ToolTrayProbe::penImages (tray)[0][0] = {};
    juce::Image image (juce::Image::ARGB, 356, 124, true);
    {
        juce::Graphics g (image);
        tray.paintEntireComponent (g, false);
    }
    ZintarLookAndFeel whiteboard;
    EXPECT_EQ (rawPixel (image, 5, 40), premultiplied (whiteboard.windowFill().darker (0.06f)));
    // Where the first pens would stand, only the tray's body shows.
    EXPECT_EQ (rawPixel (image, (int) tray.slotCentre (3), 50), premultiplied (whiteboard.windowFill().darker (0.06f)));
}

TEST (ThicknessSliderPaint, GoldenInTwoThemesWithTheThumbInTheInk)
{
    for (auto theme : kThemes)
    {
        ZintarLookAndFeel laf;
        laf.setTheme (theme);
        const qz::ThemeRenderer renderer { (int) theme };
        ThicknessSlider slider;
        slider.setLookAndFeel (&laf);
        slider.setSize (216, 40);
        slider.value = 0.02f;
        slider.inkColour = [&] { return renderer.display (6, 0); };

        const auto image = paintOver (slider, laf.windowFill());
        const float tx = ThicknessSlider::thumbCentre (0.02f, 216.0f);
        EXPECT_EQ (rawPixel (image, (int) tx, 20), premultiplied (renderer.display (6, 0)));
        EXPECT_EQ (rawPixel (image, 3, 3), premultiplied (laf.windowFill()));
        expectMatchesGolden (image, "slider-" + themeName (theme), 8, 20);
        slider.setLookAndFeel (nullptr);
    }

    // Without an ink the thumb takes the palette's text colour; an out-of-range width stands at an end.
    ZintarLookAndFeel whiteboard;
    ThicknessSlider plain;
    plain.setSize (216, 40);
    plain.value = 1.0f;
    const auto image = paintOver (plain, whiteboard.windowFill());
    EXPECT_EQ (rawPixel (image, 208, 20), premultiplied (whiteboard.text()));
}

TEST (IconButtonPaint, GoldenInTwoThemes)
{
    // The window's eight buttons in their states. The side-by-side ones are painted without their
    // captions, so that no glyph (whose width also places the icon) enters the image.
    struct Case
    {
        int kind, layout, width;
        bool on, enabled, highlighted, down;
    };
    const Case cases[] = { { 1, 0, 60, true, true, false, false },  { 2, 0, 60, false, true, true, false },
                           { 10, 0, 60, false, true, false, true }, { 3, 2, 40, false, false, false, false },
                           { 4, 2, 40, false, true, false, false }, { 5, 2, 40, false, true, true, false },
                           { 7, 2, 40, false, true, false, false }, { 8, 0, 60, true, true, false, false },
                           { 42, 2, 40, false, true, false, false } };

    for (auto theme : kThemes)
    {
        ZintarLookAndFeel laf;
        laf.setTheme (theme);
        juce::Image image (juce::Image::ARGB, 470, 40, true);
        juce::Graphics g (image);
        g.fillAll (laf.windowFill());
        int x = 0;
        for (const auto& c : cases)
        {
            IconButton button ({}, c.kind, c.layout);
            button.setLookAndFeel (&laf);
            button.setSize (c.width, 40);
            button.setToggleState (c.on, juce::dontSendNotification);
            button.setEnabled (c.enabled);
            {
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (x, 0);
                g.reduceClipRegion (0, 0, c.width, 40);
                button.paintButton (g, c.highlighted, c.down);
            }
            // The face beside the icon, exactly.
            const auto face = c.on ? laf.accent()
                                   : (c.down          ? laf.controlFill().darker (0.06f)
                                      : c.highlighted ? laf.controlFill().darker (0.03f)
                                                      : laf.controlFill());
            EXPECT_EQ (rawPixel (image, x + 5, 20), premultiplied (face)) << c.kind;
            button.setLookAndFeel (nullptr);
            x += c.width + 2;
        }

        // The play triangle in the ink of a toggled-on button.
        const auto play = IconButton::iconArea (0, 60.0f, 40.0f, 0.0f);
        const int playX = 3 * 62 + 4 * 42;
        EXPECT_EQ (rawPixel (image, playX + (int) (play.getX() + 6.0f), (int) (play.getY() + 8.5f)),
                   premultiplied (laf.textOnAccent()));
        expectMatchesGolden (image, "iconbuttons-" + themeName (theme), 8, 30);
    }
}

TEST (IconButtonPaint, IconPlacementAndInk)
{
    // Alone: centred in the box. With a caption: icon, 8 px and caption centred as one group.
    EXPECT_EQ (IconButton::iconArea (2, 40.0f, 40.0f, 0.0f), juce::Rectangle<float> (11.5f, 11.5f, 17.0f, 17.0f));
    EXPECT_EQ (IconButton::iconArea (0, 100.0f, 40.0f, 35.0f), juce::Rectangle<float> (20.0f, 11.5f, 17.0f, 17.0f));
    EXPECT_EQ (IconButton::iconArea (2, 1.0f, 2.0f, 0.0f), juce::Rectangle<float> (-7.5f, -6.5f, 17.0f, 17.0f));

    for (int kind : { 1, 2, 3, 4, 5, 10 })
        EXPECT_FALSE (IconButton::iconPath (kind).isEmpty()) << kind;
    for (int kind : { 0, 6, 7, 8, 9, 11 })
        EXPECT_TRUE (IconButton::iconPath (kind).isEmpty()) << kind;
    // Every path stays inside its 24-unit design box and reaches across most of it.
    for (int kind : { 1, 2, 3, 4, 5, 10 })
    {
        const auto b = IconButton::iconPath (kind).getBounds();
        EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 24.0f, 24.0f).contains (b)) << kind;
        EXPECT_GT (juce::jmax (b.getWidth(), b.getHeight()), 12.0f) << kind;
    }

    // Another look-and-feel: no box, black ink; disabled (by a parent) ink at 0x59.
    juce::Component parent;
    IconButton button ("Play", 8, 0);
    parent.addAndMakeVisible (button);
    button.setSize (100, 40);
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g (image);
        button.paintButton (g, false, false);
    }
    EXPECT_EQ (rawPixel (image, 3, 20), 0u);
    parent.setEnabled (false);
    juce::Image dimmed (juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g (dimmed);
        button.paintButton (g, false, false);
    }
    const auto font = IconButton::captionFont();
    const auto icon = IconButton::iconArea (0, 100.0f, 40.0f, font.getStringWidthFloat ("Play"));
    const int px = (int) (icon.getX() + 6.0f), py = (int) (icon.getY() + 8.5f);
    EXPECT_EQ (image.getPixelAt (px, py).getARGB(), 0xFF000000u);
    EXPECT_EQ (dimmed.getPixelAt (px, py).getAlpha(), 0x59);
}

TEST (MidiChipPaint, IconsAndBoxInTwoThemes)
{
    for (auto theme : kThemes)
    {
        ZintarLookAndFeel laf;
        laf.setTheme (theme);
        juce::Image image (juce::Image::ARGB, 250, 40, true);
        juce::Graphics g (image);
        g.fillAll (laf.windowFill());
        int x = 0;
        for (auto kind : { MidiChip::midi, MidiChip::audio })
            for (bool content : { true, false })
            {
                MidiChip chip (kind);
                chip.setLookAndFeel (&laf);
                chip.setSize (60, 40);
                chip.hasContent = [content] { return content; };
                {
                    juce::Graphics::ScopedSaveState state (g);
                    g.setOrigin (x, 0);
                    g.reduceClipRegion (0, 0, 60, 40);
                    chip.paint (g);
                }
                EXPECT_EQ (rawPixel (image, x + 4, 8), premultiplied (laf.controlFill()));
                blankOut (image, juce::Rectangle<float> { (float) x + 37.0f, 2.0f, 22.0f, 36.0f }); // caption and badge
                chip.setLookAndFeel (nullptr);
                x += 62;
            }
        expectMatchesGolden (image, "chips-" + themeName (theme), 8, 30);
    }
}

// The badge and the caption of a built chip, measured on the painted pixels: the badge's ink (what a
// badge adds) never meets the caption's ink, at the window's chip sizes and on a wide chip.
TEST (MidiChipPaint, TheBadgeNeverRunsIntoTheCaption)
{
    struct Case
    {
        MidiChip::Kind kind;
        int width, badge;
    };
    const Case cases[] = {
        { MidiChip::midi, 108, 17 },   { MidiChip::midi, 108, 1234 }, { MidiChip::audio, 118, 42 },
        { MidiChip::audio, 118, 300 }, { MidiChip::midi, 260, 17 },   { MidiChip::audio, 260, 300 }
    };
    for (auto theme : kThemes)
        for (const auto& c : cases)
        {
            ZintarLookAndFeel laf;
            laf.setTheme (theme);
            MidiChip chip (c.kind);
            chip.setLookAndFeel (&laf);
            chip.setSize (c.width, 52);
            MidiChipProbe::built (chip) = true;
            auto paintWithBadge = [&] (int badge) {
                MidiChipProbe::badge (chip) = badge;
                return paintOver (chip, laf.windowFill());
            };
            const auto with = paintWithBadge (c.badge), without = paintWithBadge (0);
            juce::Image box (juce::Image::ARGB, c.width, 52, true);
            {
                juce::Graphics g (box);
                g.fillAll (laf.windowFill());
                laf.drawBox (g, ZintarLookAndFeel::boxArea (c.width, 52), false, false, false);
            }

            // Right of the icon, the caption is what the chip adds to its box, the badge what a
            // badge adds to that.
            juce::Rectangle<int> caption, badge;
            for (int y = 0; y < 52; ++y)
                for (int x = 35; x < c.width; ++x)
                {
                    const juce::Rectangle<int> pixel (x, y, 1, 1);
                    if (without.getPixelAt (x, y) != box.getPixelAt (x, y))
                        caption = caption.isEmpty() ? pixel : caption.getUnion (pixel);
                    if (with.getPixelAt (x, y) != without.getPixelAt (x, y))
                        badge = badge.isEmpty() ? pixel : badge.getUnion (pixel);
                }
            const auto label =
                themeName (theme) + " " + chip.caption() + " " + chip.badgeText() + " " + juce::String (c.width);
            ASSERT_FALSE (caption.isEmpty()) << label << ": no text drawn, is a font installed?";
            ASSERT_FALSE (badge.isEmpty()) << label;
            EXPECT_FALSE (badge.expanded (1).intersects (caption))
                << label << ": badge " << badge.toString() << ", caption " << caption.toString();
            // With room to spare the badge stays on the caption's line.
            if (c.width > 200)
            {
                MidiChipProbe::badge (chip) = c.badge; // the last paint was without it
                const auto places = chip.textPlaces();
                EXPECT_EQ (places.badge.getY(), places.caption.getY()) << label << ": the badge moved into the corner";
                EXPECT_NEAR (badge.getCentreY(), caption.getCentreY(), 2) << label;
            }
            chip.setLookAndFeel (nullptr);
        }
}
