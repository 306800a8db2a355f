/*
 * Draws the tool-row buttons. A shared table of line icons is parsed once from SVG path data, the
 * icon's square is worked out from the button's size and layout, and paintButton draws the
 * look-and-feel's box, the icon and, side by side, the caption. Path icons are stroked to 1.7
 * on-screen pixels, and each button caches its stroked outline keyed by square and pixel scale.
 * The settings and play kinds are drawn from simple shapes instead of paths.
 */
#include "editor/controls/IconButton.h"

#include "editor/look/ZintarLookAndFeel.h"

#include <array>
#include <initializer_list>

namespace
{
// Each string is parsed on its own and appended, so several SVG subpaths make up one icon outline.
juce::Path parsePaths (std::initializer_list<const char*> svg)
{
    juce::Path joined;
    for (const char* d : svg)
        joined.addPath (juce::Drawable::parseSVGPath (d));
    return joined;
}

struct IconPaths
{
    juce::Path pen = parsePaths ({ "M21.174 6.812a1 1 0 0 0-3.986-3.987L3.842 16.174a2 2 0 0 0-.5.83l-1.321 4.352a.5.5 "
                                   "0 0 0 .623.622l4.353-1.32a2 2 0 0 0 .83-.5z",
                                   "M15 5l4 4" });
    juce::Path eraser =
        parsePaths ({ "M7 21l-4.3-4.3c-1-1-1-2.5 0-3.4l9.6-9.6c1-1 2.5-1 3.4 0l5.6 5.6c1 1 1 2.5 0 3.4L13 21",
                      "M22 21H7", "M5 11l9 9" });
    juce::Path undo = parsePaths ({ "M9 14L4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5v0a5.5 5.5 0 0 1-5.5 5.5H11" });
    juce::Path redo = parsePaths ({ "M15 14l5-5-5-5", "M20 9H9.5A5.5 5.5 0 0 0 4 14.5v0A5.5 5.5 0 0 0 9.5 20H13" });
    juce::Path clear = parsePaths ({ "M3 6h18", "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6",
                                     "M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2", "M10 11v6", "M14 11v6" });
    juce::Path select = parsePaths ({ "M4 3l7.5 17 2-7 7-2z" });
    juce::Path none;
};

const IconPaths& iconPaths()
{
    // Built on the first call and kept for the program's life; every button shares the one table.
    static const IconPaths paths;
    return paths;
}

// The ink's alpha when the button or any parent is disabled.
constexpr juce::uint8 kDimmedAlpha = 0x59;
} // namespace

IconButton::IconButton (const juce::String& name, int k, int l) : juce::Button (name), kind (k), layout (l) {}

IconButton::~IconButton() = default;

juce::Font IconButton::captionFont() { return ZintarLookAndFeel::uiFont (14.0f, true); }

const juce::Path& IconButton::iconPath (int k)
{
    const auto& p = iconPaths();
    switch (k)
    {
        case pen: return p.pen;
        case eraser: return p.eraser;
        case undo: return p.undo;
        case redo: return p.redo;
        case clear: return p.clear;
        case select: return p.select;
        // Kinds without a path, such as settings and play, and any unknown value get the empty
        // path, so drawIcon draws nothing for them.
        default: return p.none;
    }
}

// The box is the button less 1 px at each side and 2 px top and bottom, as paintButton draws it.
// Side by side, the 17 px icon plus the 8 px gap make 25 px, so the group is captionWidth + 25
// wide, centred on the box's middle. The icon's top is the box's vertical middle less 8.5. A 100 x
// 36 button with a 40 px caption puts the icon at (17.5, 9.5).
juce::Rectangle<float> IconButton::iconArea (int l, float w, float h, float captionWidth) noexcept
{
    const float bw = juce::jmax (w - 2.0f, 0.0f);
    const float bh = juce::jmax (h - 4.0f, 0.0f);
    // Alone, the icon is centred in the box: a 40 x 36 button gives bw 38, bh 32 and the square at
    // (11.5, 9.5).
    if (l == iconAlone)
        return { (bw - kIconSize) / 2.0f + 1.0f, (bh - kIconSize) / 2.0f + 2.0f, kIconSize, kIconSize };
    // Icon, an 8 px gap and the caption, centred as one group.
    return { bw / 2.0f + 1.0f - (captionWidth + 25.0f) / 2.0f, bh / 2.0f + 2.0f - 8.5f, kIconSize, kIconSize };
}

