#include <benchmark/benchmark.h>

#include "../../../tests/editor/controls/ToolTrayProbe.h"

#include "editor/controls/IconButton.h"
#include "editor/controls/ToolTray.h"
#include "editor/look/ZintarLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Images, fonts and graphics contexts reach framework singletons that only its shutdown releases.
using Framework = juce::ScopedJuceInitialiser_GUI;

// The tray's constructor decodes its 36 pen pictures.
void BM_ToolTrayConstruction (benchmark::State& state)
{
    const Framework framework;
    for (auto _ : state)
    {
        ToolTray tray;
        benchmark::DoNotOptimize (ToolTrayProbe::penImages (tray)[3][8].getWidth());
    }
}
BENCHMARK (BM_ToolTrayConstruction)->Unit (benchmark::kMillisecond);

// One paint of the tray at the window's size for it, pictures scaled and clipped at the shelf.
void BM_ToolTrayPaint (benchmark::State& state)
{
    const Framework framework;
    ZintarLookAndFeel laf;
    ToolTray tray;
    tray.setLookAndFeel (&laf);
    tray.setSize (356, 124);
    tray.setSelected (4, false);
    juce::Image image (juce::Image::ARGB, 356, 124, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        tray.paintEntireComponent (g, false);
    }
    tray.setLookAndFeel (nullptr);
}
BENCHMARK (BM_ToolTrayPaint)->Unit (benchmark::kMicrosecond);

// One paint of an icon button with its caption (the pen button).
void BM_IconButtonPaint (benchmark::State& state)
{
    const Framework framework;
    ZintarLookAndFeel laf;
    IconButton button ("Pen", IconButton::pen, IconButton::iconAndCaption);
    button.setLookAndFeel (&laf);
    button.setSize (96, 40);
    juce::Image image (juce::Image::ARGB, 96, 40, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        button.paintButton (g, false, false);
    }
    button.setLookAndFeel (nullptr);
}
BENCHMARK (BM_IconButtonPaint)->Unit (benchmark::kMicrosecond);
} // namespace
