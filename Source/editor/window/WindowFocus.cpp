#include "editor/window/WindowFocus.h"

WindowFocus::WindowFocus (juce::Component& w, juce::Component& t) : window (w), target (t)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

WindowFocus::~WindowFocus() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

bool WindowFocus::mayTakeFocus() const
{
    return window.isShowing() && ! window.isCurrentlyBlockedByAnotherModalComponent();
}

void WindowFocus::takeFocus()
{
    if (mayTakeFocus() && ! target.hasKeyboardFocus (true))
        target.grabKeyboardFocus();
}

bool WindowFocus::poll()
{
    const bool showing = window.isShowing();
    const bool blocked = window.isCurrentlyBlockedByAnotherModalComponent();
    // Newly on screen, or a modal dialog over it has just closed (the stand-alone program's file
    // dialogs are windows of their own, and the platform may hand the focus to nobody after them).
    if (showing && (! wasShowing || (wasBlocked && ! blocked)))
        triesLeft = kTries;
    wasShowing = showing;
    wasBlocked = blocked;

    if (triesLeft <= 0)
        return false;
    --triesLeft;
    // Something in the window has it already (the user was quicker): leave it there.
    if (window.hasKeyboardFocus (true))
    {
        triesLeft = 0;
        return false;
    }
    takeFocus();
    return true;
}

namespace
{
// The text field of a dialog, if it has one.
juce::TextEditor* textFieldOf (juce::Component& dialog)
{
    for (auto* child : dialog.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && field->isShowing())
            return field;
    return nullptr;
}
} // namespace

void WindowFocus::keepWithDialog (juce::Component& focused)
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    if (modal == nullptr || modal == &focused || ! window.isParentOf (modal) || modal->isParentOf (&focused))
        return;
    if (auto* field = textFieldOf (*modal))
        field->grabKeyboardFocus();
}

void WindowFocus::globalFocusChanged (juce::Component* focused)
{
    // The framework reports focus changes asynchronously, so taking the focus here is safe.
    if (focused == nullptr)
        return;
    if (focused == &window || window.isParentOf (focused))
    {
        keepWithDialog (*focused);
        return;
    }
    auto* top = window.getTopLevelComponent();
    if (top != &window && (focused == top || top->isParentOf (focused)))
        takeFocus();
}