void IconButton::drawIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour ink) const
{
    const float s = area.getWidth();
    const float ix = area.getX();
    const float iy = area.getY();
    g.setColour (ink);

    switch (kind)
    {
        // Three 4 px dots, 6 px apart, centred in the square.
        case settings:
            for (float dx : { -6.0f, 0.0f, 6.0f })
                g.fillEllipse (ix + s / 2.0f + dx - 2.0f, iy + s / 2.0f - 2.0f, 4.0f, 4.0f);
            return;
        case play:
        {
            // A right-pointing triangle, inset 3 px on the left and 1 px elsewhere.
            juce::Path triangle;
            triangle.addTriangle (ix + 3.0f, iy + 1.0f, ix + 3.0f, iy + s - 1.0f, ix + s - 1.0f, iy + s / 2.0f);
            g.fillPath (triangle);
            return;
        }
        default: break;
    }

    const auto& path = iconPath (kind);
    if (path.isEmpty() || s <= 0.0f)
        return;

    // 1.7 px on screen, whatever the icon's size. Stroked as the framework's strokePath strokes it,
    // then kept for the next paint at the same place and scale.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // strokedScale starts at 0, so the first paint always strokes; `kind` is const, so only the
    // square and the scale can make the cached outline stale.
    if (area != strokedArea || scale != strokedScale)
    {
        // The width is in the 24-unit design box, which the transform scales by s / 24. For a 17
        // px square that is 2.4 units, which comes back to 1.7 px on screen.
        const juce::PathStrokeType stroke (1.7f * 24.0f / s, juce::PathStrokeType::curved,
                                           juce::PathStrokeType::rounded);
        strokedIcon.clear();
        stroke.createStrokedPath (strokedIcon, path, juce::AffineTransform::scale (s / 24.0f).translated (ix, iy),
                                  scale);
        strokedArea = area;
        strokedScale = scale;
    }
    g.fillPath (strokedIcon);
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const float bw = juce::jmax (w - 2.0f, 0.0f);
    const float bh = juce::jmax (h - 4.0f, 0.0f);

    juce::Colour ink = juce::Colours::black;
    if (auto* laf = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel()))
    {
        // The box uses the same 1 px and 2 px insets that iconArea centres on; a toggled-on button
        // takes the on-accent text colour. Under any other look-and-feel no box is drawn and the
        // ink stays black.
        laf->drawBox (g, { 1.0f, 2.0f, bw, bh }, getToggleState(), down, highlighted);
        ink = getToggleState() ? laf->textOnAccent() : laf->text();
    }
    if (! isEnabled()) // includes the parents
        ink = ink.withAlpha (kDimmedAlpha);

    const auto font = captionFont();
    // Only the side-by-side layout measures the caption, and the icon's square depends on that
    // width.
    const float captionWidth = layout == iconAlone ? 0.0f : font.getStringWidthFloat (getButtonText());
    const auto area = iconArea (layout, w, h, captionWidth);
    drawIcon (g, area, ink);

    if (layout == iconAlone)
        return;

    g.setColour (ink);
    g.setFont (font);
    // The caption starts 25 px after the icon's left edge (icon plus gap) and gets 4 px beyond its
    // measured width, so clipping does not cut it.
    g.drawText (getButtonText(), juce::Rectangle<float> (area.getX() + 25.0f, 2.0f, captionWidth + 4.0f, bh),
                juce::Justification::centredLeft, true);
}
