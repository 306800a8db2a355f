#pragma once

// A user's hands and eyes on a real X display (the tests run it under a virtual one): the pointer,
// the buttons, the wheel and the keyboard go through the X server's test extension, so events reach
// the window exactly as a user's do, and pixels are read back from the screen itself. Everything is
// flushed to the server at once; the caller pumps the message loop until the window has answered.

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

namespace zintar_tests::screen
{
// Whether a display with the test extension is there (false without DISPLAY: the tests skip).
bool available();

// The size of the whole screen.
juce::Rectangle<int> bounds();

void moveTo (juce::Point<int> position);
// Presses and releases a button (1 left, 3 right, 4 and 5 the wheel up and down) at a position,
// holding the named modifier keys ("Shift_L", "Control_L") meanwhile.
void click (juce::Point<int> position, int button = 1, std::initializer_list<const char*> modifiers = {});
// Presses and releases a key by its X name ("g", "space", "Return", "Escape", "3"), holding the
// named modifier keys meanwhile.
void key (const char* keyName, std::initializer_list<const char*> modifiers = {});
// Types letters (capitals with Shift), digits and spaces.
void type (const char* text);

// A top-level window of another program (a plug-in host's, say), for the instrument's window to
// live in as a child, as hosts embed it. `open` maps it at the given size and waits until a window
// manager, when one runs, has framed and placed it; `origin` is where its inside is on the screen.
struct ForeignWindow
{
    unsigned long id = 0;

    bool open (juce::Point<int> size, const char* title);
    void close();
    juce::Point<int> origin() const;
};

// Whether a window manager runs on the display (it answers for the root window).
bool windowManagerRuns();

// The colour of one pixel on the screen, and a rectangle of them.
juce::Colour pixel (juce::Point<int> position);
juce::Image grab (juce::Rectangle<int> area);
} // namespace zintar_tests::screen
