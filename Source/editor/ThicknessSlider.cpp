#include "ThicknessSlider.h"

#include <cmath>

namespace
{
// The float difference (slightly below 0.032): the mapping and its inverse must use the same one.
constexpr float kSpan = ThicknessSlider::kMaxWidth - ThicknessSlider::kMinWidth;
constexpr float kInset = 8.0f;

float usableLength (float sliderWidth) noexcept { return juce::jmax (sliderWidth - 2.0f * kInset, 0.0f); }
} // namespace

ThicknessSlider::~ThicknessSlider() = default;

float ThicknessSlider::valueForPosition (float x, float sliderWidth) noexcept
{
    // A slider too narrow to have a usable length jumps from one end to the other.
    const float t = juce::jlimit (0.0f, 1.0f, (x - kInset) / juce::jmax (usableLength (sliderWidth), 1.0f));
    return kMinWidth + kSpan * (t * t);
}

float ThicknessSlider::thumbCentre (float width, float sliderWidth) noexcept
{
    const float t = juce::jlimit (0.0f, 1.0f, (width - kMinWidth) / kSpan);
    return kInset + usableLength (sliderWidth) * std::sqrt (t);
}

void ThicknessSlider::pressedAt (float x)
{
    value = valueForPosition (x, (float) getWidth());
    repaint();
    if (onValueChange)
        onValueChange (value);
}

void ThicknessSlider::doubleClicked()
{
    value = kDefaultWidth;
    repaint();
    if (onValueChange)
        onValueChange (value);
}

void ThicknessSlider::mouseDown (const juce::MouseEvent& e) { pressedAt (e.position.x); }
void ThicknessSlider::mouseDrag (const juce::MouseEvent& e) { pressedAt (e.position.x); }
void ThicknessSlider::mouseDoubleClick (const juce::MouseEvent&) { doubleClicked(); }
