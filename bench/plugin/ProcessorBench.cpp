#include <benchmark/benchmark.h>

#include "plugin/PluginProcessor.h"
#include "../../tests/plugin/ProcessorProbe.h"

#include <random>

namespace
{
struct Rig
{
    juce::ScopedJuceInitialiser_GUI framework;
    ZintarProcessor proc;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    explicit Rig (int blockSize, bool drawing = true)
    {
        proc.setRateAndBufferSizeDetails (48000.0, blockSize);
        proc.prepareToPlay (48000.0, blockSize);
        buffer.setSize (2, blockSize);
        for (auto id : { "tone", "decay", "space", "chorus" })
            proc.parameters.getParameter (id)->setValueNotifyingHost (1.0f);
        if (! drawing)
            return; // no drawing and the host's transport, which is stopped here: a silent instance
        proc.parameters.getParameter ("sync")->setValueNotifyingHost (1.0f); // free-running transport
        // A busy drawing: 512 long strokes over the whole board in every sound.
        std::vector<qz::Stroke> strokes;
        for (int i = 0; i < 512; ++i)
        {
            qz::Stroke s;
            s.uid = (uint32_t) i + 1;
            s.colour = i % 9;
            s.tool = (i / 9) % 4;
            for (int k = 0; k < 200; ++k)
                s.points.push_back ({ k / 199.0f, 0.02f + 0.96f * (float) ((i * 37 + k) % 512) / 512.0f, 0.0f });
            strokes.push_back (s);
        }
        proc.document.composition.setStrokes (strokes);
    }
};

// Times one block after another and reports the voices sounding and the block's share of a core.
void measureBlocks (benchmark::State& state, Rig& rig, int bs)
{
    for (auto _ : state)
    {
        rig.midi.clear();
        rig.proc.processBlock (rig.buffer, rig.midi);
        benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
    }
    const double blockSeconds = bs / 48000.0;
    state.counters["voices"] = ZintarProcessorProbe::synth (rig.proc).activeVoiceCount();
    state.counters["realtime_fraction"] = benchmark::Counter (
        blockSeconds * (double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every run times the same music: the drawing moves on with each block, so a run that fitted more
// blocks into its time would otherwise time different notes. The second argument 1 renders the
// voices one at a time instead of in lanes.
void BM_ProcessBlockBusy (benchmark::State& state)
{
    const int bs = (int) state.range (0);
    Rig rig (bs);
    if (state.range (1) == 1)
        ZintarProcessorProbe::synth (rig.proc).setLaneWidth (1);
    // Keep all 48 voices busy with live notes as well.
    for (int n = 0; n < 48; ++n)
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 30 + n, (juce::uint8) 100), 0);
    rig.proc.processBlock (rig.buffer, rig.midi);
    for (int i = 0; i < 200; ++i)
    {
        rig.midi.clear();
        rig.proc.processBlock (rig.buffer, rig.midi);
    }
    measureBlocks (state, rig, bs);
}
// Eight seconds of music in each run, with the voices in lanes and one at a time.
BENCHMARK (BM_ProcessBlockBusy)
    ->ArgNames ({ "block", "single" })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 1 })
    ->Iterations (6000)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessBlockBusy)
    ->ArgNames ({ "block", "single" })
    ->Args ({ 512, 0 })
    ->Args ({ 512, 1 })
    ->Iterations (750)
    ->Unit (benchmark::kMicrosecond);

// A stopped instance with nothing sounding: every effect is turned up, but its tail has died away.
void BM_ProcessBlockIdle (benchmark::State& state)
{
    const int bs = (int) state.range (0);
    Rig rig (bs, false);
    for (int i = 0; i < 200; ++i)
        rig.proc.processBlock (rig.buffer, rig.midi);
    measureBlocks (state, rig, bs);
}
BENCHMARK (BM_ProcessBlockIdle)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
} // namespace
