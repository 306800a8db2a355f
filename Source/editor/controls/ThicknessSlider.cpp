/*
 * Maps pen width to a position along a wedge-shaped track on a square-law curve, so thin widths
 * get more of the travel. valueForPosition and thumbCentre invert each other over the same usable
 * length. Presses, drags and double-clicks set the value and report it through onValueChange; show
 * sets it without reporting. The thumb is painted in the current pen ink, and followInk lets the
 * owner repaint when that ink changes.
 */
#include "editor/controls/ThicknessSlider.h"
#include "editor/look/ZintarLookAndFeel.h"

#include <cmath>

namespace
{
// The float difference (slightly below 0.032): the mapping and its inverse must use the same one.
constexpr float kSpan = qz::kMaxPenWidth - qz::kMinPenWidth;
// Each end keeps 8 px free, so the 14 px thumb stays inside the slider.
constexpr float kInset = 8.0f;

float usableLength (float sliderWidth) noexcept { return juce::jmax (sliderWidth - 2.0f * kInset, 0.0f); }

// The colours the slider paints with: its look's, or the default look's outside the window.
struct SliderColours
{
    juce::Colour text, track, shadow;
};

// Falls back to a locally built ZintarLookAndFeel when the component's look is any other.
SliderColours coloursOf (const juce::Component& c)
{
    if (auto* own = dynamic_cast<const ZintarLookAndFeel*> (&c.getLookAndFeel()))
        return { own->text(), own->track(), own->shadow() };
    const ZintarLookAndFeel fallback;
    return { fallback.text(), fallback.track(), fallback.shadow() };
}
} // namespace

ThicknessSlider::~ThicknessSlider() = default;

float ThicknessSlider::valueForPosition (float x, float sliderWidth) noexcept
{
    // A slider too narrow to have a usable length jumps from one end to the other.
    const float t = juce::jlimit (0.0f, 1.0f, (x - kInset) / juce::jmax (usableLength (sliderWidth), 1.0f));
    // Example: a 116 px slider has 100 px usable, so x = 58 gives t = 0.5 and a width a quarter of
    // the way along the span.
    return qz::kMinPenWidth + kSpan * (t * t);
}

float ThicknessSlider::thumbCentre (float width, float sliderWidth) noexcept
{
    const float t = juce::jlimit (0.0f, 1.0f, (width - qz::kMinPenWidth) / kSpan);
    // The square root undoes the square. That quarter-span width gives t = 0.25 and a root of 0.5,
    // putting the thumb back at 8 + 50 = 58.
    return kInset + usableLength (sliderWidth) * std::sqrt (t);
}

void ThicknessSlider::pressedAt (float x)
{
    value = valueForPosition (x, (float) getWidth());
    repaint();
    if (onValueChange)
        onValueChange (value);
}

void ThicknessSlider::show (float width)
{
    // Clamped to the pen range and not passed to onValueChange, so a value set by the owner is not
    // reported back.
    value = juce::jlimit (qz::kMinPenWidth, qz::kMaxPenWidth, width);
    repaint();
}

void ThicknessSlider::doubleClicked()
{
    value = qz::kDefaultPenWidth;
    repaint();
    if (onValueChange)
        onValueChange (value);
}

void ThicknessSlider::mouseDown (const juce::MouseEvent& e) { pressedAt (e.position.x); }
void ThicknessSlider::mouseDrag (const juce::MouseEvent& e) { pressedAt (e.position.x); }
void ThicknessSlider::mouseDoubleClick (const juce::MouseEvent&) { doubleClicked(); }

juce::Colour ThicknessSlider::currentInk() const { return inkColour ? inkColour() : coloursOf (*this).text; }

bool ThicknessSlider::followInk()
{
    // Compares against the ink the last paint used, and returns true only when a repaint was
    // queued.
    if (currentInk() == paintedInk)
        return false;
    repaint();
    return true;
}

void ThicknessSlider::paint (juce::Graphics& g)
{
    const auto colours = coloursOf (*this);
    const auto ink = currentInk();
    // Recorded for followInk.
    paintedInk = ink;

    const float W = usableLength ((float) getWidth());
    const float H = juce::jmax ((float) getHeight() - 8.0f, 0.0f);
    const float cy = 4.0f + H / 2.0f;

    // 2 px tall at the thin end, 14 px at the thick end.
    juce::Path wedge;
    wedge.startNewSubPath (kInset, cy - 1.0f);
    wedge.lineTo (W + kInset, cy - 7.0f);
    wedge.lineTo (W + kInset, cy + 7.0f);
    wedge.lineTo (kInset, cy + 1.0f);
    wedge.closeSubPath();
    g.setColour (colours.track.withAlpha ((juce::uint8) 0xD9));
    g.fillPath (wedge);

    const float tx = thumbCentre (value, (float) getWidth());
    g.setColour (colours.shadow);
    // The shadow is the same circle 1.5 px lower, drawn first so the ink thumb covers all but its
    // lower edge.
    g.fillEllipse (tx - 7.0f, cy - 5.5f, 14.0f, 14.0f);
    g.setColour (ink);
    g.fillEllipse (tx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
}
