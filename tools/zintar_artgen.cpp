// Draws the pen-tray pictures and the header logo and writes them as PNG files.
//
//   zintar_artgen <output folder> [<contact sheet.png>]
//
// The output folder is normally Resources/, whose pictures the build embeds as the BinaryData
// table: after changing a drawing here, run the tool into Resources/ and rebuild. The optional
// contact sheet shows all 37 pictures on a light and a dark background; beside it, "<name>_tray"
// shows the four trays as the window paints them, at its default and its widest size, and
// "<name>_tray_zoom" the default-size light trays enlarged three times.
//
// Everything is drawn with vector paths and a seeded noise function, so a run always produces
// the same pixels. No display is needed.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Graphics;
using juce::Image;
using juce::Path;

//==============================================================================
// What gets drawn: four pen kinds in nine colours, then the logo.

enum class Kind
{
    marker,
    chalk,
    pen,
    pencil
};

struct KindInfo
{
    Kind kind;
    const char* prefix;
    int width, height;
    float trayFraction; // share of the picture's height the tray shows above its shelf
};

const std::array<KindInfo, 4> kKinds { {
    { Kind::marker, "marker", 126, 696, 0.42f },
    { Kind::chalk, "chalk", 153, 678, 0.55f },
    { Kind::pen, "pen", 120, 915, 0.40f },
    { Kind::pencil, "pencil", 118, 935, 0.36f },
} };

const std::array<const char*, 9> kColourWords { "black", "red",  "orange", "yellow", "green",
                                                "teal",  "blue", "purple", "pink" };

// The ink of each pen as the board draws it, so a picture matches its strokes.
// clang-format off
const std::uint32_t kInk[4][9] = {
    { 0xFF1F1F24, 0xFFD62839, 0xFFF2782A, 0xFFE9C227, 0xFF2FA653, 0xFF1FA9B8, 0xFF2B5FD9, 0xFF7D3FC4, 0xFFE8559A },
    { 0xFFF4F1E6, 0xFFFF8C94, 0xFFFFB27A, 0xFFFFF08A, 0xFF9BE7A8, 0xFF9AE9E6, 0xFF9CB8FF, 0xFFCFA8FF, 0xFFFFB3D9 },
    { 0xFF1F1F23, 0xFFC0262F, 0xFFE06A1F, 0xFFD9A80F, 0xFF2C8F47, 0xFF1B8F9C, 0xFF1E49B8, 0xFF6B34A8, 0xFFD24B8A },
    { 0xFF26262A, 0xFFE0393E, 0xFFFF8A2E, 0xFFF5C02B, 0xFF3FB04A, 0xFF21B5B0, 0xFF2F7FE6, 0xFF9333C9, 0xFFF06AA8 },
};
// clang-format on

juce::String pictureName (Kind kind, int colour)
{
    const auto& info = kKinds[(size_t) kind];
    const char* word = (kind == Kind::chalk && colour == 0) ? "white" : kColourWords[(size_t) colour];
    return juce::String (info.prefix) + "_" + juce::String (colour) + "_" + word + ".png";
}

//==============================================================================
// Colour and noise helpers.

Colour lighter (Colour c, float t) { return c.interpolatedWith (juce::Colours::white, t); }
Colour darker (Colour c, float t) { return c.interpolatedWith (juce::Colours::black, t); }

bool isDark (Colour c) { return c.getPerceivedBrightness() < 0.3f; }

// Shading across a round body lit from the upper left: dark rim, a highlight a third of the way
// in, the base colour, then the shadow side. gloss scales the highlight (0 = matte).
ColourGradient cylinderFill (Colour base, float x0, float x1, float gloss)
{
    // Dark bodies need a brighter highlight to show their form at all.
    const float lift = isDark (base) ? 1.6f : 1.0f;
    ColourGradient cg (darker (base, 0.42f), x0, 0.0f, darker (base, 0.58f), x1, 0.0f, false);
    cg.addColour (0.08, darker (base, 0.12f));
    cg.addColour (0.22, lighter (base, 0.22f * gloss * lift));
    cg.addColour (0.30, lighter (base, 0.50f * gloss * lift));
    cg.addColour (0.38, lighter (base, 0.16f * gloss * lift));
    cg.addColour (0.60, base);
    cg.addColour (0.84, darker (base, 0.26f));
    return cg;
}

ColourGradient chromeFill (float x0, float x1)
{
    ColourGradient cg (Colour (0xFF6E737A), x0, 0.0f, Colour (0xFF4E5258), x1, 0.0f, false);
    cg.addColour (0.14, Colour (0xFFB9BEC4));
    cg.addColour (0.30, Colour (0xFFFFFFFF));
    cg.addColour (0.44, Colour (0xFFC9CDD2));
    cg.addColour (0.66, Colour (0xFF8D9299));
    cg.addColour (0.82, Colour (0xFFD3D7DB));
    return cg;
}

Colour rimColour (Colour base) { return darker (base, isDark (base) ? 0.6f : 0.5f).withAlpha (0.85f); }

float hash01 (int x, int y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B1u;
    h ^= (std::uint32_t) x * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= (std::uint32_t) y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (float) (h & 0xFFFFFFu) / 16777216.0f;
}

float smooth (float t) { return t * t * (3.0f - 2.0f * t); }

