#pragma once

// Golden images for painting tests. Anti-aliased edges differ slightly between renderers, so a
// golden comparison allows small per-channel differences on a few pixels; solid areas are checked
// exactly by the tests themselves, and nothing with text in it is ever compared.
//
// Run the tests with ZINTAR_WRITE_GOLDEN=1 to (re)write the images into tests/editor/golden/
// instead of comparing.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zintar_tests
{
inline juce::File goldenFile (const juce::String& name)
{
    return juce::File (ZINTAR_SOURCE_DIR).getChildFile ("tests/editor/golden").getChildFile (name + ".png");
}

inline bool writingGoldens()
{
    const char* flag = std::getenv ("ZINTAR_WRITE_GOLDEN");
    return flag != nullptr && std::strcmp (flag, "1") == 0;
}

// The raw premultiplied ARGB value of one pixel.
inline juce::uint32 rawPixel (const juce::Image& image, int x, int y)
{
    const juce::Image::BitmapData data (image, x, y, 1, 1);
    juce::uint32 v;
    std::memcpy (&v, data.getPixelPointer (0, 0), sizeof v);
    return v;
}

inline juce::uint32 premultiplied (juce::Colour c) { return c.getPixelARGB().getNativeARGB(); }

// The colour the software renderer gives `top` over an opaque `bottom`.
inline juce::Colour over (juce::Colour bottom, juce::Colour top)
{
    juce::Image one (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (one);
    g.fillAll (bottom);
    g.setColour (top);
    g.fillRect (0, 0, 1, 1);
    return one.getPixelAt (0, 0);
}

// A component painted with its children, as it shows on screen.
inline juce::Image snapshotOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, std::max (c.getWidth(), 1), std::max (c.getHeight(), 1), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

// A component painted with its children over a background colour, as it shows on a window of
// that colour.
inline juce::Image paintOver (juce::Component& c, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, std::max (c.getWidth(), 1), std::max (c.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

// A transparent image.
inline juce::Image blankImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

// The number of pixels in which two images differ; -1 when their sizes differ.
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return -1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

// Covers an area (text, whose glyphs differ between font versions) before a comparison.
inline void blankOut (juce::Image& image, juce::Rectangle<int> area)
{
    juce::Graphics g (image);
    g.setColour (juce::Colours::magenta);
    g.fillRect (area);
}

// Covers an area given in fractions of pixels, with a pixel to spare for its smoothed edges.
inline void blankOut (juce::Image& image, juce::Rectangle<float> area)
{
    blankOut (image, area.getSmallestIntegerContainer().expanded (1));
}

// The left and right ends (`end` wide) of an image side by side: for things as wide as their texts,
// whose width depends on the fonts, while their ends (outline, corners, arrows) do not.
inline juce::Image endsOf (const juce::Image& image, int end = 48)
{
    const int w = std::min (end, image.getWidth() / 2);
    juce::Image out (juce::Image::ARGB, std::max (2 * w, 1), image.getHeight(), true);
    juce::Graphics g (out);
    g.drawImageAt (image.getClippedImage ({ 0, 0, w, image.getHeight() }), 0, 0);
    g.drawImageAt (image.getClippedImage ({ image.getWidth() - w, 0, w, image.getHeight() }), w, 0);
    return out;
}

// Compares `image` with the stored golden: every channel within `channelTolerance`, and no more
// than `maxOffPixels` pixels beyond it. Writes the golden instead when asked to.
inline void expectMatchesGolden (const juce::Image& image, const juce::String& name, int channelTolerance = 6,
                                 int maxOffPixels = 0)
{
    const auto file = goldenFile (name);
    if (writingGoldens())
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image.convertedToFormat (juce::Image::ARGB), out))
            << file.getFullPathName();
        return;
    }

    const auto golden = juce::ImageFileFormat::loadFrom (file).convertedToFormat (juce::Image::ARGB);
    ASSERT_TRUE (golden.isValid()) << "missing golden " << file.getFullPathName()
                                   << " (run with ZINTAR_WRITE_GOLDEN=1 to make it)";
    ASSERT_EQ (golden.getBounds(), image.getBounds()) << name;

    // PNG stores straight alpha; compare both sides in straight (unpremultiplied) form.
    int off = 0, worst = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y), b = golden.getPixelAt (x, y);
            int d = std::abs ((int) a.getAlpha() - (int) b.getAlpha());
            // Colour channels of nearly transparent pixels carry no visible information.
            if (a.getAlpha() > 8 || b.getAlpha() > 8)
                d = std::max ({ d, std::abs ((int) a.getRed() - (int) b.getRed()),
                                std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                std::abs ((int) a.getBlue() - (int) b.getBlue()) });
            worst = std::max (worst, d);
            if (d > channelTolerance)
                ++off;
        }
    EXPECT_LE (off, maxOffPixels) << name << ": " << off << " pixels differ by more than " << channelTolerance
                                  << " (worst " << worst << ")";
}
} // namespace zintar_tests
