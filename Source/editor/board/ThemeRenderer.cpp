/*
 * Turns a pen kind and colour index into a theme-adjusted ink, then draws tool cells and pen
 * strokes with it. strokePasses describes a stroke as up to kMaxStrokePasses filled passes: a body
 * and, for chalk and the default kind, four thinner, offset grain passes. drawStroke fills these
 * through a Graphics context. drawGrainedStroke feeds them to a StrokeRaster in the order begin,
 * setOutline, addPass, composite, with a grain texture multiplied in. Both share
 * forEachPassOutline, which strokes the path again only when the thickness changes; the two grain
 * textures are built once by makeGrain, and applyGrain multiplies one into pixels already drawn.
 */
#include "editor/board/ThemeRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qz
{
namespace
{
// Rows: pen kind (marker, chalk, pen, crayon); columns: colour 0..8
// (black -- white for chalk --, red, orange, yellow, green, teal, blue, purple, pink).
// clang-format off
constexpr std::uint32_t kInks[kPenKinds][kPenColours] = {
    { 0xFF1F1F24, 0xFFD62839, 0xFFF2782A, 0xFFE9C227, 0xFF2FA653, 0xFF1FA9B8, 0xFF2B5FD9, 0xFF7D3FC4, 0xFFE8559A },
    { 0xFFF4F1E6, 0xFFFF8C94, 0xFFFFB27A, 0xFFFFF08A, 0xFF9BE7A8, 0xFF9AE9E6, 0xFF9CB8FF, 0xFFCFA8FF, 0xFFFFB3D9 },
    { 0xFF1F1F23, 0xFFC0262F, 0xFFE06A1F, 0xFFD9A80F, 0xFF2C8F47, 0xFF1B8F9C, 0xFF1E49B8, 0xFF6B34A8, 0xFFD24B8A },
    { 0xFF26262A, 0xFFE0393E, 0xFFFF8A2E, 0xFFF5C02B, 0xFF3FB04A, 0xFF21B5B0, 0xFF2F7FE6, 0xFF9333C9, 0xFFF06AA8 },
};
// clang-format on

constexpr int kChalk = (int) PenKind::chalk;
constexpr int kCrayon = (int) PenKind::pencil;
constexpr int kChalkboard = 1;

// Out-of-range indices take the nearest row or column of kInks, so toolset 7 draws as the last pen
// kind and colour -2 as colour 0.
int clampToolset (int toolset) { return std::clamp (toolset, 0, kPenKinds - 1); }
int clampColour (int colour) { return std::clamp (colour, 0, kPenColours - 1); }

// The generator of a cell's or stroke's grain; the product is taken in 64 bits so that every seed
// keeps its own sequence.
juce::Random grainRandom (std::uint32_t seed, juce::int64 factor) { return juce::Random ((juce::int64) seed * factor); }

// Wrapping bilinear interpolation of an n x n lattice (stored row by row) at (fu, fv) lattice units.
float sampleLattice (const std::vector<float>& lattice, int n, float fu, float fv)
{
    // Indices wrap with %, so the last cell interpolates towards cell 0 and the lattice tiles
    // seamlessly; the callers here pass only non-negative coordinates.
    const int i0 = (int) fu % n, i1 = (i0 + 1) % n;
    const int j0 = (int) fv % n, j1 = (j0 + 1) % n;
    const float fx = fu - std::floor (fu), fy = fv - std::floor (fv);
    const float* row0 = lattice.data() + (size_t) j0 * (size_t) n;
    const float* row1 = lattice.data() + (size_t) j1 * (size_t) n;
    const float top = row0[i0] + (row0[i1] - row0[i0]) * fx;
    const float bottom = row1[i0] + (row1[i1] - row1[i0]) * fx;
    return top + (bottom - top) * fy;
}
} // namespace

// Looks the ink up, then keeps it readable on the current theme: dark inks are lifted on the
// chalkboard and very light ones darkened elsewhere; alpha is kept in both cases.
juce::Colour ThemeRenderer::display (int colour, int toolset) const
{
    const juce::Colour c (kInks[clampToolset (toolset)][clampColour (colour)]);
    const float r = c.getRed() / 255.0f, gr = c.getGreen() / 255.0f, b = c.getBlue() / 255.0f;
    // Weighted root of squared channels, 0 for black and 1 for white; the black marker ink (31,
    // 31, 36) gives about 0.123.
    const float lightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);

    if (theme == kChalkboard && lightness < 0.34f)
    {
        // Each channel moves toward 255 by a factor that grows as the ink gets darker: for that
        // black ink the divisor is 1.877, and 31 becomes 255 - 224 / 1.877, truncated to 135.
        const float divisor = 2.0f - lightness;
        const auto lift = [divisor] (juce::uint8 ch) { return (juce::uint8) (255.0f - (float) (255 - ch) / divisor); };
        return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
    }
    if (theme != kChalkboard && lightness > 0.82f)
    {
        // Two thirds of each channel, truncated: the chalk white 244 becomes 162.
        const auto darken = [] (juce::uint8 ch) { return (juce::uint8) ((float) ch * 0.6666667f); };
        return juce::Colour (darken (c.getRed()), darken (c.getGreen()), darken (c.getBlue()), c.getAlpha());
    }
    return c;
}

