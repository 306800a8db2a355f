#include "editor/window/InputWake.h"

#if JUCE_LINUX || JUCE_BSD

    #include <X11/Xlib.h>
    #include <dlfcn.h>

// The client library is loaded at run time, as the framework loads it: a machine without it (or
// without a display) runs the window without the wake.
struct InputWake::Connection : private juce::Timer
{
    // A click (its press and release go to the framework alone) mostly follows the pointer's moving
    // within a moment: for that moment after any input the window is woken now and then too.
    static constexpr int kFollowUpMs = 40;
    static constexpr int kFollowUps = 25;

    void* library = nullptr;
    Display* display = nullptr;
    Window window = 0;
    Atom wakeType = 0;
    int fd = -1;

    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XConnectionNumber) connectionNumber = nullptr;
    decltype (&XInternAtom) internAtom = nullptr;
    decltype (&XSelectInput) selectInput = nullptr;
    decltype (&XPending) pending = nullptr;
    decltype (&XNextEvent) nextEvent = nullptr;
    decltype (&XSendEvent) sendEvent = nullptr;
    decltype (&XFlush) flush = nullptr;

    // What a second client may hear of the input: the keys, the pointer moving in (a click starts
    // with it) and the focus. Presses and releases of buttons go to the framework alone.
    static constexpr long kInput =
        KeyPressMask | KeyReleaseMask | EnterWindowMask | PointerMotionMask | FocusChangeMask;

    template <typename Function> bool load (Function& f, const char* name)
    {
        f = reinterpret_cast<Function> (dlsym (library, name));
        return f != nullptr;
    }

    bool open()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        const bool loaded = load (openDisplay, "XOpenDisplay") && load (closeDisplay, "XCloseDisplay")
                            && load (connectionNumber, "XConnectionNumber") && load (internAtom, "XInternAtom")
                            && load (selectInput, "XSelectInput") && load (pending, "XPending")
                            && load (nextEvent, "XNextEvent") && load (sendEvent, "XSendEvent")
                            && load (flush, "XFlush");
        if (! loaded || (display = openDisplay (nullptr)) == nullptr)
            return false;
        wakeType = internAtom (display, "_PELIVORN_ZINTAR_WAKE", False);
        fd = connectionNumber (display);
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { drain(); });
        return true;
    }

    ~Connection() override
    {
        stopTimer();
        if (display != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            closeDisplay (display);
        }
        if (library != nullptr)
            dlclose (library);
    }

    void listenTo (Window w)
    {
        if (w == window)
            return;
        // The old window may be gone already: it is left as it is (a window's listeners go with it).
        stopTimer();
        window = w;
        if (window != 0)
            selectInput (display, window, kInput);
        flush (display);
    }

    void drain()
    {
        bool input = false;
        while (pending (display) > 0)
        {
            XEvent event;
            nextEvent (display, &event);
            input = input || (window != 0 && event.xany.window == window);
        }
        if (! input)
            return;
        wake();
        followUpsLeft = kFollowUps;
        startTimer (kFollowUpMs);
    }

    void timerCallback() override
    {
        if (--followUpsLeft <= 0)
            stopTimer();
        wake();
    }

    int followUpsLeft = 0;

    // Sent to the window's maker, the framework, which ignores a message of a type it does not know.
    void wake()
    {
        if (window == 0)
            return;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = wakeType;
        event.xclient.format = 32;
        sendEvent (display, window, False, NoEventMask, &event);
        flush (display);
    }
};

InputWake::InputWake()
{
    auto opened = std::make_unique<Connection>();
    if (opened->open())
        connection = std::move (opened);
}

InputWake::~InputWake() = default;

void InputWake::follow (juce::ComponentPeer* peer)
{
    if (connection != nullptr)
        connection->listenTo (peer != nullptr ? (Window) peer->getNativeHandle() : 0);
}

#else

struct InputWake::Connection
{};

InputWake::InputWake() = default;
InputWake::~InputWake() = default;
void InputWake::follow (juce::ComponentPeer*) {}

#endif
