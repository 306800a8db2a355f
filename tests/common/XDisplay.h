#pragma once

// Makes a bare X server (a virtual one, without a window manager) look like a desktop to the
// framework's windows, as a real desktop's surroundings do: Xlib set up for threads (a plug-in runs
// its own message thread), and the window manager's property names defined. The framework reads and
// writes these names on every window it makes, but outside a stand-alone program it does not catch
// the error that a name unknown to the server raises, and only a window manager would have created
// them. The connection stays open for the life of the process so the server keeps them. Does
// nothing without a display.

#include <cstdlib>
#include <dlfcn.h>

namespace zintar_tests
{
inline void prepareXDisplay()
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
    if (void* display = openDisplay (nullptr))
        for (auto* name : names)
            internAtom (display, name, 0);
}
} // namespace zintar_tests
