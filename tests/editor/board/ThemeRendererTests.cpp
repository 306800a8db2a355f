#include "../GoldenImage.h"

#include "editor/board/ThemeRenderer.h"

#include <cmath>

using zintar_tests::blankImage;
using zintar_tests::expectMatchesGolden;
using zintar_tests::premultiplied;
using zintar_tests::rawPixel;

namespace
{
juce::uint32 fnv1a (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::uint32 h = 0x811C9DC5u;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            h = (h ^ *data.getPixelPointer (x, y)) * 0x01000193u;
    return h;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (rawPixel (a, x, y) != rawPixel (b, x, y))
                return false;
    return true;
}

juce::Path wave (float x0, float y0, float length, float amplitude)
{
    juce::Path p;
    p.startNewSubPath (x0, y0);
    for (int i = 1; i <= 40; ++i)
    {
        const float t = (float) i / 40.0f;
        p.lineTo (x0 + t * length, y0 + amplitude * std::sin (t * 6.2831853f));
    }
    return p;
}

juce::Image strokeImage (const qz::ThemeRenderer& r, std::uint32_t seed, int toolset, float width = 8.0f)
{
    auto image = blankImage (120, 60);
    juce::Graphics g (image);
    r.drawStroke (g, wave (10.0f, 30.0f, 100.0f, 15.0f), seed, 3, toolset, width);
    return image;
}

juce::Image cellImage (const qz::ThemeRenderer& r, std::uint32_t seed, int toolset, bool active)
{
    auto image = blankImage (48, 48);
    juce::Graphics g (image);
    r.drawCell (g, { 4.0f, 4.0f, 40.0f, 40.0f }, seed, 6, toolset, active);
    return image;
}
} // namespace

TEST (ThemeRenderer, InksOnLightAndDarkThemes)
{
    // Rows: marker, chalk, pen, crayon; columns: colours 0..8.
    // clang-format off
    constexpr juce::uint32 light[4][9] = {
        { 0xFF1F1F24, 0xFFD62839, 0xFFF2782A, 0xFFE9C227, 0xFF2FA653, 0xFF1FA9B8, 0xFF2B5FD9, 0xFF7D3FC4, 0xFFE8559A },
        { 0xFFA2A099, 0xFFFF8C94, 0xFFFFB27A, 0xFFAAA05C, 0xFF679A70, 0xFF669B99, 0xFF9CB8FF, 0xFFCFA8FF, 0xFFFFB3D9 },
        { 0xFF1F1F23, 0xFFC0262F, 0xFFE06A1F, 0xFFD9A80F, 0xFF2C8F47, 0xFF1B8F9C, 0xFF1E49B8, 0xFF6B34A8, 0xFFD24B8A },
        { 0xFF26262A, 0xFFE0393E, 0xFFFF8A2E, 0xFFF5C02B, 0xFF3FB04A, 0xFF21B5B0, 0xFF2F7FE6, 0xFF9333C9, 0xFFF06AA8 },
    };
    constexpr juce::uint32 dark[4][9] = {
        { 0xFF87878A, 0xFFD62839, 0xFFF2782A, 0xFFE9C227, 0xFF2FA653, 0xFF1FA9B8, 0xFF2B5FD9, 0xFF7D3FC4, 0xFFE8559A },
        { 0xFFF4F1E6, 0xFFFF8C94, 0xFFFFB27A, 0xFFFFF08A, 0xFF9BE7A8, 0xFF9AE9E6, 0xFF9CB8FF, 0xFFCFA8FF, 0xFFFFB3D9 },
        { 0xFF878789, 0xFFC0262F, 0xFFE06A1F, 0xFFD9A80F, 0xFF2C8F47, 0xFF1B8F9C, 0xFF7993D5, 0xFFA786CB, 0xFFD24B8A },
        { 0xFF89898B, 0xFFE0393E, 0xFFFF8A2E, 0xFFF5C02B, 0xFF3FB04A, 0xFF21B5B0, 0xFF2F7FE6, 0xFF9333C9, 0xFFF06AA8 },
    };
    // clang-format on
    for (int kind = 0; kind < 4; ++kind)
        for (int colour = 0; colour < 9; ++colour)
        {
            SCOPED_TRACE (testing::Message() << "kind " << kind << " colour " << colour);
            // Every theme but the chalkboard is light, including values outside 0..3.
            for (int theme : { 0, 2, 3, 7, -1 })
                EXPECT_EQ (qz::ThemeRenderer { theme }.display (colour, kind).getARGB(), light[kind][colour]);
            EXPECT_EQ (qz::ThemeRenderer { 1 }.display (colour, kind).getARGB(), dark[kind][colour]);
        }

    // Out-of-range indexes clamp: colour -3 reads as 0, kind 9 as the crayon.
    EXPECT_EQ (qz::ThemeRenderer { 0 }.display (-3, 9).getARGB(), 0xFF26262Au);
    EXPECT_EQ (qz::ThemeRenderer { 1 }.display (-3, 9).getARGB(), 0xFF89898Bu);
    EXPECT_EQ (qz::ThemeRenderer { 0 }.display (99, -5).getARGB(), 0xFFE8559Au);
}

