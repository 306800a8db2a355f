#pragma once

#include "engine/model/Pens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The pen-width control: a wedge, thin on the left and thick on the right, with a round thumb in the
// ink the next stroke will have. Widths are fractions of the board's height. Message thread only.
class ThicknessSlider : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    ThicknessSlider() = default;
    ~ThicknessSlider() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The width a press at x sets on a slider `sliderWidth` wide. The square law keeps the thin end
    // fine-grained: the default width sits halfway along.
    static float valueForPosition (float x, float sliderWidth) noexcept;
    // Where the thumb's centre stands for a width (out-of-range widths stand at the ends).
    static float thumbCentre (float width, float sliderWidth) noexcept;

    // The mouse handlers' bodies, with plain arguments.
    void pressedAt (float x);
    void doubleClicked();

    // Shows a width set elsewhere (a key, a loaded state), limited to the pens' range; no callback.
    void show (float width);

    // Repaints when the ink has changed since the thumb was last painted (another pen colour or
    // kind): the window calls it whenever those may have changed. True when it repainted.
    bool followInk();

    std::function<void (float)> onValueChange;
    std::function<juce::Colour()> inkColour;
    float value = qz::kDefaultPenWidth;

private:
    juce::Colour currentInk() const;
    juce::Colour paintedInk;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThicknessSlider)
};
