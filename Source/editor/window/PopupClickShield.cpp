/*
 * Covers its parent while a popup is open and hides itself once that popup has closed and no click
 * on it is still going on. raise starts a timer, and both the timer and a mouse release on the
 * shield run the same check.
 */
#include "editor/window/PopupClickShield.h"

PopupClickShield::PopupClickShield()
{
    setVisible (false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setInterceptsMouseClicks (true, false);
}

void PopupClickShield::raise()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    setBounds (parent->getLocalBounds());
    setVisible (true);
    toFront (false);
    startTimer (kCheckIntervalMs);
}

void PopupClickShield::mouseUp (const juce::MouseEvent&) { lowerWhenDone(); }

void PopupClickShield::timerCallback() { lowerWhenDone(); }

void PopupClickShield::lowerWhenDone()
{
    // While a popup is open the whole window is blocked by it, the shield included.
    const bool popupOpen = isCurrentlyBlockedByAnotherModalComponent();
    // Staying up while the button is held keeps the drag and release of the closing click on the
    // shield too.
    if (popupOpen || isMouseButtonDown())
        return;
    stopTimer();
    setVisible (false);
}
