#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the keyboard with the window, so that its shortcuts work without a click first: the window
// takes the focus when it first shows on screen, takes it back when a modal dialog or menu over it
// closes, and takes it back whenever the focus lands elsewhere in its own top-level window (the
// stand-alone program's title bar and its Options button). After its own dialogs and menus the
// window hands the focus back at once (`takeFocus`); the poll covers the rest, such as the
// stand-alone program's file dialogs. It never takes the focus while something modal is open (but
// keeps it inside the window's own dialog), nor from another top-level window while the window is
// left alone. Message thread only.
class WindowFocus : private juce::FocusChangeListener
{
public:
    // `window` is the instrument's window, `target` the child that should hold the focus.
    WindowFocus (juce::Component& window, juce::Component& target);
    ~WindowFocus() override;

    // The window's poll: for a short while after the window shows, and after a modal dialog over it
    // closes, tries to take the focus (the platform window may not accept it at once), until
    // something in the window has it. Returns true when it tried.
    bool poll();
    // Hands the focus to the target now, when nothing modal is open over the window.
    void takeFocus();

    // How many polls try to take the focus (about a second).
    static constexpr int kTries = 12;

private:
    // Whether the focus may be taken now: the window is on screen and nothing modal covers it.
    bool mayTakeFocus() const;
    void globalFocusChanged (juce::Component* focused) override;
    // While a dialog with a text field is open over the window, the keyboard is the field's. The
    // framework may hand it elsewhere in the window: when the platform's focus comes back to the
    // window (in a plug-in host under a window manager, after every click the manager gave to the
    // host's own window first), it returns to whatever had it last, also a part the dialog blocks.
    void keepWithDialog (juce::Component& focused);

    juce::Component& window;
    juce::Component& target;
    bool wasShowing = false;
    bool wasBlocked = false;
    int triesLeft = 0;

    JUCE_DECLARE_NON_COPYABLE (WindowFocus)
};
