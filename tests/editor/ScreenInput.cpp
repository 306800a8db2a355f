#include "ScreenInput.h"

#if ZINTAR_SCREEN_INPUT
    #include <X11/Xlib.h>
    #include <X11/Xatom.h>
    #include <X11/Xutil.h>
    #include <X11/extensions/XTest.h>
#endif

#include <cstdlib>
#include <vector>

namespace zintar_tests::screen
{
#if ZINTAR_SCREEN_INPUT
namespace
{
// A connection of the test's own, apart from the framework's.
::Display* display()
{
    // The lambda runs once, on first use, and its result is kept for the whole process, including
    // nullptr, so a missing display is never looked for again.
    static ::Display* d = []() -> ::Display* {
        if (std::getenv ("DISPLAY") == nullptr)
            return nullptr;
        // A null name makes Xlib use the DISPLAY variable checked just above.
        auto* opened = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        // A server without XTest is closed and treated as no display, since every faked event
        // below needs that extension; a failed open skips this and returns nullptr below.
        if (opened != nullptr && ! XTestQueryExtension (opened, &event, &error, &major, &minor))
        {
            XCloseDisplay (opened);
            return nullptr;
        }
        return opened;
    }();
    return d;
}

// Both arguments are X keysym names, such as "g", "space" or "Shift_L", turned into the keycode
// that the server's current keyboard map gives for them.
unsigned int keycodeOf (const char* name) { return XKeysymToKeycode (display(), XStringToKeysym (name)); }

// Presses or releases each named modifier in list order; click and key call it with true before
// their own event and with false after it, so the server sees the modifiers held throughout.
void holdModifiers (std::initializer_list<const char*> modifiers, bool down)
{
    for (auto* m : modifiers)
        XTestFakeKeyEvent (display(), keycodeOf (m), down ? True : False, CurrentTime);
}

// With False, queued events are kept; XSync returns only once the server has processed every
// request sent so far.
void flush() { XSync (display(), False); }

// Climbs the window tree until it reaches the window whose parent is the root: with a window
// manager that is the frame around w, without one it is w itself. If XQueryTree fails, the last
// window reached is returned.
unsigned long rootChildOf (::Window w)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    while (XQueryTree (display(), w, &root, &parent, &children, &count) != 0)
    {
        // XQueryTree allocates the child list on every call, so it is freed at once; only the
        // parent is used.
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
    return w;
}
} // namespace

bool available() { return display() != nullptr; }

// The default screen's full size at the origin, in pixels; call it only when available() is true,
// since the macros read from the connection.
juce::Rectangle<int> bounds()
{
    auto* d = display();
    return { 0, 0, DisplayWidth (d, DefaultScreen (d)), DisplayHeight (d, DefaultScreen (d)) };
}

void moveTo (juce::Point<int> p)
{
    // Screen -1 tells XTest to use the screen the pointer is on; the coordinates are absolute root
    // coordinates.
    XTestFakeMotionEvent (display(), -1, p.x, p.y, CurrentTime);
    flush();
}

void click (juce::Point<int> p, int button, std::initializer_list<const char*> modifiers)
{
    moveTo (p);
    holdModifiers (modifiers, true);
    // A press and its release back to back make one click; for buttons 4 and 5 this is one step of
    // the wheel.
    XTestFakeButtonEvent (display(), (unsigned int) button, True, CurrentTime);
    XTestFakeButtonEvent (display(), (unsigned int) button, False, CurrentTime);
    holdModifiers (modifiers, false);
    flush();
}

void key (const char* name, std::initializer_list<const char*> modifiers)
{
    holdModifiers (modifiers, true);
    const auto code = keycodeOf (name);
    XTestFakeKeyEvent (display(), code, True, CurrentTime);
    XTestFakeKeyEvent (display(), code, False, CurrentTime);
    holdModifiers (modifiers, false);
    flush();
}

void type (const char* text)
{
    for (const char* c = text; *c != 0; ++c)
    {
        const bool upper = *c >= 'A' && *c <= 'Z';
        // Letter keysyms are named by their lowercase letter, so a capital is sent as that key
        // with Shift_L held; for example "Song" becomes Shift+s, o, n, g. Other characters, such
        // as digits, are used as their own one-character keysym name.
        const char name[2] = { upper ? (char) (*c - 'A' + 'a') : *c, 0 };
        if (*c == ' ')
            key ("space");
        else if (upper)
            key (name, { "Shift_L" });
        else
            key (name);
    }
}

// A window manager that follows the EWMH convention sets _NET_SUPPORTING_WM_CHECK on the root
// window. With only_if_exists set to True, the atom comes back as 0 when no client has ever
// interned it, so nothing else needs to be asked.
bool windowManagerRuns()
{
    auto* d = display();
    const Atom check = XInternAtom (d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit item of type WINDOW; the manager counts as running only if the read
    // succeeds and exactly one item comes back.
    const bool found = XGetWindowProperty (d, DefaultRootWindow (d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                           &count, &after, &data)
                           == Success
                       && count == 1;
    if (data != nullptr)
        XFree (data);
    return found;
}

bool ForeignWindow::open (juce::Point<int> size, const char* title)
{
    auto* d = display();
    id = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, (unsigned int) size.x, (unsigned int) size.y, 0, 0,
                              0x404040);
    XStoreName (d, id, title);
    XSelectInput (d, id, StructureNotifyMask);
    XMapWindow (d, id);
    flush();
    // Mapped, and with a window manager framed (its frame, not the window, is the root's child)
    // and placed where it stays.
    juce::Point<int> last { -100000, -100000 };
    int still = 0;
    // Samples every 20 ms, up to 200 times (about four seconds), and stops after five samples in a
    // row that are viewable, framed and at an unchanged origin; any other sample resets the count,
    // and running out of samples returns false.
    for (int i = 0; i < 200 && still < 5; ++i)
    {
        XWindowAttributes a {};
        XGetWindowAttributes (d, id, &a);
        // Without a window manager there is no frame to wait for; with one, the window counts as
        // framed once something else, its frame, sits between it and the root.
        const bool framed = ! windowManagerRuns() || rootChildOf (id) != id;
        const auto now = origin();
        still = (a.map_state == IsViewable && framed && now == last) ? still + 1 : 0;
        last = now;
        juce::Thread::sleep (20);
    }
    return still >= 5;
}

// Resetting id to 0 makes a second close do nothing.
void ForeignWindow::close()
{
    if (id != 0)
    {
        XDestroyWindow (display(), id);
        flush();
        id = 0;
    }
}

juce::Point<int> ForeignWindow::origin() const
{
    auto* d = display();
    int x = 0, y = 0;
    ::Window child = 0;
    // Maps the window's own top-left corner to root coordinates, so a window manager's frame
    // around it is not counted in the origin.
    XTranslateCoordinates (d, id, DefaultRootWindow (d), 0, 0, &x, &y, &child);
    return { x, y };
}

// Reads from the root window, so whatever is on top at that spot is what comes back. If the server
// returns no image, out is returned as it was created, with no pixels copied into it.
juce::Image grab (juce::Rectangle<int> area)
{
    auto* d = display();
    juce::Image out (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    XImage* shot = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                              (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return out;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // A true-colour screen: the pixel value is 0xRRGGBB.
            const auto v = XGetPixel (shot, x, y);
            out.setPixelAt (x, y,
                            juce::Colour ((juce::uint8) ((v >> 16) & 0xFF), (juce::uint8) ((v >> 8) & 0xFF),
                                          (juce::uint8) (v & 0xFF)));
        }
    XDestroyImage (shot);
    return out;
}
#else
bool available() { return false; }
bool windowManagerRuns() { return false; }
bool ForeignWindow::open (juce::Point<int>, const char*) { return false; }
void ForeignWindow::close() {}
juce::Point<int> ForeignWindow::origin() const { return {}; }
juce::Rectangle<int> bounds() { return {}; }
void moveTo (juce::Point<int>) {}
void click (juce::Point<int>, int, std::initializer_list<const char*>) {}
void key (const char*, std::initializer_list<const char*>) {}
void type (const char*) {}
// A cleared image of the asked size, so callers still get the dimensions they expect.
juce::Image grab (juce::Rectangle<int> area)
{
    return juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
}
#endif

// One pixel is a 1×1 grab, read back at its own (0, 0).
juce::Colour pixel (juce::Point<int> p) { return grab ({ p.x, p.y, 1, 1 }).getPixelAt (0, 0); }
} // namespace zintar_tests::screen
