#include "../common/FrameworkTestMain.h"
#include "HostDisplay.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
// The connection prepareXDisplay keeps open, and the Xlib calls the host's windows are woken with.
void* keptDisplay = nullptr;
using SendEvent = int (*) (void*, unsigned long, int, long, void*);
using Flush = int (*) (void*);
SendEvent sendEvent = nullptr;
Flush flush = nullptr;

// Makes a bare X server (a virtual one, without a window manager) look like a desktop to the
// plug-ins' windows, as a real host's surroundings do: Xlib set up for threads (the plug-in runs
// its own message thread), and the window manager's property names defined. The framework reads
// and writes these names on every window it makes, but outside a stand-alone program it does not
// catch the error that a name unknown to the server raises, and only a window manager would have
// created them. The connection stays open for the life of the process so the server keeps them.
void prepareXDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (x11 == nullptr)
        return;
    using InitThreads = int (*)();
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto initThreads = reinterpret_cast<InitThreads> (dlsym (x11, "XInitThreads"));
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
    if (initThreads == nullptr || openDisplay == nullptr || internAtom == nullptr)
        return;
    initThreads();
    static const char* const names[] = {
        "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE", "WM_TAKE_FOCUS", "_MOTIF_WM_HINTS",
        "_NET_FRAME_EXTENTS", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
        "_NET_WM_ACTION_RESIZE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_ABOVE",
        "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WORKAREA"
    };
    keptDisplay = openDisplay (nullptr);
    if (keptDisplay != nullptr)
        for (auto* name : names)
            internAtom (keptDisplay, name, 0);
    sendEvent = reinterpret_cast<SendEvent> (dlsym (x11, "XSendEvent"));
    flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
}
} // namespace

namespace zintar_tests
{
void wakeXWindow (unsigned long window)
{
    if (keptDisplay == nullptr || sendEvent == nullptr || flush == nullptr || window == 0)
        return;
    // An XClientMessageEvent (type 33) of no protocol, which the framework ignores.
    struct
    {
        int type = 33;
        unsigned long serial = 0;
        int sendEvent = 1;
        void* display = nullptr;
        unsigned long window = 0;
        unsigned long messageType = 0;
        int format = 32;
        long data[5] {};
        long pad[24] {};
    } event;
    event.display = keptDisplay;
    event.window = window;
    sendEvent (keptDisplay, window, 0, 0, &event);
    flush (keptDisplay);
}
} // namespace zintar_tests

// The plug-in format code posts to and checks the message thread: this thread is it.
int main (int argc, char** argv)
{
    prepareXDisplay();
    return zintar_tests::runFrameworkTests (argc, argv);
}
