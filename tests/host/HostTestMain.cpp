#include "../common/FrameworkTestMain.h"
#include "HostDisplay.h"

#include <cstdlib>
#include <dlfcn.h>

namespace
{
// The connection prepareXDisplay keeps open, and the Xlib calls that wake the framework's connections.
void* keptDisplay = nullptr;
using CreateWindow = unsigned long (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long);
using WindowCall = int (*) (void*, unsigned long);
using DisplayCall = int (*) (void*);
CreateWindow createWindow = nullptr;
WindowCall destroyWindow = nullptr;
DisplayCall flush = nullptr;
unsigned long rootWindow = 0;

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
    createWindow = reinterpret_cast<CreateWindow> (dlsym (x11, "XCreateSimpleWindow"));
    destroyWindow = reinterpret_cast<WindowCall> (dlsym (x11, "XDestroyWindow"));
    flush = reinterpret_cast<DisplayCall> (dlsym (x11, "XFlush"));
    using RootOf = unsigned long (*) (void*);
    if (auto rootOf = reinterpret_cast<RootOf> (dlsym (x11, "XDefaultRootWindow")); rootOf != nullptr && keptDisplay != nullptr)
        rootWindow = rootOf (keptDisplay);
}
} // namespace

namespace zintar_tests
{
void wakeXConnections()
{
    if (keptDisplay == nullptr || createWindow == nullptr || destroyWindow == nullptr || flush == nullptr || rootWindow == 0)
        return;
    // Every framework connection watches the root window's children come and go.
    const auto window = createWindow (keptDisplay, rootWindow, 0, 0, 1, 1, 0, 0, 0);
    destroyWindow (keptDisplay, window);
    flush (keptDisplay);
}
} // namespace zintar_tests

// The plug-in format code posts to and checks the message thread: this thread is it.
int main (int argc, char** argv)
{
    prepareXDisplay();
    return zintar_tests::runFrameworkTests (argc, argv);
}
