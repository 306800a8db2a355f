#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps the keyboard with the window, so that its shortcuts work without a click first: the window
// takes the focus when it first shows on screen, takes it back when a modal dialog or menu over it
// closes, and takes it back whenever the focus lands elsewhere in its own top-level window (the
// stand-alone program's title bar and its Options button). After its own dialogs and menus the
// window hands the focus back at once (`takeFocus`); the poll covers the rest, such as the
// stand-alone program's file dialogs. It never takes the focus while something modal is open (but
// keeps it inside the window's own dialog), nor from another top-level window while the window is
// left alone.
//
// Keys can come before the focus: when the platform hands its focus to the top-level window the
// window lives in (at the start, after a click elsewhere), the framework gives it to that top-level
// window, and keys already waiting, on a busy machine seconds of them, are handled before the focus
// can move on. A key that reaches the top-level window while nothing in the window has the focus
// therefore goes to the window as if it had it. Message thread only.
class WindowFocus : private juce::FocusChangeListener,
                    private juce::ComponentListener,
                    private juce::KeyListener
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
    // Follows the window into the top-level window it is shown in, to hear the keys that reach it.
    void componentParentHierarchyChanged (juce::Component&) override;
    void listenToTopLevel();
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    // While a dialog with a text field is open over the window, the keyboard is the field's. The
    // framework may hand it elsewhere in the window: when the platform's focus comes back to the
    // window (in a plug-in host under a window manager, after every click the manager gave to the
    // host's own window first), it returns to whatever had it last, also a part the dialog blocks.
    void keepWithDialog (juce::Component& focused);

    juce::Component& window;
    juce::Component& target;
    juce::Component::SafePointer<juce::Component> topLevel;
    bool wasShowing = false;
    bool wasBlocked = false;
    int triesLeft = 0;

    JUCE_DECLARE_NON_COPYABLE (WindowFocus)
};
