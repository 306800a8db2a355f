#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Covers the window while one of its popups is open (a menu, a combo box's list, the effects
// panel), so that the click that closes the popup only closes it. Left alone, the framework closes
// the popup and passes that very click on to whatever lies under the pointer: a dot drawn on the
// board, a pen picked in the tray, a button pressed. The shield takes the whole click, drags and
// release included, and goes away by itself once no popup is open and no button is held on it.
// Message thread only.
class PopupClickShield : public juce::Component,
                         private juce::Timer
{
public:
    PopupClickShield();

    // Covers the parent, above its children so far, just before a popup opens (a popup that is a
    // child of the parent, added after, stays above it).
    void raise();
    bool isRaised() const noexcept { return isVisible(); }

    // How often a raised shield asks whether the popup is still open.
    static constexpr int kCheckIntervalMs = 20;

private:
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    // Goes away unless a popup is still open over the parent or a click on the shield goes on.
    void lowerWhenDone();

    JUCE_DECLARE_NON_COPYABLE (PopupClickShield)
};