void ThemeRenderer::drawCell (juce::Graphics& g, juce::Rectangle<float> cell, std::uint32_t seed, int colour,
                              int toolset, bool active) const
{
    const juce::Colour ink = display (colour, toolset);
    const float h = cell.getHeight();
    const auto body = cell.reduced (std::max (0.06f * h, 1.0f)); // never below zero size

    switch (clampToolset (toolset))
    {
        // A rounded fill, slightly see-through when inactive (0xD1), edged by the same ink at 80%
        // per channel and half alpha.
        case 0:
        {
            g.setColour (ink.withAlpha ((juce::uint8) (active ? 0xFF : 0xD1)));
            g.fillRoundedRectangle (body, 2.5f);
            const auto shade = [] (juce::uint8 ch) { return (juce::uint8) ((float) ch * 0.8f); };
            g.setColour (
                juce::Colour (shade (ink.getRed()), shade (ink.getGreen()), shade (ink.getBlue()), (juce::uint8) 0x80));
            g.drawRoundedRectangle (body, 2.5f, 1.0f);
            break;
        }
        case kChalk:
        {
            g.setColour (ink.withAlpha ((juce::uint8) (active ? 0xFF : 0xEB)));
            g.fillRoundedRectangle (body, 1.5f);
            // Uses the same factor as the chalk stroke's grain passes, so a given seed starts both
            // sequences alike. jx and jy fall in [-1, 1), so the smudge is the body grown 1.5 px
            // per side and shifted by less than a pixel.
            auto rng = grainRandom (seed, 7919);
            const float jx = 2.0f * rng.nextFloat() - 1.0f;
            const float jy = 2.0f * rng.nextFloat() - 1.0f;
            const juce::Rectangle<float> smudge (body.getX() - 1.5f + jx, body.getY() - 1.5f + jy,
                                                 std::max (body.getWidth() + 3.0f, 0.0f),
                                                 std::max (body.getHeight() + 3.0f, 0.0f));
            g.setColour (ink.withAlpha ((juce::uint8) 0x80));
            g.fillRoundedRectangle (smudge, 1.5f);
            break;
        }
        default:
            g.setColour (ink.withAlpha ((juce::uint8) (active ? 0xFF : 0xE6)));
            g.fillRect (body);
            break;
    }

    // Only the active cell gets the centre dot.
    if (! active)
        return;

    const auto centre = cell.getCentre();
    // The dot is 18% of the cell height but never under 3 px: a 20 px cell gets 3.6 px, a 10 px
    // cell 3 px.
    const float d = std::max (0.18f * h, 3.0f);
    if (theme == kChalkboard)
    {
        // On the chalkboard a white ring 1.6 px wider on each side keeps the black dot visible.
        const float ring = d + 3.2f;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xE6));
        g.fillEllipse (centre.x - ring * 0.5f, centre.y - ring * 0.5f, ring, ring);
    }
    g.setColour (juce::Colours::black);
    g.fillEllipse (centre.x - d * 0.5f, centre.y - d * 0.5f, d, d);
}

