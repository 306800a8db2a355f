// Prints where the window puts its controls at a size, one line each, as "name x y width height"
// (pixels from the window's top left):
//
//   zintar_layout <width> <height> [play]
//
// For driving the window from outside (xdotool, the tests that run it in another program's host):
// a control's centre is x + width / 2, y + height / 2 from the window's own top left on screen.

#include "editor/window/EditorLayout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
void print (const char* name, juce::Rectangle<int> r)
{
    std::printf ("%s %d %d %d %d\n", name, r.getX(), r.getY(), r.getWidth(), r.getHeight());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: zintar_layout <width> <height> [play]\n");
        return 2;
    }
    const bool play = argc > 3 && std::strcmp (argv[3], "play") == 0;
    const auto l = qz::layoutEditor (std::atoi (argv[1]), std::atoi (argv[2]), play);
    print ("board", l.board);
    print ("draw", l.drawButton);
    print ("grid", l.gridButton);
    print ("tray", l.tray);
    print ("pen", l.penButton);
    print ("eraser", l.eraserButton);
    print ("select", l.selectButton);
    print ("undo", l.undoButton);
    print ("redo", l.redoButton);
    print ("clear", l.clearButton);
    print ("thickness", l.thicknessSlider);
    print ("midi", l.midiChip);
    print ("audio", l.audioChip);
    print ("play", l.playButton);
    print ("settings", l.settingsButton);
    static const char* const columns[] = { "key", "scale", "loop", "quant", "theme", "preset" };
    for (int i = 0; i < qz::EditorLayout::numColumns; ++i)
        print (columns[i], l.boxes[(size_t) i]);
    print ("save", l.saveButton);
    print ("fx", l.fxButton);
    print ("logo", l.logoArea);
    return 0;
}
