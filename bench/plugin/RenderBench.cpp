/*
 * Times the two export renderers on one busy drawing. The fixture builds a processor with 48 kHz
 * and blocks of 512, sets its loop parameter to the benchmark's argument, draws strokes and grid
 * cells into its document, and deletes its folder on destruction. Each iteration calls
 * renderMidiExport or renderWavExport with a namer that puts the file in that folder, and the
 * counters read the processor's lastExport afterwards.
 */
#include <benchmark/benchmark.h>

#include "plugin/export/MidiRender.h"
#include "plugin/PluginProcessor.h"
#include "plugin/export/WavRender.h"

#include <cmath>

namespace
{
void setParam (ZintarProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    // setValueNotifyingHost takes a value in 0..1, so the plain value (a loop choice of 3, say) is
    // first mapped through the parameter's own range.
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// A busy drawing: 48 wavy strokes across the whole loop in every colour and pen kind, some short
// dashes, and a scattering of grid cells.
void drawBusy (ZintarProcessor& p)
{
    std::vector<qz::Stroke> strokes;
    for (int k = 0; k < 48; ++k)
    {
        qz::Stroke s;
        s.colour = k % 9;
        s.tool = (k / 9) % 4;
        s.width = 0.006f + 0.0005f * (float) (k % 40);
        const float y0 = 0.05f + 0.9f * (float) k / 48.0f;
        const float x0 = (k % 3 == 0) ? 0.0f : 0.1f * (float) (k % 7);
        const float x1 = (k % 3 == 0) ? 1.0f : std::min (1.0f, x0 + 0.25f);
        // With steps of 0.004, a full-width stroke gets about 251 points and a 0.25-wide dash
        // about 63.
        for (float x = x0; x <= x1; x += 0.004f)
            s.points.push_back ({ x, y0 + 0.04f * std::sin (x * 40.0f + (float) k), 0.0f });
        strokes.push_back (std::move (s));
    }
    p.document.composition.setStrokes (std::move (strokes));

    std::map<int64_t, int8_t> cells;
    for (int c = 0; c < 16; ++c)
        for (int r = (c * 5) % 12; r < 12; r += 4)
            cells[qz::GridModel::keyFor (c, r)] = (int8_t) ((c + r) % 36);
    p.document.grid.setCells (std::move (cells));
}

struct RenderFixture
{
    juce::ScopedJuceInitialiser_GUI framework; // the processor's timer needs the message manager
    ZintarProcessor proc;
    // createTempFile only names an unused file; the constructor makes it a directory.
    juce::File folder = juce::File::createTempFile ("zintar-render-bench");

    RenderFixture (int loopChoice, double sampleRate, int blockSize)
    {
        folder.createDirectory();
        proc.setRateAndBufferSizeDetails (sampleRate, blockSize);
        setParam (proc, "loop", (float) loopChoice);
        drawBusy (proc);
    }
    ~RenderFixture() { folder.deleteRecursively(); }

    qz::ExportNamer namer()
    {
        // The lambda captures this, so the namer must not outlive the fixture.
        return [this] (const juce::String& ext) { return folder.getChildFile ("bench" + ext); };
    }
};

void MidiRenderBusyLoop (benchmark::State& state)
{
    RenderFixture f ((int) state.range (0), 48000.0, 512);
    for (auto _ : state)
    {
        const auto result = qz::renderMidiExport (f.proc, f.namer());
        benchmark::DoNotOptimize (result.file);
    }
    // Taken from the last iteration's export.
    state.counters["notes"] = f.proc.lastExport.midiNoteCount;
}
BENCHMARK (MidiRenderBusyLoop)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond);

void WavRenderBusyLoop (benchmark::State& state)
{
    RenderFixture f ((int) state.range (0), 48000.0, 512);
    setParam (f.proc, "space", 0.4f);
    setParam (f.proc, "chorus", 0.3f);
    setParam (f.proc, "decay", 0.3f);
    double audioSeconds = 0.0;
    for (auto _ : state)
    {
        const auto result = qz::renderWavExport (f.proc, f.namer());
        benchmark::DoNotOptimize (result.file);
        // kIsRate divides this sum by the elapsed time, giving seconds of audio per second of
        // rendering.
        audioSeconds += f.proc.lastExport.audioSeconds;
    }
    // Seconds of audio per second of rendering: how many times faster than real time.
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["audio_s"] = f.proc.lastExport.audioSeconds;
}
BENCHMARK (WavRenderBusyLoop)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