// Fills passes[0] up to passes[count - 1] in drawing order and returns the count; entries beyond
// it are left as they were.
int ThemeRenderer::strokePasses (std::uint32_t seed, int colour, int toolset, float width,
                                 StrokePass (&passes)[kMaxStrokePasses]) const
{
    const juce::Colour ink = display (colour, toolset);

    // Grain passes: thinner copies of the body, each at its own small offset from the original
    // (one generator for the four; the offsets do not accumulate).
    const auto grainPasses = [&] (juce::Random rng, float spread, juce::uint8 alpha, float thickness) {
        // Offsets are uniform in [-spread/2, spread/2) on each axis, so chalk's grain passes land
        // within 2 px of the body and the default kind's within 1.5 px.
        for (int pass = 1; pass <= 4; ++pass)
        {
            const float dx = rng.nextFloat() * spread - spread * 0.5f;
            const float dy = rng.nextFloat() * spread - spread * 0.5f;
            passes[pass] = { ink.withAlpha (alpha), thickness, { dx, dy } };
        }
        return 5;
    };

    switch (clampToolset (toolset))
    {
        case 0:
            // A wide translucent pass under a narrower, more opaque one.
            passes[0] = { ink.withAlpha ((juce::uint8) 0x8C), width * 1.15f, {} };
            passes[1] = { ink.withAlpha ((juce::uint8) 0xD9), width * 0.75f, {} };
            return 2;
        case kChalk:
            passes[0] = { ink.withAlpha ((juce::uint8) 0xF2), width * 1.25f, {} };
            // The grain passes are 0.6 of the body: at width 8 the body is 10 px thick and each
            // grain pass 6 px.
            return grainPasses (grainRandom (seed, 7919), 4.0f, 0x8C, (width * 1.25f) * 0.6f);
        case 2: passes[0] = { ink.withAlpha ((juce::uint8) 0xF0), width * 0.5f, {} }; return 1;
        default:
            passes[0] = { ink.withAlpha ((juce::uint8) 0xB8), width * 1.15f, {} };
            return grainPasses (grainRandom (seed, 31337), 3.0f, 0x73, (width * 1.15f) * 0.55f);
    }
}

namespace
{
// The passes' outlines: a pass of the same thickness as the one before it (the grain passes)
// reuses that one's outline, moved, rather than stroking a moved copy of the path again.
template <typename Fill> void forEachPassOutline (const juce::Path& path, const ThemeRenderer::StrokePass* passes,
                                                  int count, float accuracy, Fill&& fill)
{
    juce::Path outline;
    for (int k = 0; k < count; ++k)
    {
        // k == 0 short-circuits, so passes[-1] is never read. The grain passes take their
        // thickness from one expression, so they compare equal and share a single stroked outline.
        if (k == 0 || passes[k].thickness != passes[k - 1].thickness)
        {
            outline.clear();
            juce::PathStrokeType (passes[k].thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath (outline, path, {}, accuracy);
        }
        fill (k, outline);
    }
}
} // namespace

void ThemeRenderer::drawStroke (juce::Graphics& g, const juce::Path& path, std::uint32_t seed, int colour, int toolset,
                                float width) const
{
    StrokePass passes[kMaxStrokePasses];
    const int count = strokePasses (seed, colour, toolset, width, passes);
    // As the graphics context strokes: curves flattened finely enough for its physical pixels.
    const float accuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The offset goes in as a transform on the fill, so an outline is never stroked again just to
    // move it.
    forEachPassOutline (path, passes, count, accuracy, [&] (int k, const juce::Path& outline) {
        g.setColour (passes[k].ink);
        g.fillPath (outline, juce::AffineTransform::translation (passes[k].offset.x, passes[k].offset.y));
    });
}

void ThemeRenderer::drawGrainedStroke (juce::Image& image, juce::Rectangle<int> area, const juce::Path& path,
                                       std::uint32_t seed, int colour, int toolset, float width,
                                       StrokeRaster& raster) const
{
    // The raster's area must lie inside the image for composite to draw, so it is clipped here
    // first.
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty() || path.isEmpty())
        return;

    StrokePass passes[kMaxStrokePasses];
    const int count = strokePasses (seed, colour, toolset, width, passes);
    juce::PixelARGB inks[kMaxStrokePasses];
    // begin must come before any setOutline or addPass. count is at most 5, which StrokeRaster
    // accepts as its pass count.
    raster.begin (area, count);
    forEachPassOutline (path, passes, count, 1.0f, [&] (int k, const juce::Path& outline) {
        inks[k] = passes[k].ink.getPixelARGB();
        // Mirrors the condition in forEachPassOutline, so the raster flattens an outline only when
        // a new one was stroked, and every addPass moves the latest outline.
        if (k == 0 || passes[k].thickness != passes[k - 1].thickness) // a new outline was stroked
            raster.setOutline (outline);
        raster.addPass (k, passes[k].offset);
    });

    const int kind = clampToolset (toolset);
    // An empty image is not valid, so composite blends the passes with no grain; being static, the
    // reference outlives the call.
    static const juce::Image none;
    raster.composite (image, inks, kind == kChalk ? chalkGrain() : (kind == kCrayon ? paperTooth() : none));
}