// Smooth value noise in 0..1 with features about one unit apart.
float valueNoise (float x, float y, std::uint32_t seed)
{
    const float fx = std::floor (x), fy = std::floor (y);
    const int ix = (int) fx, iy = (int) fy;
    const float tx = smooth (x - fx), ty = smooth (y - fy);
    const float a = hash01 (ix, iy, seed), b = hash01 (ix + 1, iy, seed);
    const float c = hash01 (ix, iy + 1, seed), d = hash01 (ix + 1, iy + 1, seed);
    return juce::jmap (ty, juce::jmap (tx, a, b), juce::jmap (tx, c, d));
}

float fractalNoise (float x, float y, std::uint32_t seed)
{
    return 0.55f * valueNoise (x, y, seed) + 0.3f * valueNoise (x * 2.1f, y * 2.1f, seed + 17)
           + 0.15f * valueNoise (x * 4.3f, y * 4.3f, seed + 31);
}

// Rewrites every covered pixel of an image through fn (x, y, colour); alpha stays as drawn.
void retouch (Image& image, const std::function<Colour (int, int, Colour)>& fn)
{
    Image::BitmapData data (image, Image::BitmapData::readWrite);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            if (c.getAlpha() == 0)
                continue;
            data.setPixelColour (x, y, fn (x, y, c).withAlpha (c.getAlpha()));
        }
}

Colour scaleBrightness (Colour c, float factor)
{
    return factor >= 1.0f ? lighter (c, juce::jmin (1.0f, factor - 1.0f))
                          : darker (c, 1.0f - juce::jmax (0.0f, factor));
}

Image newLayer (int w, int h) { return Image (Image::ARGB, w, h, true); }

void fillShaded (Graphics& g, const Path& p, ColourGradient fill, Colour rim, float rimWidth)
{
    g.setGradientFill (fill);
    g.fillPath (p);
    if (rimWidth > 0.0f)
    {
        g.setColour (rim);
        g.strokePath (p, juce::PathStrokeType (rimWidth));
    }
}

// A body of revolution seen from the side: left and right edges given as (y, half width) pairs,
// joined straight, closed across the top and bottom.
Path lathe (float cx, std::initializer_list<juce::Point<float>> profile)
{
    Path p;
    std::vector<juce::Point<float>> pts (profile);
    p.startNewSubPath (cx - pts.front().y, pts.front().x);
    for (size_t i = 1; i < pts.size(); ++i)
        p.lineTo (cx - pts[i].y, pts[i].x);
    for (size_t i = pts.size(); i-- > 0;)
        p.lineTo (cx + pts[i].y, pts[i].x);
    p.closeSubPath();
    return p;
}

// Short text set along the body, reading from bottom to top as printing on a pen does.
void drawVerticalText (Graphics& g, const juce::String& text, juce::Rectangle<float> area, Colour colour, float height)
{
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (
        juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, area.getCentreX(), area.getCentreY()));
    const auto rotated = juce::Rectangle<float> (area.getHeight(), area.getWidth()).withCentre (area.getCentre());
    g.setColour (colour);
    g.setFont (juce::Font ("DejaVu Sans", height, juce::Font::bold).withExtraKerningFactor (0.12f));
    g.drawText (text, rotated, juce::Justification::centred, false);
}

//==============================================================================
// Marker: a fat barrel with a chisel felt nib on top and its cap posted on the back end.

