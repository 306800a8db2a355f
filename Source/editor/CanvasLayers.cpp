#include "editor/Canvas.h"

#include "editor/BoardGeometry.h"

#include <algorithm>
#include <cmath>

// The two cached layers: the themed background with its ruling, and the grid cells with every
// finished stroke in its pen's look. Both are rebuilt whole, only when something they show changed.

namespace
{
// Lines at 0, s, 2s, ... while below `limit`; each one computed as k * s so that rounding does not
// creep along the series.
template <typename Fn>
void series (float s, float limit, Fn&& line)
{
    if (! (s > 0.0f))
        return;
    for (int k = 0;; ++k)
    {
        const float at = static_cast<float> (k) * s;
        if (! (at < limit))
            break;
        line (at);
    }
}

void verticalLines (juce::Graphics& g, float s, float w, float h, float thickness)
{
    series (s, w, [&] (float x) { g.fillRect (juce::Rectangle<float> (x - thickness * 0.5f, 0.0f, thickness, h)); });
}

void horizontalLines (juce::Graphics& g, float s, float w, float h, float thickness)
{
    series (s, h, [&] (float y) { g.fillRect (juce::Rectangle<float> (0.0f, y - thickness * 0.5f, w, thickness)); });
}
} // namespace

void Canvas::buildBoardLayer()
{
    const int iw = std::max (getWidth(), 1), ih = std::max (getHeight(), 1);
    if (! boardImage.isValid() || boardImage.getWidth() != iw || boardImage.getHeight() != ih)
        boardImage = juce::Image (juce::Image::ARGB, iw, ih, false);

    const float w = static_cast<float> (iw), h = static_cast<float> (ih);
    juce::Graphics g (boardImage);
    const int theme = themeValue();

    switch (theme)
    {
        case 1:
            g.fillAll (juce::Colour (0xff24382fu));
            break;
        case 2:
            g.fillAll (juce::Colour (0xfffbf8eeu));
            if (h / 24.0f > 3.5f)
            {
                g.setColour (juce::Colour (0xb2a9c4e4u));
                horizontalLines (g, h / 24.0f, w, h, 1.0f);
            }
            if (w > 40.0f)
            {
                g.setColour (juce::Colour (0xcce28b8bu));
                g.fillRect (juce::Rectangle<float> (0.08f * w - 0.6f, 0.0f, 1.2f, h));
            }
            break;
        case 3:
        {
            g.fillAll (juce::Colour (0xfffafaf4u));
            const float m = h / 32.0f;
            if (m > 3.5f)
            {
                g.setColour (juce::Colour (0x80b9cfe0u));
                verticalLines (g, m, w, h, 0.6f);
                horizontalLines (g, m, w, h, 0.6f);
            }
            if (4.0f * m > 4.0f)
            {
                g.setColour (juce::Colour (0xb29fb8cfu));
                verticalLines (g, 4.0f * m, w, h, 1.0f);
                horizontalLines (g, 4.0f * m, w, h, 1.0f);
            }
            break;
        }
        default: // the Whiteboard, and any theme this board does not know
            g.fillAll (juce::Colour (0xfff7f6f1u));
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x4c), 0.0f, 0.0f,
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), w, h, false));
            g.fillAll();
            break;
    }

    if (gridLayerActive() && w / 16.0f >= 5.0f && h / 12.0f >= 5.0f)
    {
        g.setColour (juce::Colour (theme == 1 ? 0x29f2eddcu : 0x1c2c2c30u));
        verticalLines (g, w / 16.0f, w, h, 0.8f);
        horizontalLines (g, h / 12.0f, w, h, 0.8f);
    }

    boardKey = currentKey();
    boardDirty = false;
}
