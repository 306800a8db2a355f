/*
 * Times opening the editor window, one full paint of it and runs of idle polls, each against one
 * processor prepared at 48 kHz with 512-sample blocks. WindowBench holds the GUI framework and
 * that processor; open hands out the editor owned by a unique_ptr, and close must run before it is
 * dropped so the processor hears of the deletion. The idle-poll run listens to every parameter and
 * every combo box the probe finds, and reports the parameter writes, notifications and layout
 * passes that happened during the polls.
 */
#include <benchmark/benchmark.h>

#include "../../../tests/editor/window/EditorProbe.h"

#include <memory>

namespace
{
struct WindowBench
{
    // Declared before proc, so the framework is set up before the processor and torn down after
    // it.
    juce::ScopedJuceInitialiser_GUI framework;
    ZintarProcessor proc;

    WindowBench() { proc.prepareToPlay (48000.0, 512); }

    std::unique_ptr<ZintarEditor> open()
    {
        // The cast gives null when the processor's editor is not a ZintarEditor.
        return std::unique_ptr<ZintarEditor> (dynamic_cast<ZintarEditor*> (proc.createEditorIfNeeded()));
    }
    void close (std::unique_ptr<ZintarEditor>& e)
    {
        // The processor is told before the editor is deleted, so it lets go of its pointer to it.
        proc.editorBeingDeleted (e.get());
        e.reset();
    }
};

// Opening the window: every child, the logo's decode, the first layout and theme.
void BM_WindowConstruction (benchmark::State& state)
{
    WindowBench b;
    for (auto _ : state)
    {
        auto e = b.open();
        benchmark::DoNotOptimize (e.get());
        b.close (e);
    }
}
BENCHMARK (BM_WindowConstruction)->Unit (benchmark::kMillisecond);

// One full paint of the window and its children at the default size, logo cache warm.
void BM_WindowPaint (benchmark::State& state)
{
    WindowBench b;
    auto e = b.open();
    // One poll first, so the window shows the processor's state before anything is timed.
    e->poll();
    juce::Image image (juce::Image::ARGB, 1320, 862, true);
    {
        // An untimed paint warms the logo cache.
        juce::Graphics g (image);
        e->paintEntireComponent (g, false);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        e->paintEntireComponent (g, false);
        // Keeps the paint's pixel writes from being treated as unused.
        benchmark::ClobberMemory();
    }
    b.close (e);
}
BENCHMARK (BM_WindowPaint)->Unit (benchmark::kMillisecond);

// Counts what a poll might write.
struct Writes : juce::AudioProcessorParameter::Listener,
                juce::ComboBox::Listener
{
    void parameterValueChanged (int, float) override { ++parameters; }
    void parameterGestureChanged (int, bool) override { ++parameters; }
    void comboBoxChanged (juce::ComboBox*) override { ++notifications; }
    int parameters = 0, notifications = 0;
};

// 1000 polls of a window whose processor does not change.
void BM_IdlePolls (benchmark::State& state)
{
    WindowBench b;
    auto e = b.open();
    e->poll();
    Writes writes;
    for (auto* p : b.proc.getParameters())
        p->addListener (&writes);
    EditorProbe ui { *e };
    for (auto* box : ui.boxes())
        box->addListener (&writes);
    // Taken before the loop, so the relayouts counter holds only passes caused by the timed polls.
    const int layouts = ui.layoutPasses();
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            e->poll();
    state.counters["parameterWrites"] = writes.parameters;
    state.counters["notifications"] = writes.notifications;
    state.counters["relayouts"] = ui.layoutPasses() - layouts;
    // Listeners come off before the editor closes, so no box or parameter keeps a pointer to
    // writes.
    for (auto* p : b.proc.getParameters())
        p->removeListener (&writes);
    for (auto* box : ui.boxes())
        box->removeListener (&writes);
    b.close (e);
}
BENCHMARK (BM_IdlePolls)->Unit (benchmark::kMicrosecond);
} // namespace
