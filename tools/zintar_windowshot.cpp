// Paints the instrument's window, with a small example drawing on the board, into a PNG file.
//
//   zintar_windowshot <output.png> [<width> <height> [<theme 0..3>]]
//
// The README's picture of the window is made with it (docs/window.png at the default size), so
// that the picture follows the window. No display is needed: the window is painted into an image
// and never shown.

#include "editor/window/ZintarEditor.h"
#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
void addLine (ZintarProcessor& proc, float y0, float y1, int colour, int penKind, float width)
{
    qz::Stroke s;
    s.colour = colour;
    s.tool = penKind;
    s.width = width;
    for (int i = 0; i <= 60; ++i)
    {
        const float t = (float) i / 60.0f;
        const float x = 0.06f + 0.5f * t;
        const float y = y0 + (y1 - y0) * t + 0.05f * std::sin (t * 6.2832f * 1.5f);
        s.points.push_back ({ x, y, (float) i * 16.0f });
    }
    proc.document.beginEdit();
    proc.document.composition.addStroke (s);
}

// A few strokes in different pens, a shape and some grid cells: enough to show what the board does.
void addExampleDrawing (ZintarProcessor& proc)
{
    addLine (proc, 0.30f, 0.22f, 1, 0, 0.012f);
    addLine (proc, 0.55f, 0.45f, 6, 2, 0.008f);
    addLine (proc, 0.78f, 0.70f, 4, 3, 0.020f);

    qz::SpiroParams spiro;
    spiro.centreX = 0.78f;
    spiro.centreY = 0.45f;
    spiro.fixedRadius = 0.30f;
    spiro.rollingRadius = 0.18f;
    spiro.penDistance = 0.28f;
    spiro.turns = 5;
    auto star = qz::makeSpirograph (spiro, 7, 0.010f, 1288.0f / 620.0f);
    star.tool = 0;
    proc.document.beginEdit();
    proc.document.composition.addStroke (star);

    proc.document.beginEdit();
    auto cells = proc.document.grid.cells;
    const int blocks[][3] = { { 1, 9, 2 }, { 2, 8, 2 }, { 3, 9, 3 }, { 5, 10, 5 }, { 6, 10, 5 } };
    for (auto& b : blocks)
        cells[((int64_t) b[0] << 32) | b[1]] = (int8_t) b[2];
    proc.document.grid.setCells (cells);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <output.png> [<width> <height> [<theme 0..3>]]\n", argv[0]);
        return 2;
    }
    const int width = argc > 3 ? juce::jlimit (1160, 4000, std::atoi (argv[2])) : 1320;
    const int height = argc > 3 ? juce::jlimit (640, 3000, std::atoi (argv[3])) : 862;
    const int theme = argc > 4 ? juce::jlimit (0, 3, std::atoi (argv[4])) : 0;

    juce::ScopedJuceInitialiser_GUI framework;
    int result = 0;
    {
        ZintarProcessor proc;
        auto* themeParam = proc.parameters.getParameter ("theme");
        themeParam->setValueNotifyingHost (themeParam->convertTo0to1 ((float) theme));
        proc.prepareToPlay (48000.0, 512);
        addExampleDrawing (proc);

        std::unique_ptr<ZintarEditor> editor (dynamic_cast<ZintarEditor*> (proc.createEditorIfNeeded()));
        editor->setSize (width, height);
        editor->poll();

        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
        proc.editorBeingDeleted (editor.get());
        editor.reset();

        const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::fprintf (stderr, "cannot write %s\n", out.getFullPathName().toRawUTF8());
            result = 1;
        }
    }
    return result;
}