TEST (ThemeRenderer, GrainTexturesAreFixed)
{
    const auto& chalk = qz::ThemeRenderer::chalkGrain();
    const auto& paper = qz::ThemeRenderer::paperTooth();
    for (const auto* t : { &chalk, &paper })
    {
        EXPECT_EQ (t->getFormat(), juce::Image::SingleChannel);
        EXPECT_EQ (t->getWidth(), 256);
        EXPECT_EQ (t->getHeight(), 256);
    }
    // FNV-1a (32-bit) of the bytes, row by row, worked out apart from the code under test: a short
    // script repeats makeGrain step for step in single precision with the two textures' seeds and
    // weights. Its random numbers are the framework's: x' = (x * 0x5DEECE66D + 11) mod 2^48, bits
    // 16..47 of each x over 2^32; the coarse lattice takes the first 256, the fine one the next
    // fineCells^2, then each pixel one more in row order. The lattices are read bilinearly,
    // wrapping, the weighted sum goes through the tone curve, and times 255 truncates to a byte.
    EXPECT_EQ (fnv1a (chalk), 0xFA4CB826u);
    EXPECT_EQ (fnv1a (paper), 0xE7FF678Fu);
    // Built once: every call hands out the same pixels.
    EXPECT_EQ (qz::ThemeRenderer::chalkGrain().getPixelData(), chalk.getPixelData());

    const auto again = qz::ThemeRenderer::makeGrain (19530, 0.40f, 0.42f, 0.18f, 40, 0.42f, 0.12f, 0.62f);
    EXPECT_NE (again.getPixelData(), chalk.getPixelData());
    EXPECT_EQ (fnv1a (again), fnv1a (chalk));
}

TEST (ThemeRenderer, GrainOfDegenerateArgumentsIsSafe)
{
    // No lattice cells and a knee at the top would divide by zero; the texture still comes out whole.
    for (int cells : { 0, -4, 100000 })
    {
        const auto t = qz::ThemeRenderer::makeGrain (1, 0.5f, 0.3f, 0.2f, cells, 1.0f, 0.5f, 0.5f);
        EXPECT_EQ (t.getWidth(), 256);
        EXPECT_EQ (t.getHeight(), 256);
    }
}

TEST (ThemeRenderer, ApplyGrainMultipliesPremultipliedPixels)
{
    const qz::ThemeRenderer r;
    const juce::uint32 fill = premultiplied (juce::Colour (0xC0806040));

    auto makeFilled = [&] {
        auto image = blankImage (300, 20);
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xC0806040));
        g.fillRect (0, 0, 300, 10); // rows 10..19 stay transparent
        return image;
    };

    // Pen kinds without grain, areas outside the image and images without pixels change nothing.
    for (int kind : { 0, 2, -1, 4 })
    {
        auto image = makeFilled();
        r.applyGrain (image, image.getBounds(), kind);
        EXPECT_TRUE (sameImage (image, makeFilled())) << "kind " << kind;
    }
    {
        auto image = makeFilled();
        r.applyGrain (image, { 400, 0, 50, 50 }, 1);
        r.applyGrain (image, { -60, -60, 50, 50 }, 3);
        EXPECT_TRUE (sameImage (image, makeFilled()));
        r.applyGrain (juce::Image(), { 0, 0, 10, 10 }, 1);
    }

    for (int kind : { 1, 3 })
    {
        const auto& texture = kind == 1 ? qz::ThemeRenderer::chalkGrain() : qz::ThemeRenderer::paperTooth();
        auto image = makeFilled();
        // Reaches past the image on every side and past the texture's width.
        r.applyGrain (image, { -5, -5, 400, 40 }, kind);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 300; ++x)
            {
                const juce::uint32 got = rawPixel (image, x, y);
                if (y >= 10)
                {
                    ASSERT_EQ (got, 0u) << "transparent pixels stay transparent";
                    continue;
                }
                const juce::uint32 m = (juce::uint32) texture.getPixelAt (x & 255, y & 255).getAlpha() + 1;
                juce::uint32 expected = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    expected |= ((((fill >> shift) & 0xFFu) * m) >> 8) << shift;
                ASSERT_EQ (got, expected) << "kind " << kind << " at " << x << "," << y;
                if (m == 256)
                {
                    ASSERT_EQ (got, fill) << "a texture byte of 255 leaves the pixel alone";
                }
            }
    }

    // Only the given rectangle is touched.
    auto image = makeFilled();
    r.applyGrain (image, { 10, 2, 5, 3 }, 1);
    EXPECT_EQ (rawPixel (image, 9, 3), fill);
    EXPECT_EQ (rawPixel (image, 15, 3), fill);
    EXPECT_EQ (rawPixel (image, 12, 1), fill);
    EXPECT_EQ (rawPixel (image, 12, 5), fill);
}

