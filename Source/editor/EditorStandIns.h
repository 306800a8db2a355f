#pragma once

// TEMPORARY: minimal placeholders for the window's children that are not in the tree yet (the
// board, the pen tray, the icon buttons, the thickness slider and the drag chips). Each offers only
// the members the window uses, under the same names, so the real classes replace them one for one.
// Delete this file once every placeholder is gone.

#include "editor/ThemeRenderer.h"
#include "editor/ZintarLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZintarProcessor;

namespace standin
{
inline juce::Colour inkOf (const juce::Component& c, juce::Colour fallback)
{
    if (auto* l = dynamic_cast<ZintarLookAndFeel*> (&c.getLookAndFeel()))
        return l->text;
    return fallback;
}

// Placeholder for the board (Canvas).
class Canvas : public juce::Component
{
public:
    explicit Canvas (ZintarProcessor&)
    {
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        setWantsKeyboardFocus (true);
    }
    void paint (juce::Graphics& g) override
    {
        if (auto* l = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel()))
            g.fillAll (l->controlFill);
    }
    void clearSelection() { repaint(); }
    qz::ThemeRenderer renderer;
};

// Placeholder for the pen tray (ToolTray).
class ToolTray : public juce::Component
{
public:
    ToolTray() { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
    void setSelected (int slot, bool) { selectedSlot = juce::jlimit (0, 8, slot); repaint(); }
    std::function<void (int)> onSelect;
    std::function<void (int)> onToolsetStep;
    int toolset = 0;
    int selectedSlot = 0;
    bool chalkboard = false;
    bool drawActive = true;
};

// Placeholder for the icon buttons (IconButton).
class IconButton : public juce::Button
{
public:
    IconButton (const juce::String& name, int k, int l) : juce::Button (name), kind (k), layout (l) {}
    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        if (auto* l = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel()))
            l->drawBox (g, ZintarLookAndFeel::boxArea (getWidth(), getHeight()), getToggleState(), down, over);
    }
    const int kind;
    const int layout;
};

// Placeholder for the thickness slider (ThicknessSlider).
class ThicknessSlider : public juce::Component, public juce::SettableTooltipClient
{
public:
    std::function<void (float)> onValueChange;
    std::function<juce::Colour()> inkColour;
    float value = 0.012f;
};

// Placeholder for the drag chips (MidiChip).
class MidiChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Kind
    {
        midi = 0,
        audio = 1
    };
    explicit MidiChip (Kind k) : kind (k) {}
    void paint (juce::Graphics& g) override
    {
        if (auto* l = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel()))
            l->drawBox (g, ZintarLookAndFeel::boxArea (getWidth(), getHeight()), false, false, false);
    }
    void reset() { built = false; repaint(); }
    std::function<juce::File()> buildFile;
    std::function<int()> badgeValue;
    std::function<bool()> hasContent;
    const Kind kind;
    bool built = false;
};
} // namespace standin
