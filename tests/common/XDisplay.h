#pragma once

// Makes a bare X server (a virtual one, without a window manager) look like a desktop to the
// framework's windows, as a real desktop's surroundings do: Xlib set up for threads (a plug-in runs
// its own message thread), and the window manager's property names defined. The framework reads and
// writes these names on every window it makes, but outside a stand-alone program it does not catch
// the error that a name unknown to the server raises, and only a window manager would have created
// them. The connection stays open for the life of the process so the server keeps them. Does
// nothing without a display.
//
// wakeXConnections then makes data arrive on every framework X connection in the process (a host's
// and a plug-in's own), as a desktop's constant events would: the framework's X11 event loop reads
// its connection only when data arrives on it, and events that its own round trips pulled in wait
// in Xlib's queue until then. On a bare virtual display nothing else arrives, and a long session
// would keep every such event.

#include <cstdlib>
#include <dlfcn.h>

namespace zintar_tests
{
struct KeptXDisplay
{
    void* display = nullptr;
    unsigned long root = 0;
    unsigned long (*createWindow) (void*, unsigned long, int, int, unsigned, unsigned, unsigned, unsigned long,
                                   unsigned long) = nullptr;
    int (*destroyWindow) (void*, unsigned long) = nullptr;
    int (*flush) (void*) = nullptr;
};
inline KeptXDisplay keptXDisplay;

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
    static const char* const names[] = { "WM_CHANGE_STATE",
                                         "WM_DELETE_WINDOW",
                                         "WM_PROTOCOLS",
                                         "WM_STATE",
                                         "WM_TAKE_FOCUS",
                                         "_MOTIF_WM_HINTS",
                                         "_NET_FRAME_EXTENTS",
                                         "_NET_WM_ACTION_CLOSE",
                                         "_NET_WM_ACTION_FULLSCREEN",
                                         "_NET_WM_ACTION_MINIMIZE",
                                         "_NET_WM_ACTION_RESIZE",
                                         "_NET_WM_ALLOWED_ACTIONS",
                                         "_NET_WM_PING",
                                         "_NET_WM_STATE",
                                         "_NET_WM_STATE_ABOVE",
                                         "_NET_WM_STATE_FULLSCREEN",
                                         "_NET_WM_STATE_HIDDEN",
                                         "_NET_WM_STATE_SKIP_TASKBAR",
                                         "_NET_WM_WINDOW_TYPE",
                                         "_NET_WM_WINDOW_TYPE_COMBO",
                                         "_NET_WM_WINDOW_TYPE_NORMAL",
                                         "_NET_WORKAREA" };
    auto& kept = keptXDisplay;
    kept.display = openDisplay (nullptr);
    if (kept.display == nullptr)
        return;
    for (auto* name : names)
        internAtom (kept.display, name, 0);
    using RootOf = unsigned long (*) (void*);
    if (auto rootOf = reinterpret_cast<RootOf> (dlsym (x11, "XDefaultRootWindow")))
        kept.root = rootOf (kept.display);
    kept.createWindow = reinterpret_cast<decltype (kept.createWindow)> (dlsym (x11, "XCreateSimpleWindow"));
    kept.destroyWindow = reinterpret_cast<decltype (kept.destroyWindow)> (dlsym (x11, "XDestroyWindow"));
    kept.flush = reinterpret_cast<decltype (kept.flush)> (dlsym (x11, "XFlush"));
}

// Every framework connection watches the root window's children come and go: a window of the kept
// connection is made and destroyed there.
inline void wakeXConnections()
{
    const auto& kept = keptXDisplay;
    if (kept.display == nullptr || kept.root == 0 || kept.createWindow == nullptr || kept.destroyWindow == nullptr
        || kept.flush == nullptr)
        return;
    kept.destroyWindow (kept.display, kept.createWindow (kept.display, kept.root, 0, 0, 1, 1, 0, 0, 0));
    kept.flush (kept.display);
}
} // namespace zintar_tests