void ThemeRenderer::applyGrain (juce::Image image, juce::Rectangle<int> area, int toolset) const
{
    // Only these two kinds carry a grain texture; any other toolset leaves the pixels as they are.
    if (toolset != kChalk && toolset != kCrayon)
        return;
    if (! image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    const juce::Image& texture = toolset == kChalk ? chalkGrain() : paperTooth();
    const juce::Image::BitmapData grain (texture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData pixels (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                    juce::Image::BitmapData::readWrite);

    constexpr int wrap = kGrainSize - 1;
    for (int row = 0; row < area.getHeight(); ++row)
    {
        const juce::uint8* grainRow = grain.getLinePointer ((area.getY() + row) & wrap);
        juce::uint8* dest = pixels.getLinePointer (row);
        for (int col = 0; col < area.getWidth(); ++col, dest += pixels.pixelStride)
        {
            juce::uint32 argb;
            std::memcpy (&argb, dest, sizeof argb);
            // Pixels with zero alpha are left untouched.
            if ((argb >> 24) == 0)
                continue;
            // Each channel times (t + 1) / 256, two channels per multiply: the products stay
            // below 2^16, so they never reach into the neighbouring channel.
            const juce::uint32 m = (juce::uint32) grainRow[((area.getX() + col) & wrap) * grain.pixelStride] + 1;
            // Red and blue are 8 bits apart, so one multiply scales both: with t = 127, m = 128,
            // and a channel of 200 becomes 200 * 128 >> 8 = 100.
            const juce::uint32 redBlue = (((argb & 0x00ff00ffu) * m) >> 8) & 0x00ff00ffu;
            // Alpha and green are first shifted into the low byte of each 16-bit half. Each
            // product's high byte then lands back at bits 8-15 and 24-31, which is why no shift
            // follows the multiply.
            const juce::uint32 alphaGreen = (((argb >> 8) & 0x00ff00ffu) * m) & 0xff00ff00u;
            argb = redBlue | alphaGreen;
            std::memcpy (dest, &argb, sizeof argb);
        }
    }
}

juce::Image ThemeRenderer::makeGrain (int seed, float noiseWeight, float fineWeight, float coarseWeight, int fineCells,
                                      float knee, float lowTop, float highBase)
{
    constexpr int coarseCells = 16;
    // A lattice finer than the texture itself has no meaning, and one of no cells none at all.
    fineCells = std::clamp (fineCells, 1, kGrainSize);

    juce::Image image (juce::Image::SingleChannel, kGrainSize, kGrainSize, true);
    juce::Random rng (seed);

    // The coarse lattice, the fine lattice, then one noise value per pixel in row order are drawn
    // from one generator, so a fixed seed always gives the same texture.
    std::vector<float> coarse ((size_t) (coarseCells * coarseCells));
    for (auto& v : coarse)
        v = rng.nextFloat();
    std::vector<float> fine ((size_t) fineCells * (size_t) fineCells);
    for (auto& v : fine)
        v = rng.nextFloat();

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < kGrainSize; ++y)
    {
        const float v = (float) y / (float) kGrainSize;
        juce::uint8* line = data.getLinePointer (y);
        for (int x = 0; x < kGrainSize; ++x)
        {
            const float u = (float) x / (float) kGrainSize;
            const float noise = rng.nextFloat();
            const float fineValue = sampleLattice (fine, fineCells, u * (float) fineCells, v * (float) fineCells);
            const float coarseValue =
                sampleLattice (coarse, coarseCells, u * (float) coarseCells, v * (float) coarseCells);
            // Both presets' three weights add up to 1, so s stays within [0, 1).
            float s = noise * noiseWeight + fineValue * fineWeight + coarseValue * coarseWeight;
            // Piecewise linear: [0, knee) maps to [0, lowTop) and [knee, 1] to [highBase, 1],
            // which splits the grain into dark pits and a bright surface. With chalk's knee 0.42,
            // s = 0.3 gives 0.086 (21 of 255), while s = 0.7 gives 0.80 (204).
            s = s < knee ? s / knee * lowTop : (s - knee) * (1.0f - highBase) / (1.0f - knee) + highBase;
            const float scaled = s * 255.0f;
            // Written so that a NaN from degenerate arguments ends as 0 rather than undefined.
            line[x * data.pixelStride] = (juce::uint8) (scaled >= 255.0f ? 255 : (scaled > 0.0f ? (int) scaled : 0));
        }
    }
    return image;
}

const juce::Image& ThemeRenderer::chalkGrain()
{
    // A function-local static, so the texture is built on the first call and the same image is
    // returned from then on.
    static const juce::Image texture = makeGrain (19530, 0.40f, 0.42f, 0.18f, 40, 0.42f, 0.12f, 0.62f);
    return texture;
}

const juce::Image& ThemeRenderer::paperTooth()
{
    static const juce::Image texture = makeGrain (28679, 0.55f, 0.30f, 0.15f, 64, 0.30f, 0.35f, 0.55f);
    return texture;
}

} // namespace qz