TEST (ThemeRenderer, CellBodiesAndSoundingDots)
{
    // A 40 x 40 cell at (4, 4): body inset 2.4, dot diameter 7.2 around (24, 24).
    const qz::ThemeRenderer light { 0 }, dark { 1 };
    const juce::Colour ink = light.display (6, 0);

    const auto idle = cellImage (light, 5, 0, false);
    EXPECT_EQ (rawPixel (idle, 24, 24), premultiplied (ink.withAlpha ((juce::uint8) 0xD1)));
    EXPECT_EQ (rawPixel (idle, 12, 30), premultiplied (ink.withAlpha ((juce::uint8) 0xD1)));
    EXPECT_EQ (rawPixel (idle, 1, 1), 0u);

    const auto sounding = cellImage (light, 5, 0, true);
    EXPECT_EQ (rawPixel (sounding, 12, 30), premultiplied (ink));
    EXPECT_EQ (rawPixel (sounding, 24, 24), premultiplied (juce::Colours::black));
    EXPECT_EQ (rawPixel (sounding, 28, 24), premultiplied (ink)) << "no ring on a light theme";

    // On the chalkboard the dot wears a white ring 1.6 pixels wide (radius 3.6 to 5.2).
    const auto chalkboard = cellImage (dark, 5, 0, true);
    const auto inkDark = dark.display (6, 0);
    EXPECT_EQ (rawPixel (chalkboard, 24, 24), premultiplied (juce::Colours::black));
    const auto ring = juce::Colour (rawPixel (chalkboard, 28, 24)); // opaque, so straight
    const auto expectedRing = inkDark.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
    EXPECT_NEAR (ring.getRed(), expectedRing.getRed(), 1);
    EXPECT_NEAR (ring.getGreen(), expectedRing.getGreen(), 1);
    EXPECT_NEAR (ring.getBlue(), expectedRing.getBlue(), 1);
    EXPECT_EQ (rawPixel (chalkboard, 12, 30), premultiplied (inkDark));

    // Pen and crayon cells are plain rectangles at alpha 0xE6.
    for (int kind : { 2, 3 })
    {
        const auto img = cellImage (light, 5, kind, false);
        const auto expected = premultiplied (light.display (6, kind).withAlpha ((juce::uint8) 0xE6));
        EXPECT_EQ (rawPixel (img, 7, 7), expected) << "square corner, kind " << kind;
        EXPECT_EQ (rawPixel (img, 24, 24), expected);
    }
}

