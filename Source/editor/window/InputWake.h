#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Makes sure the user's input is handled when it comes, on X11. The framework reads its X
// connection only when data arrives on the socket: input that one of its own round trips to the
// server pulled in meanwhile waits in the client library's queue until something else arrives. On
// a busy machine, just after the window shows, a first key or click can wait for seconds that way.
// A connection of our own listens to the same keys, pointer moves and focus changes on the window,
// and for each batch sends the window a harmless message, so the framework's socket has data and
// its loop handles everything waiting; for a second after, it sends one now and then, for the click
// that follows a move (presses and releases go to the framework alone). Nothing is sent while
// nobody touches the window. Elsewhere, or without a display, it does nothing. Message thread only.
class InputWake
{
public:
    InputWake();
    ~InputWake();

    // Listens to the window of a peer (nullptr: to none). Cheap to call again with the same one.
    void follow (juce::ComponentPeer* peer);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (InputWake)
};
