#include "../GoldenImage.h"

#include "editor/board/PixelPairs.h"
#include "editor/board/StrokeRaster.h"
#include "editor/board/ThemeRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// A grained stroke drawn straight onto the layer must look like the long way round: every pass
// stroked by the framework into a transparent scratch image clipped to the area, the grain
// multiplied in, and the area drawn over the layer.

namespace
{
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        first ? p.startNewSubPath (pt) : p.lineTo (pt);
        first = false;
    }
    return p;
}

juce::Path wave (float x0, float y0, float length, float amplitude, int points, float turns)
{
    juce::Path p;
    p.startNewSubPath (x0, y0);
    for (int i = 1; i < points; ++i)
    {
        const float t = (float) i / (float) (points - 1);
        p.lineTo (x0 + t * length, y0 + amplitude * std::sin (t * turns * 6.2831853f));
    }
    return p;
}

// A layer that already holds something, opaque in places and translucent in others, so that the
// final blend is checked as well as the stroke.
juce::Image layerWithContent (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xff2040a0u));
    g.fillRect (0, 0, w / 3, h);
    g.setColour (juce::Colour (0x60e0c020u));
    g.fillRect (w / 2, 0, w / 2, h);
    return image;
}

// The stroke as its passes are defined: each pass a framework stroke (curved joints, rounded
// ends) of the path or of a moved copy, then the grain and the blend through a scratch image.
void referenceGrainedStroke (const qz::ThemeRenderer& r, juce::Image& layer, juce::Rectangle<int> area,
                             const juce::Path& path, std::uint32_t seed, int colour, int kind, float width)
{
    area = area.getIntersection (layer.getBounds());
    juce::Image scratch (juce::Image::ARGB, layer.getWidth(), layer.getHeight(), true);
    {
        juce::Graphics g (scratch);
        g.reduceClipRegion (area);
        qz::ThemeRenderer::StrokePass passes[qz::ThemeRenderer::kMaxStrokePasses];
        const int count = r.strokePasses (seed, colour, kind, width, passes);
        for (int k = 0; k < count; ++k)
        {
            juce::Path moved (path);
            moved.applyTransform (juce::AffineTransform::translation (passes[k].offset.x, passes[k].offset.y));
            g.setColour (passes[k].ink);
            g.strokePath (moved, juce::PathStrokeType (passes[k].thickness, juce::PathStrokeType::curved,
                                                       juce::PathStrokeType::rounded));
        }
    }
    r.applyGrain (scratch, area, kind);
    juce::Graphics g (layer);
    g.drawImageAt (scratch.getClippedImage (area), area.getX(), area.getY());
}

struct Difference
{
    int worst = 0, beyondOne = 0, changed = 0;
};

Difference compare (const juce::Image& a, const juce::Image& b, const juce::Image& before)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = zintar_tests::rawPixel (a, x, y), pb = zintar_tests::rawPixel (b, x, y);
            d.changed += pb != zintar_tests::rawPixel (before, x, y) ? 1 : 0;
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max (worst, std::abs ((int) ((pa >> shift) & 0xffu) - (int) ((pb >> shift) & 0xffu)));
            d.worst = std::max (d.worst, worst);
            d.beyondOne += worst > 1 ? 1 : 0;
        }
    return d;
}
} // namespace