TEST (ThemeRenderer, ChalkCellJitterComesFromTheWholeSeed)
{
    // The seed times 7919 overflows 32 bits for most cells; the jitter must come from the full
    // product. For 0x80000000 that is (0.8975067, -0.9744849).
    const qz::ThemeRenderer r { 0 };
    const juce::Rectangle<float> cell (4.0f, 4.0f, 40.0f, 40.0f);
    const auto actual = [&] {
        auto image = blankImage (48, 48);
        juce::Graphics g (image);
        r.drawCell (g, cell, 0x80000000u, 2, 1, false);
        return image;
    }();

    auto expected = blankImage (48, 48);
    {
        juce::Graphics g (expected);
        const auto ink = r.display (2, 1);
        const auto body = cell.reduced (2.4f);
        g.setColour (ink.withAlpha ((juce::uint8) 0xEB));
        g.fillRoundedRectangle (body, 1.5f);
        g.setColour (ink.withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle ({ body.getX() - 1.5f + 0.89750671f, body.getY() - 1.5f + -0.97448492f,
                                  body.getWidth() + 3.0f, body.getHeight() + 3.0f },
                                1.5f);
    }
    EXPECT_TRUE (sameImage (actual, expected));
}

TEST (ThemeRenderer, DrawingsRepeatWithTheirSeed)
{
    const qz::ThemeRenderer r { 1 };
    for (int kind : { 1, 3 })
    {
        EXPECT_TRUE (sameImage (strokeImage (r, 77, kind), strokeImage (r, 77, kind))) << kind;
        EXPECT_FALSE (sameImage (strokeImage (r, 77, kind), strokeImage (r, 78, kind))) << kind;
    }
    EXPECT_TRUE (sameImage (cellImage (r, 9, 1, false), cellImage (r, 9, 1, false)));
    EXPECT_FALSE (sameImage (cellImage (r, 9, 1, false), cellImage (r, 10, 1, false)));
    // Marker and pen have no grain passes: the seed changes nothing.
    for (int kind : { 0, 2 })
        EXPECT_TRUE (sameImage (strokeImage (r, 1, kind), strokeImage (r, 2, kind))) << kind;
}

TEST (ThemeRenderer, EmptyAndDegenerateShapesDrawSafely)
{
    // An empty outline draws nothing. A stroke of no width, a cell of no size and one smaller than
    // its own margins, in every pen kind and out of range, draw nothing farther than a few pixels
    // from where they are (no division by zero spreads ink over the image).
    const qz::ThemeRenderer r;
    const auto inkOutside = [] (const juce::Image& image, juce::Rectangle<int> near) {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! near.contains (x, y) && (rawPixel (image, x, y) >> 24) != 0)
                    ++count;
        return count;
    };
    for (int kind = -1; kind <= 4; ++kind)
    {
        SCOPED_TRACE (testing::Message() << "kind " << kind);
        auto image = blankImage (40, 40);
        {
            juce::Graphics g (image);
            r.drawStroke (g, juce::Path(), 1, 0, kind, 4.0f);
        }
        EXPECT_TRUE (sameImage (image, blankImage (40, 40)));
        {
            juce::Graphics g (image);
            r.drawStroke (g, wave (12.0f, 20.0f, 10.0f, 2.0f), 1, 0, kind, 0.0f);
            r.drawCell (g, { 20.0f, 20.0f, 0.0f, 0.0f }, 1, 0, kind, true);
            r.drawCell (g, { 20.0f, 20.0f, 1.0f, 1.5f }, 1, 0, kind, false);
        }
        EXPECT_EQ (inkOutside (image, { 8, 14, 20, 12 }), 0);
    }
}

TEST (ThemeRenderer, GoldenStrokesAndCells)
{
    // Per theme: the four pen kinds as strokes (top), the chalk and crayon strokes with their
    // grain (middle), and the four kinds as idle and sounding cells (bottom).
    for (int theme : { 0, 1 })
    {
        const qz::ThemeRenderer r { theme };
        auto image = blankImage (320, 200);
        {
            juce::Graphics g (image);
            for (int kind = 0; kind < 4; ++kind)
                r.drawStroke (g, wave (10.0f + 76.0f * (float) kind, 30.0f, 60.0f, 14.0f), 1234u + (juce::uint32) kind,
                              kind + 4, kind, 7.0f);
            for (int i = 0; i < 4; ++i)
                r.drawCell (g, { 10.0f + 38.0f * (float) i, 150.0f, 30.0f, 30.0f }, 0x80000000u + (juce::uint32) i,
                            1 + i, i, false);
            for (int i = 0; i < 4; ++i)
                r.drawCell (g, { 170.0f + 38.0f * (float) i, 150.0f, 30.0f, 30.0f }, 7u * (juce::uint32) i, 1 + i, i,
                            true);
        }
        auto grained = blankImage (320, 200);
        {
            juce::Graphics g (grained);
            r.drawStroke (g, wave (20.0f, 95.0f, 120.0f, 18.0f), 42u, 0, 1, 12.0f);
            r.drawStroke (g, wave (180.0f, 95.0f, 120.0f, 18.0f), 43u, 0, 3, 12.0f);
        }
        r.applyGrain (grained, { 0, 60, 160, 80 }, 1);
        r.applyGrain (grained, { 160, 60, 160, 80 }, 3);
        {
            juce::Graphics g (image);
            g.drawImageAt (grained, 0, 0);
        }
        expectMatchesGolden (image, theme == 1 ? "renderer-chalkboard" : "renderer-whiteboard", 8, 40);
    }
}