void drawMarker (Graphics& g, Colour ink, int w, int h)
{
    const float cx = (float) w * 0.5f;
    const float bodyHalf = 55.0f, bodyTop = 150.0f, capTop = 528.0f, bottom = (float) h - 4.0f;
    const Colour rim = rimColour (ink);

    // Barrel.
    Path barrel;
    barrel.addRectangle (cx - bodyHalf, bodyTop, 2.0f * bodyHalf, capTop + 10.0f - bodyTop);
    fillShaded (g, barrel, cylinderFill (ink, cx - bodyHalf, cx + bodyHalf, 0.9f), rim, 2.0f);

    // Paper label wrapped round the barrel, with the ink colour printed on it.
    const float labelTop = 318.0f, labelBottom = 500.0f;
    Path label;
    label.addRectangle (cx - bodyHalf + 1.0f, labelTop, 2.0f * bodyHalf - 2.0f, labelBottom - labelTop);
    fillShaded (g, label, cylinderFill (Colour (0xFFF7F5EE), cx - bodyHalf, cx + bodyHalf, 0.4f), {}, 0.0f);
    g.setGradientFill (cylinderFill (ink, cx - bodyHalf, cx + bodyHalf, 0.5f));
    g.fillRect (cx - bodyHalf + 1.0f, labelTop + 10.0f, 2.0f * bodyHalf - 2.0f, 18.0f);
    g.fillRect (cx - bodyHalf + 1.0f, labelBottom - 28.0f, 2.0f * bodyHalf - 2.0f, 18.0f);
    drawVerticalText (g, "ZINTAR", { cx - 20.0f, labelTop + 36.0f, 40.0f, labelBottom - labelTop - 72.0f },
                      darker (ink, 0.15f), 26.0f);

    // Cap posted on the back end, with a clip.
    Path cap;
    cap.addRoundedRectangle (cx - bodyHalf - 4.0f, capTop, 2.0f * bodyHalf + 8.0f, bottom - capTop, 14.0f, 14.0f, false,
                             false, true, true);
    fillShaded (g, cap, cylinderFill (darker (ink, 0.08f), cx - bodyHalf - 4.0f, cx + bodyHalf + 4.0f, 1.0f), rim,
                2.0f);
    g.setGradientFill (cylinderFill (darker (ink, 0.25f), cx - bodyHalf - 4.0f, cx + bodyHalf + 4.0f, 0.6f));
    g.fillRect (cx - bodyHalf - 4.0f, capTop, 2.0f * bodyHalf + 8.0f, 12.0f);
    Path clip;
    clip.addRoundedRectangle (cx + 10.0f, capTop + 22.0f, 22.0f, bottom - capTop - 60.0f, 9.0f);
    fillShaded (g, clip, cylinderFill (darker (ink, 0.18f), cx + 10.0f, cx + 32.0f, 1.2f), rim, 1.5f);

    // Nib: a chisel of pressed felt, its cut face catching the light.
    const float nibHalf = 16.0f, nibBase = 92.0f;
    Path nib;
    nib.startNewSubPath (cx - nibHalf, nibBase);
    nib.lineTo (cx - nibHalf, 36.0f);
    nib.lineTo (cx + nibHalf, 6.0f);
    nib.lineTo (cx + nibHalf, nibBase);
    nib.closeSubPath();
    nib = nib.createPathWithRoundedCorners (5.0f);
    fillShaded (g, nib, cylinderFill (ink, cx - nibHalf, cx + nibHalf, 0.45f), rim, 1.5f);
    Path face;
    face.startNewSubPath (cx - nibHalf + 1.5f, 37.0f);
    face.lineTo (cx + nibHalf - 1.5f, 9.0f);
    face.lineTo (cx + nibHalf - 1.5f, 19.0f);
    face.lineTo (cx - nibHalf + 1.5f, 47.0f);
    face.closeSubPath();
    g.setColour (lighter (ink, isDark (ink) ? 0.32f : 0.2f));
    g.fillPath (face);

    // Tapered front that holds the nib, with a collar where the cap snaps on.
    const Path front = lathe (
        cx, { { 70.0f, 22.0f }, { 84.0f, 24.0f }, { 118.0f, 40.0f }, { 138.0f, 51.0f }, { bodyTop + 2.0f, bodyHalf } });
    fillShaded (g, front, cylinderFill (darker (ink, 0.06f), cx - bodyHalf, cx + bodyHalf, 1.0f), rim, 2.0f);
    Path collar;
    collar.addRoundedRectangle (cx - bodyHalf - 3.0f, bodyTop, 2.0f * bodyHalf + 6.0f, 14.0f, 4.0f);
    fillShaded (g, collar, cylinderFill (darker (ink, 0.22f), cx - bodyHalf - 3.0f, cx + bodyHalf + 3.0f, 1.0f), rim,
                1.5f);
    Path mouth;
    mouth.addRoundedRectangle (cx - 22.0f, 68.0f, 44.0f, 8.0f, 3.0f);
    fillShaded (g, mouth, cylinderFill (darker (ink, 0.3f), cx - 22.0f, cx + 22.0f, 0.8f), rim, 1.0f);
}

//==============================================================================
// Chalk: a round stick with a worn, domed top, rough edges and a powdery surface.

struct ChalkShape
{
    float left, right, bottom, peakX;

    // Height of the worn top across the stick: a lopsided dome.
    float topAt (float x) const
    {
        const float t = x < peakX ? (peakX - x) / (peakX - left) : (x - peakX) / (right - peakX);
        return 20.0f + (x < peakX ? 66.0f : 50.0f) * t * t;
    }
};

// Edge noise: small waviness, fine grit and now and then a bit chipped off, each chip a notch of
// its own depth and slant.
float roughness (float along, std::uint32_t seed)
{
    const float chipLength = 9.0f;
    const int step = (int) std::floor (along / chipLength);
    const float t = along / chipLength - (float) step;
    float chip = 0.0f;
    if (hash01 (step, 5, seed) > 0.86f)
    {
        const float depth = 1.5f + 3.5f * hash01 (step, 9, seed);
        const float apex = 0.2f + 0.6f * hash01 (step, 11, seed);
        chip = depth * (t < apex ? t / apex : (1.0f - t) / (1.0f - apex));
    }
    return 1.6f * (valueNoise (along / 11.0f, 0.5f, seed) - 0.5f) + 0.9f * (hash01 ((int) along, 3, seed) - 0.5f)
           - chip;
}

// Crumbles the border of a drawn shape: pixels close to the outside lose some of their cover at
// random, which reads as a powdery, broken edge rather than a cut one.
void crumbleEdges (Image& image, std::uint32_t seed)
{
    const Image copy = image.createCopy();
    const Image::BitmapData src (copy, Image::BitmapData::readOnly);
    Image::BitmapData dst (image, Image::BitmapData::readWrite);
    const auto outside = [&] (int x, int y) {
        return x < 0 || y < 0 || x >= src.width || y >= src.height || src.getPixelColour (x, y).getAlpha() < 40;
    };
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
        {
            const auto c = src.getPixelColour (x, y);
            if (c.getAlpha() == 0)
                continue;
            int near = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    near += outside (x + dx, y + dy) ? 1 : 0;
            if (near == 0)
                continue;
            const float keep = 1.0f - 0.09f * (float) near * hash01 (x, y, seed);
            dst.setPixelColour (x, y, c.withMultipliedAlpha (juce::jmax (0.0f, keep)));
        }
}