TEST (StrokeRaster, GrainedStrokeMatchesThePassesDrawnThroughAScratchImage)
{
    struct Case
    {
        const char* name;
        juce::Path path;
        int kind;
        float width;
        juce::Rectangle<int> area; // empty: the path's bounds grown as the board grows them
    };
    const Case cases[] = {
        { "chalk wave", wave (12.0f, 70.0f, 280.0f, 40.0f, 120, 2.5f), 1, 9.0f, {} },
        { "crayon wave", wave (12.0f, 70.0f, 280.0f, 40.0f, 120, 2.5f), 3, 7.0f, {} },
        { "thin chalk, dense points", wave (20.0f, 40.0f, 200.0f, 8.0f, 400, 1.0f), 1, 1.0f, {} },
        { "sharp zigzag",
          polyline ({ { 30, 30 }, { 60, 120 }, { 70, 25 }, { 90, 125 }, { 95, 20 }, { 140, 60 } }),
          1,
          12.0f,
          {} },
        { "dot",
          [] {
              juce::Path p;
              p.addEllipse (150.0f, 70.0f, 9.6f, 9.6f);
              return p;
          }(),
          1,
          8.0f,
          {} },
        { "area cuts the stroke", wave (12.0f, 70.0f, 280.0f, 40.0f, 120, 2.5f), 1, 9.0f, { 60, 50, 101, 37 } },
        { "stroke over the image's edges",
          wave (-20.0f, 5.0f, 360.0f, 30.0f, 90, 1.5f),
          3,
          10.0f,
          { -40, -30, 400, 90 } },
        { "marker (no grain)", wave (12.0f, 70.0f, 280.0f, 40.0f, 120, 2.5f), 0, 9.0f, {} },
    };

    const qz::ThemeRenderer renderer { 0 };
    qz::StrokeRaster raster; // one for all the cases, as the board keeps one: nothing may carry over
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto area = c.area.isEmpty()
                              ? c.path.getBounds().expanded (2.0f * c.width + 4.0f).getSmallestIntegerContainer()
                              : c.area;
        const auto before = layerWithContent (300, 140);
        auto expected = before.createCopy(), actual = before.createCopy();
        referenceGrainedStroke (renderer, expected, area, c.path, 4242u, 5, c.kind, c.width);
        renderer.drawGrainedStroke (actual, area, c.path, 4242u, 5, c.kind, c.width, raster);

        // Coverage is the framework's to within a level, and the passes blend as it blends; what
        // is left are rounding differences of a level or two, on few pixels.
        const auto d = compare (expected, actual, before);
        EXPECT_GT (d.changed, 100);
        EXPECT_LE (d.worst, 3);
        EXPECT_LE (d.beyondOne, d.changed / 50 + 2) << "worst " << d.worst;
    }
}

TEST (StrokeRaster, NothingOutsideTheAreaOrTheImage)
{
    const qz::ThemeRenderer renderer { 1 };
    qz::StrokeRaster raster;
    const auto path = wave (10.0f, 40.0f, 100.0f, 20.0f, 60, 1.0f);
    const auto before = layerWithContent (120, 80);

    for (const auto area :
         { juce::Rectangle<int>(), juce::Rectangle<int> (200, 10, 40, 40), juce::Rectangle<int> (-50, -50, 40, 40) })
    {
        auto image = before.createCopy();
        renderer.drawGrainedStroke (image, area, path, 7u, 2, 1, 6.0f, raster);
        EXPECT_EQ (compare (before, image, before).changed, 0) << area.toString();
    }

    // A stroke whose area lies wholly inside the image changes nothing outside it.
    auto image = before.createCopy();
    const juce::Rectangle<int> area (30, 20, 50, 30);
    renderer.drawGrainedStroke (image, area, path, 7u, 2, 1, 6.0f, raster);
    int outside = 0, inside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const bool changed = zintar_tests::rawPixel (image, x, y) != zintar_tests::rawPixel (before, x, y);
            (area.contains (x, y) ? inside : outside) += changed ? 1 : 0;
        }
    EXPECT_EQ (outside, 0);
    EXPECT_GT (inside, 50);
}

// The raster's pixel pairs in the compiler's vector lanes and in the plain path every compiler
// builds give the same bytes, grained or not, over pixels of every alpha.
TEST (PixelPairs, VectorAndPlainPathsAgree)
{
#if QZ_VECTOR_TYPES
    juce::Random random (11);
    for (int trial = 0; trial < 20000; ++trial)
    {
        qz::pixelpairs::plain::Lanes plain {};
        for (int pixel = 0; pixel < 2; ++pixel)
        {
            const auto alpha = (std::uint16_t) random.nextInt (256);
            for (int c = 0; c < 3; ++c)
                plain.lane[pixel * 4 + c] = (std::uint16_t) random.nextInt (alpha + 1); // premultiplied
            plain.lane[pixel * 4 + 3] = alpha;
        }
        const auto m0 = (std::uint16_t) (random.nextInt (256) + 1), m1 = (std::uint16_t) (random.nextInt (256) + 1);
        std::uint8_t under[8];
        for (auto& b : under)
            b = (std::uint8_t) random.nextInt (256);

        qz::pixelpairs::Lanes vector;
        std::memcpy (&vector, &plain, sizeof vector);
        std::uint8_t viaVector[8], viaPlain[8];
        std::memcpy (viaVector, under, 8);
        std::memcpy (viaPlain, under, 8);
        const bool grained = trial % 2 == 1;
        qz::pixelpairs::overPair (viaVector, grained ? qz::pixelpairs::scaled (vector, m0, m1) : vector);
        qz::pixelpairs::plain::overPair (viaPlain, grained ? qz::pixelpairs::plain::scaled (plain, m0, m1) : plain);
        ASSERT_EQ (std::memcmp (viaVector, viaPlain, 8), 0) << "trial " << trial;
    }
#else
    GTEST_SKIP() << "this compiler has no vector extensions: the plain path is the only one";
#endif
}
