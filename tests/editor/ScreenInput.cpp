#include "ScreenInput.h"

#if ZINTAR_SCREEN_INPUT
    #include <X11/Xlib.h>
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
    static ::Display* d = []() -> ::Display* {
        if (std::getenv ("DISPLAY") == nullptr)
            return nullptr;
        auto* opened = XOpenDisplay (nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        if (opened != nullptr && ! XTestQueryExtension (opened, &event, &error, &major, &minor))
        {
            XCloseDisplay (opened);
            return nullptr;
        }
        return opened;
    }();
    return d;
}

unsigned int keycodeOf (const char* name) { return XKeysymToKeycode (display(), XStringToKeysym (name)); }

void holdModifiers (std::initializer_list<const char*> modifiers, bool down)
{
    for (auto* m : modifiers)
        XTestFakeKeyEvent (display(), keycodeOf (m), down ? True : False, CurrentTime);
}

void flush() { XSync (display(), False); }
} // namespace

bool available() { return display() != nullptr; }

juce::Rectangle<int> bounds()
{
    auto* d = display();
    return { 0, 0, DisplayWidth (d, DefaultScreen (d)), DisplayHeight (d, DefaultScreen (d)) };
}

void moveTo (juce::Point<int> p)
{
    XTestFakeMotionEvent (display(), -1, p.x, p.y, CurrentTime);
    flush();
}

void click (juce::Point<int> p, int button, std::initializer_list<const char*> modifiers)
{
    moveTo (p);
    holdModifiers (modifiers, true);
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
        const char name[2] = { upper ? (char) (*c - 'A' + 'a') : *c, 0 };
        if (*c == ' ')
            key ("space");
        else if (upper)
            key (name, { "Shift_L" });
        else
            key (name);
    }
}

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
juce::Rectangle<int> bounds() { return {}; }
void moveTo (juce::Point<int>) {}
void click (juce::Point<int>, int, std::initializer_list<const char*>) {}
void key (const char*, std::initializer_list<const char*>) {}
void type (const char*) {}
juce::Image grab (juce::Rectangle<int> area)
{
    return juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
}
#endif

juce::Colour pixel (juce::Point<int> p) { return grab ({ p.x, p.y, 1, 1 }).getPixelAt (0, 0); }
} // namespace zintar_tests::screen
