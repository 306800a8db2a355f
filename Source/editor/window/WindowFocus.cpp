#include "editor/window/WindowFocus.h"

WindowFocus::WindowFocus (juce::Component& w, juce::Component& t) : window (w), target (t)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    window.addComponentListener (this);
}

WindowFocus::~WindowFocus()
{
    if (topLevel != nullptr)
        topLevel->removeKeyListener (this);
    window.removeComponentListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void WindowFocus::componentParentHierarchyChanged (juce::Component&) { listenToTopLevel(); }

void WindowFocus::listenToTopLevel()
{
    auto* top = window.getTopLevelComponent();
    if (top == topLevel.getComponent())
        return;
    if (topLevel != nullptr)
        topLevel->removeKeyListener (this);
    // Keys for the window itself reach it without help.
    topLevel = top != &window ? top : nullptr;
    if (topLevel != nullptr)
        topLevel->addKeyListener (this);
}

bool WindowFocus::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A key from inside the window has been the window's already, and left unused.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == &window || window.isParentOf (focused) || ! mayTakeFocus())
        return false;
    takeFocus();
    // As if it had come to the target: through it and up to the window.
    for (auto* c = &target; c != nullptr; c = c->getParentComponent())
    {
        if (c->keyPressed (key))
            return true;
        if (c == &window)
            break;
    }
    return false;
}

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