Path chalkOutline (const ChalkShape& s, std::uint32_t seed)
{
    Path p;
    const float topLeft = s.topAt (s.left), topRight = s.topAt (s.right);
    p.startNewSubPath (s.left, topLeft);
    for (float x = s.left; x <= s.right; x += 2.0f)
        p.lineTo (x, s.topAt (x) - roughness (x, seed + 1));
    for (float y = topRight; y <= s.bottom; y += 2.5f)
        p.lineTo (s.right + roughness (y, seed + 2), y);
    for (float x = s.right; x >= s.left; x -= 2.5f)
        p.lineTo (x, s.bottom + roughness (x, seed + 3));
    for (float y = s.bottom; y >= topLeft; y -= 2.5f)
        p.lineTo (s.left - roughness (y, seed + 4), y);
    p.closeSubPath();
    return p;
}

void drawChalk (Graphics& g, Colour ink, int w, int h, std::uint32_t seed)
{
    const ChalkShape s { 13.0f, (float) w - 13.0f, (float) h - 12.0f, (float) w * 0.56f };
    const Path outline = chalkOutline (s, seed);

    Image layer = newLayer (w, h);
    {
        Graphics lg (layer);
        lg.setGradientFill (cylinderFill (ink, s.left, s.right, 0.35f));
        lg.fillPath (outline);
    }

    // Powdery grain, faint moulding rings, pits, and a flatter, brighter worn face on top.
    const float pale = ink.getPerceivedBrightness() > 0.85f ? 0.7f : 1.0f;
    retouch (layer, [&] (int x, int y, Colour c) {
        const float fx = (float) x, fy = (float) y;
        float f = 0.93f + 0.14f * fractalNoise (fx / 3.0f, fy / 3.0f, seed + 7) * pale;
        f -= 0.035f * valueNoise (0.3f, fy / 5.0f, seed + 11);
        if (hash01 (x, y, seed + 13) > 0.985f)
            f -= 0.12f;
        const float depth = fy - s.topAt (fx);
        if (depth < 30.0f)
        {
            const float t = 1.0f - juce::jmax (0.0f, depth) / 30.0f;
            c = c.interpolatedWith (lighter (ink, 0.12f), 0.55f * t);
            f += t * 0.1f * (fractalNoise (fx / 2.0f, fy / 2.0f, seed + 19) - 0.5f);
        }
        return scaleBrightness (c, f);
    });
    crumbleEdges (layer, seed + 29);
    g.drawImageAt (layer, 0, 0);

    // Edge of the worn face.
    Path wornEdge;
    wornEdge.startNewSubPath (s.left + 2.0f, s.topAt (s.left) + 26.0f);
    wornEdge.quadraticTo (s.peakX, s.topAt (s.peakX) + 46.0f, s.right - 2.0f, s.topAt (s.right) + 24.0f);
    g.setColour (darker (ink, 0.3f).withAlpha (0.18f));
    g.strokePath (wornEdge, juce::PathStrokeType (2.5f));

    g.setColour (darker (ink, 0.4f).withAlpha (0.4f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    // A little dust by the tip.
    for (int i = 0; i < 28; ++i)
    {
        const float x = s.left + (s.right - s.left) * hash01 (i, 1, seed + 23);
        const float y = s.topAt (x) - 3.0f - 14.0f * hash01 (i, 2, seed + 23);
        g.setColour (ink.withAlpha (0.25f + 0.4f * hash01 (i, 3, seed + 23)));
        g.fillEllipse (x, y, 1.6f, 1.6f);
    }
}

//==============================================================================
// Pen: metal point, tapered front, ribbed grip, glossy barrel, clip and push button at the back.

void drawPen (Graphics& g, Colour ink, int w, int h)
{
    const float cx = (float) w * 0.5f;
    const float barrelHalf = 44.0f, gripTop = 140.0f, gripBottom = 330.0f, bottom = (float) h - 4.0f;
    const Colour rim = rimColour (ink);

    // Barrel and push button.
    Path button;
    button.addRoundedRectangle (cx - 17.0f, bottom - 40.0f, 34.0f, 40.0f, 8.0f);
    fillShaded (g, button, cylinderFill (darker (ink, 0.15f), cx - 17.0f, cx + 17.0f, 1.0f), rim, 1.5f);
    Path barrel;
    barrel.addRoundedRectangle (cx - barrelHalf, gripBottom, 2.0f * barrelHalf, bottom - 30.0f - gripBottom, 10.0f,
                                10.0f, false, false, true, true);
    fillShaded (g, barrel, cylinderFill (ink, cx - barrelHalf, cx + barrelHalf, 1.2f), rim, 2.0f);

    // Clip, fixed at the back end.
    const float clipTop = 600.0f, clipBottom = bottom - 44.0f;
    Path clip;
    clip.addRoundedRectangle (cx + 6.0f, clipTop, 18.0f, clipBottom - clipTop, 9.0f);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (cx + 10.0f, clipTop + 4.0f, 18.0f, clipBottom - clipTop, 9.0f);
    fillShaded (g, clip, chromeFill (cx + 6.0f, cx + 24.0f), Colour (0xFF3C4046), 1.2f);
    Path clipRing;
    clipRing.addRoundedRectangle (cx - barrelHalf - 1.0f, clipBottom - 14.0f, 2.0f * barrelHalf + 2.0f, 16.0f, 3.0f);
    fillShaded (g, clipRing, chromeFill (cx - barrelHalf, cx + barrelHalf), Colour (0xFF3C4046), 1.2f);

    // Grip with moulded rings.
    const float gripHalf = 42.0f;
    Path grip;
    grip.addRectangle (cx - gripHalf, gripTop, 2.0f * gripHalf, gripBottom - gripTop);
    const Colour gripInk = darker (ink, 0.18f);
    fillShaded (g, grip, cylinderFill (gripInk, cx - gripHalf, cx + gripHalf, 0.6f), rim, 2.0f);
    for (float y = gripTop + 16.0f; y < gripBottom - 10.0f; y += 11.0f)
    {
        g.setColour (darker (gripInk, 0.45f).withAlpha (0.7f));
        g.fillRect (cx - gripHalf + 1.0f, y, 2.0f * gripHalf - 2.0f, 2.5f);
        g.setColour (lighter (gripInk, 0.3f).withAlpha (0.45f));
        g.fillRect (cx - gripHalf + 1.0f, y + 2.5f, 2.0f * gripHalf - 2.0f, 1.5f);
    }
    Path ring;
    ring.addRoundedRectangle (cx - barrelHalf - 1.0f, gripBottom - 6.0f, 2.0f * barrelHalf + 2.0f, 14.0f, 3.0f);
    fillShaded (g, ring, chromeFill (cx - barrelHalf, cx + barrelHalf), Colour (0xFF3C4046), 1.2f);

    // Tapered front in clear coloured plastic.
    const Path front =
        lathe (cx, { { 44.0f, 12.0f }, { 66.0f, 17.0f }, { 106.0f, 32.0f }, { gripTop + 2.0f, gripHalf } });
    fillShaded (g, front, cylinderFill (ink, cx - gripHalf, cx + gripHalf, 1.3f), rim, 2.0f);

    // Metal point and its ball.
    const Path point = lathe (cx, { { 9.0f, 3.0f }, { 30.0f, 9.0f }, { 48.0f, 12.5f } });
    fillShaded (g, point, chromeFill (cx - 12.5f, cx + 12.5f), Colour (0xFF3C4046), 1.2f);
    g.setColour (Colour (0xFF2E3136));
    g.fillEllipse (cx - 3.5f, 4.0f, 7.0f, 7.0f);
    g.setColour (ink);
    g.fillEllipse (cx - 2.5f, 2.5f, 5.0f, 4.0f);
}

//==============================================================================
// Pencil crayon: hexagonal painted body, sharpened wooden cone, coloured core at the point.

struct PencilShape
{
    float cx, halfWidth, apexY, coneBottom;
    float coreShare; // the core's radius as a share of the body's, so also of the cone's height

    // Distance from the pencil's axis of the hexagon's surface seen at horizontal offset u.
    float surfaceRadius (float u) const
    {
        const float a = std::abs (u), apothem = halfWidth * std::sqrt (3.0f) * 0.5f;
        if (a <= halfWidth * 0.5f)
            return std::hypot (a, apothem);
        const float z = apothem * (halfWidth - a) / (halfWidth * 0.5f);
        return std::hypot (a, z);
    }

    // The cone cuts each facet higher in its middle than at its edges: the scalloped paint line.
    float paintLineAt (float x) const { return apexY + (coneBottom - apexY) * surfaceRadius (x - cx) / halfWidth; }

    float coneHalfAt (float y) const { return halfWidth * (y - apexY) / (coneBottom - apexY); }
};

Path pencilCone (const PencilShape& s)
{
    Path p;
    p.startNewSubPath (s.cx, s.apexY);
    p.lineTo (s.cx + s.halfWidth, s.coneBottom);
    for (float x = s.cx + s.halfWidth; x >= s.cx - s.halfWidth; x -= 1.0f)
        p.lineTo (x, s.paintLineAt (x));
    p.lineTo (s.cx - s.halfWidth, s.coneBottom);
    p.closeSubPath();
    return p;
}

// Silver on the black crayon, dark print on the pale ones, gold foil on the rest.
Colour imprintColour (Colour ink)
{
    if (isDark (ink))
        return Colour (0xFFD8D8DC);
    return ink.getPerceivedBrightness() > 0.7f ? darker (ink, 0.55f) : Colour (0xFFEBDCA8);
}

Path pencilBodyOutline (const PencilShape& s, float bottom)
{
    const float left = s.cx - s.halfWidth, right = s.cx + s.halfWidth;
    Path body;
    body.startNewSubPath (left, s.coneBottom);
    for (float x = left; x <= right; x += 1.0f)
        body.lineTo (x, s.paintLineAt (x));
    body.lineTo (right, bottom - 3.0f);
    body.quadraticTo (right, bottom, right - 3.0f, bottom);
    body.lineTo (left + 3.0f, bottom);
    body.quadraticTo (left, bottom, left, bottom - 3.0f);
    body.closeSubPath();
    return body;
}

// Three flat facets, lit, face-on and in shadow, each with a soft sheen of lacquer; then the foil
// imprint and the dipped end. Paints inside the current clip.
void paintPencilFacets (Graphics& g, const PencilShape& s, Colour ink, float bottom)
{
    const float left = s.cx - s.halfWidth, right = s.cx + s.halfWidth, q = s.halfWidth * 0.5f;
    const float lift = isDark (ink) ? 1.8f : 1.0f;
    const std::array<float, 4> edges { left, s.cx - q, s.cx + q, right };
    const std::array<Colour, 3> tones { lighter (ink, 0.10f * lift), lighter (ink, 0.05f * lift), darker (ink, 0.3f) };
    for (size_t i = 0; i < 3; ++i)
    {
        ColourGradient cg (darker (tones[i], 0.06f), edges[i], 0.0f, darker (tones[i], 0.1f), edges[i + 1], 0.0f,
                           false);
        cg.addColour (0.35, lighter (tones[i], (i == 1 ? 0.28f : 0.12f) * lift));
        g.setGradientFill (cg);
        g.fillRect (edges[i], 0.0f, edges[i + 1] - edges[i], bottom + 2.0f);
    }
    g.setColour (darker (ink, 0.45f).withAlpha (0.55f));
    for (size_t i = 1; i < 3; ++i)
        g.fillRect (edges[i] - 0.75f, 0.0f, 1.5f, bottom + 2.0f);

    drawVerticalText (g, juce::String (juce::CharPointer_UTF8 ("ZINTAR  \xc2\xb7  COLOUR")),
                      { s.cx - q, 560.0f, 2.0f * q, 300.0f }, imprintColour (ink), 17.0f);
    g.setColour (darker (ink, 0.25f));
    g.fillRect (left, bottom - 12.0f, right - left, 12.0f);
    g.setColour (darker (ink, 0.5f).withAlpha (0.6f));
    g.fillRect (left, bottom - 13.0f, right - left, 1.5f);
}

void drawPencilBody (Graphics& g, const PencilShape& s, Colour ink, float bottom)
{
    const Path body = pencilBodyOutline (s, bottom);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (body);
        paintPencilFacets (g, s, ink, bottom);
    }
    g.setColour (rimColour (ink));
    g.strokePath (body, juce::PathStrokeType (1.5f));
}

void drawPencilCone (Graphics& g, const PencilShape& s, Colour ink, int w, int h, std::uint32_t seed)
{
    const Colour wood (0xFFE7C493);
    const Path cone = pencilCone (s);

    // Wood: shaded like the cone it is, with grain running to the point and the knife's facets.
    Image layer = newLayer (w, h);
    {
        Graphics lg (layer);
        lg.setGradientFill (cylinderFill (wood, s.cx - s.halfWidth, s.cx + s.halfWidth, 0.35f));
        lg.fillPath (cone);
        lg.reduceClipRegion (cone);
        for (int i = 0; i < 26; ++i)
        {
            const float u = -1.0f + 2.0f * ((float) i + hash01 (i, 0, seed)) / 26.0f;
            lg.setColour (Colour (0xFF9A6A3A).withAlpha (0.10f + 0.22f * hash01 (i, 1, seed)));
            lg.drawLine (s.cx + u * 3.0f, s.apexY, s.cx + u * s.halfWidth * 1.05f, s.coneBottom + 20.0f,
                         0.6f + 1.2f * hash01 (i, 2, seed));
        }
        for (int i = 0; i < 5; ++i)
        {
            const float u = -0.8f + 0.4f * (float) i;
            lg.setColour (juce::Colours::white.withAlpha (0.10f));
            lg.drawLine (s.cx + u * 2.0f, s.apexY, s.cx + u * s.halfWidth, s.coneBottom, 1.2f);
        }
    }
    retouch (layer, [&] (int x, int y, Colour c) {
        const float along = valueNoise ((float) x / 2.5f, (float) y / 14.0f, seed + 3);
        return scaleBrightness (c, 0.94f + 0.1f * along + 0.04f * (hash01 (x, y, seed + 5) - 0.5f));
    });
    g.drawImageAt (layer, 0, 0);
    g.setColour (Colour (0xFF8A6440).withAlpha (0.8f));
    g.strokePath (cone, juce::PathStrokeType (1.3f));

    // The coloured core where the knife has cut down to it: a crayon's core is thick, so the
    // colour shows well down the point. Its lower edge is the ring where the cone meets the core.
    const float coreBottom = s.apexY + s.coreShare * (s.coneBottom - s.apexY);
    const float coreHalf = s.coneHalfAt (coreBottom);
    Path core;
    core.startNewSubPath (s.cx - 1.5f, s.apexY + 1.0f);
    core.quadraticTo (s.cx, s.apexY - 1.0f, s.cx + 1.5f, s.apexY + 1.0f);
    core.lineTo (s.cx + coreHalf, coreBottom);
    core.quadraticTo (s.cx, coreBottom + 7.0f, s.cx - coreHalf, coreBottom);
    core.closeSubPath();
    fillShaded (g, core, cylinderFill (ink, s.cx - coreHalf, s.cx + coreHalf, 0.8f), rimColour (ink), 1.2f);

    // Wax sheen where the point has been drawing.
    Path sheen;
    sheen.startNewSubPath (s.cx - 0.5f, s.apexY + 6.0f);
    sheen.lineTo (s.cx - coreHalf * 0.45f, coreBottom - 6.0f);
    g.setColour (juce::Colours::white.withAlpha (isDark (ink) ? 0.3f : 0.35f));
    g.strokePath (sheen, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawPencil (Graphics& g, Colour ink, int w, int h, std::uint32_t seed)
{
    const PencilShape s { (float) w * 0.5f, 50.0f, 5.0f, 172.0f, 0.44f };
    drawPencilBody (g, s, ink, (float) h - 6.0f);
    drawPencilCone (g, s, ink, w, h, seed);
}

//==============================================================================

Image drawPicture (Kind kind, int colour)
{
    const auto& info = kKinds[(size_t) kind];
    const Colour ink { kInk[(size_t) kind][colour] };
    const auto seed = (std::uint32_t) (101 + 37 * (int) kind + colour);
    Image image = newLayer (info.width, info.height);
    Graphics g (image);
    switch (kind)
    {
        case Kind::marker: drawMarker (g, ink, info.width, info.height); break;
        case Kind::chalk: drawChalk (g, ink, info.width, info.height, seed); break;
        case Kind::pen: drawPen (g, ink, info.width, info.height); break;
        case Kind::pencil: drawPencil (g, ink, info.width, info.height, seed); break;
    }
    return image;
}

//==============================================================================
// Logo: the wordmark in ink colours, with a dark outline for light backgrounds and a light halo
// for dark ones, over a hand-drawn marker swash.

std::vector<Path> wordmarkLetters (const juce::String& word, juce::Rectangle<float> area)
{
    const juce::Font font = juce::Font ("DejaVu Sans", 200.0f, juce::Font::bold).withExtraKerningFactor (0.03f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, word, 0.0f, 0.0f);
    std::vector<Path> letters;
    Path all;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        Path p;
        glyphs.getGlyph (i).createPath (p);
        if (p.isEmpty())
            continue;
        letters.push_back (p);
        all.addPath (p);
    }
    const auto fit = all.getTransformToScaleToFit (area, false, juce::Justification::centred);
    for (auto& p : letters)
        p.applyTransform (fit);
    return letters;
}

Path swash (float x0, float x1, float y)
{
    Path p;
    p.startNewSubPath (x0, y + 6.0f);
    p.cubicTo (x0 + 0.25f * (x1 - x0), y - 22.0f, x0 + 0.55f * (x1 - x0), y + 26.0f, x1, y - 10.0f);
    return p;
}

Image drawLogo()
{
    Image image = newLayer (800, 400);
    Graphics g (image);
    const Colour outline (0xFF1E1E22), halo (0xFFFBF8F0);

    const Path line = swash (70.0f, 770.0f, 318.0f);
    ColourGradient rainbow (Colour { kInk[0][1] }, 70.0f, 0.0f, Colour { kInk[0][8] }, 770.0f, 0.0f, false);
    for (int c = 2; c <= 7; ++c)
        rainbow.addColour ((c - 1) / 7.0, Colour { kInk[0][c] });
    const auto roundStroke = [] (float width) {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    };
    g.setColour (halo);
    g.strokePath (line, roundStroke (56.0f));
    g.setColour (outline);
    g.strokePath (line, roundStroke (40.0f));
    g.setGradientFill (rainbow);
    g.strokePath (line, roundStroke (28.0f));

    const auto letters = wordmarkLetters ("ZINTAR", { 24.0f, 60.0f, 752.0f, 200.0f });
    const std::array<int, 6> colours { 1, 2, 3, 4, 6, 7 };
    for (const auto& p : letters)
    {
        g.setColour (halo);
        g.strokePath (p, juce::PathStrokeType (34.0f, juce::PathStrokeType::curved));
    }
    for (const auto& p : letters)
    {
        g.setColour (outline);
        g.strokePath (p, juce::PathStrokeType (18.0f, juce::PathStrokeType::curved));
    }
    for (size_t i = 0; i < letters.size(); ++i)
    {
        const auto b = letters[i].getBounds();
        const Colour ink { kInk[0][colours[i % colours.size()]] };
        ColourGradient cg (lighter (ink, 0.28f), 0.0f, b.getY(), darker (ink, 0.12f), 0.0f, b.getBottom(), false);
        cg.addColour (0.45, ink);
        g.setGradientFill (cg);
        g.fillPath (letters[i]);
    }
    return image;
}

int countVisiblePixels (const Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    const Image::BitmapData data (image, Image::BitmapData::readOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += data.getPixelColour (x, y).getAlpha() > 128 ? 1 : 0;
    return n;
}

//==============================================================================
// Contact sheets for looking at the results.

const Colour kLightBackground (0xFFF1F0EC), kDarkBackground (0xFF3A2B1F);

Image contactSheet (const std::vector<Image>& pens, const Image& logo)
{
    const float scale = 0.5f;
    const int column = 72, panelW = 9 * column + 24;
    std::array<int, 4> rowH {};
    int panelH = 12;
    for (size_t k = 0; k < 4; ++k)
        panelH += (rowH[k] = (int) ((float) kKinds[k].height * scale) + 12);
    panelH += 212;
    Image sheet (Image::ARGB, 2 * panelW, panelH, true);
    Graphics g (sheet);
    for (int panel = 0; panel < 2; ++panel)
    {
        const int x0 = panel * panelW;
        g.setColour (panel == 0 ? kLightBackground : kDarkBackground);
        g.fillRect (x0, 0, panelW, panelH);
        int y = 12;
        for (size_t k = 0; k < 4; ++k)
        {
            for (int c = 0; c < 9; ++c)
            {
                const Image& p = pens[k * 9 + (size_t) c];
                const float pw = (float) p.getWidth() * scale, ph = (float) p.getHeight() * scale;
                g.drawImage (p, { (float) (x0 + 12 + c * column) + ((float) column - pw) * 0.5f, (float) y, pw, ph });
            }
            y += rowH[k];
        }
        g.drawImage (logo, { (float) x0 + 12.0f, (float) y, 400.0f, 200.0f });
        g.drawImage (logo, { (float) (x0 + panelW) - 200.0f, (float) y + 60.0f, 176.0f, 88.0f });
    }
    return sheet;
}

// One pen tray as the window paints it (its geometry, shelf and clip), with the pen of colour 2
// selected and colour 5 under the pointer.
void paintTray (Graphics& g, const std::vector<Image>& pens, size_t kind, juce::Rectangle<float> area, bool chalkboard)
{
    const float w = area.getWidth(), h = area.getHeight();
    const float slotW = juce::jmin ((w - 24.0f) / 9.0f, 58.0f), itemW = 0.86f * slotW;
    const float trayW = 9.0f * slotW + 24.0f, trayX = area.getX() + w * 0.5f - trayW * 0.5f;
    const float top = area.getY(), shelfY = top + h - 54.0f;
    const Colour fill = chalkboard ? kDarkBackground : kLightBackground;

    g.setColour (fill);
    g.fillRect (area);
    g.setColour (fill.darker (chalkboard ? 0.25f : 0.06f));
    g.fillRoundedRectangle (trayX, top + 14.0f, trayW, h - 16.0f, 12.0f);

    const Image& first = pens[kind * 9];
    const float ph = itemW * (float) first.getHeight() / (float) first.getWidth();
    const float vh = juce::jmax (juce::jmin (kKinds[kind].trayFraction * ph, shelfY - top - 20.0f), 18.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (juce::Rectangle<float> (area.getX(), top, w, shelfY - top + 1.0f).toNearestInt());
        for (size_t c = 0; c < 9; ++c)
        {
            const float cx = trayX + 12.0f + (float) c * slotW + slotW * 0.5f;
            const float lift = c == 2 ? 1.0f : (c == 5 ? 0.25f : 0.0f);
            g.drawImage (pens[kind * 9 + c], { cx - itemW * 0.5f, shelfY - vh - 18.0f * lift, itemW, ph });
        }
    }
    g.setGradientFill (ColourGradient (fill.brighter (chalkboard ? 0.3f : 0.08f), 0.0f, shelfY,
                                       fill.darker (chalkboard ? 0.15f : 0.1f), 0.0f, shelfY + 18.0f, false));
    g.fillRect (trayX, shelfY, trayW, 18.0f);
}

// The trays of all four pen kinds at the window's default width (356) and at the widest (546),
// on the light and on the chalkboard theme, at their true size; then the logo at its size.
Image traySheet (const std::vector<Image>& pens, const Image& logo)
{
    const std::array<float, 2> widths { 356.0f, 546.0f };
    const float trayH = 124.0f, columnW = widths[0] + widths[1] + 16.0f;
    Image sheet (Image::ARGB, (int) (2.0f * columnW), (int) (4.0f * trayH) + 110, true);
    Graphics g (sheet);
    for (int panel = 0; panel < 2; ++panel)
    {
        const bool chalkboard = panel == 1;
        const float x0 = (float) panel * columnW;
        g.setColour (chalkboard ? kDarkBackground : kLightBackground);
        g.fillRect (x0, 0.0f, columnW, (float) sheet.getHeight());
        for (size_t k = 0; k < 4; ++k)
        {
            float x = x0;
            for (float w : widths)
            {
                paintTray (g, pens, k, { x, (float) k * trayH, w, trayH }, chalkboard);
                x += w + 8.0f;
            }
        }
        g.drawImage (logo, { x0 + columnW - 192.0f, 4.0f * trayH + 8.0f, 176.0f, 88.0f });
    }
    return sheet;
}

//==============================================================================

bool writePng (const Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

int run (const juce::File& folder, const juce::File& contact)
{
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    std::vector<Image> pens;
    for (const auto& info : kKinds)
        for (int c = 0; c < 9; ++c)
        {
            pens.push_back (drawPicture (info.kind, c));
            if (! writePng (pens.back(), folder.getChildFile (pictureName (info.kind, c))))
                return 1;
        }

    const Image logo = drawLogo();
    // Without a usable font the letters silently vanish and only the swash below them is left.
    if (countVisiblePixels (logo, { 0, 0, 800, 260 }) < 40000)
    {
        std::fprintf (stderr, "the wordmark came out empty: is the DejaVu Sans font installed?\n");
        return 1;
    }
    if (! writePng (logo, folder.getChildFile ("zintar_logo.png")))
        return 1;

    if (contact != juce::File())
    {
        const auto trayFile = contact.getSiblingFile (contact.getFileNameWithoutExtension() + "_tray.png");
        const Image trays = traySheet (pens, logo);
        const auto zoomFile = contact.getSiblingFile (contact.getFileNameWithoutExtension() + "_tray_zoom.png");
        const Image zoom = trays.getClippedImage ({ 0, 0, 356, trays.getHeight() - 110 })
                               .rescaled (3 * 356, 3 * (trays.getHeight() - 110), Graphics::lowResamplingQuality);
        if (! writePng (contactSheet (pens, logo), contact) || ! writePng (trays, trayFile)
            || ! writePng (zoom, zoomFile))
            return 1;
    }
    std::printf ("wrote 37 pictures to %s\n", folder.getFullPathName().toRawUTF8());
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf (stderr, "usage: %s <output folder> [<contact sheet.png>]\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return run (cwd.getChildFile (argv[1]), argc == 3 ? cwd.getChildFile (argv[2]) : juce::File());
}
