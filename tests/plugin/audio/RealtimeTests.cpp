/*
 * Runs ZintarProcessor's processBlock under realtime conditions: heap allocations counted inside
 * AllocationCounter::Scope, block cost at an extreme host tempo, and finite, non-subnormal output
 * over several rates and block sizes. It also covers repeated preparation with odd block sizes and
 * parameter changes from a second thread. drawBusy first gives each harness a dense drawing, so
 * the blocks have notes to play. The allocation tests skip when ZINTAR_COUNTS_ALLOCATIONS is off.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "../ProcessorHarness.h"
#include "../ProcessorProbe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace
{
// A busy drawing: many lines in every colour and pen kind, plus a full column of grid cells.
void drawBusy (ProcessorHarness& h)
{
    for (int i = 0; i < 60; ++i)
    {
        const float x0 = (float) (i % 10) / 10.0f;
        // x0 steps through 0, 0.1 .. 0.9, and each line ends 0.35 later, clipped at 1. Heights
        // rise from 0.05 to 0.935, with colour i % 9 and kind (i / 9) % 4.
        h.drawLine (x0, std::min (1.0f, x0 + 0.35f), 0.05f + 0.015f * (float) i, i % 9, (i / 9) % 4);
    }
    for (int r = 0; r < 12; ++r)
        h.proc.document.grid.paint (r, r, r % 9, r % 4);
}

void allEffectsOn (ProcessorHarness& h)
{
    for (auto id : { "tone", "decay", "space", "chorus" })
        h.setParam (id, 1.0f);
}

// 1.17549435e-38f is the smallest normal float, so any non-zero value below it in size is
// subnormal.
bool isSubnormal (float v) { return v != 0.0f && std::abs (v) < 1.17549435e-38f; }
} // namespace

TEST (ProcessorRealtime, ProcessBlockAllocatesNothing)
{
    if (! ZINTAR_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    ProcessorHarness h (48000.0, 512);
    h.keepAudio = false;
    drawBusy (h);
    allEffectsOn (h);
    h.block(); // the first block may warm up

    std::mt19937 rng (7);
    const long before = AllocationCounter::count.load();
    for (int b = 0; b < 300; ++b)
    {
        h.midi.clear();
        for (int k = 0; k < 4; ++k)
        {
            const int note = 36 + (int) (rng() % 48);
            // Note-on and note-off get independent random offsets, so a note-off may come before
            // its note-on within the block.
            h.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), (int) (rng() % 512));
            h.midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (rng() % 512));
        }
        // avoidReallocating is true and the size never changes, so the buffer keeps its storage;
        // the call also runs before the counting scope opens.
        h.buffer.setSize (2, 512, false, false, true);
        AllocationCounter::Scope counting;
        h.proc.processBlock (h.buffer, h.midi);
    }
    EXPECT_EQ (AllocationCounter::count.load() - before, 0);
    {
        AllocationCounter::Scope counting; // the counter itself sees allocations
        auto probe = std::make_unique<int> (1);
        // Exactly one allocation proves the counter was live, so the zero above does not come from
        // counting being off.
        EXPECT_EQ (AllocationCounter::count.load() - before, 1);
    }
    EXPECT_GT (ZintarProcessorProbe::synth (h.proc).activeVoiceCount(), 0);
}

// A host that never reserves its MIDI buffer (the Standalone's player keeps one that it only clears)
// and a drawing that sends notes out all the time: the output must not grow the host's storage here.
TEST (ProcessorRealtime, AnUnreservedHostMidiBufferIsNeverGrownOnTheAudioThread)
{
    if (! ZINTAR_COUNTS_ALLOCATIONS)
        GTEST_SKIP() << "allocation counting is off under sanitizers";
    ProcessorHarness h (48000.0, 512);
    h.keepAudio = false;
    drawBusy (h);
    h.setParam ("quant", 4.0f); // the finest grid: the most notes out
    h.head.bpm = 600.0;         // and a fast tempo
    h.block();

    juce::MidiBuffer hostMidi; // never reserved
    std::mt19937 rng (11);
    long allocations = 0;
    int messagesOut = 0, liveNotes = 0;
    for (int b = 0; b < 300; ++b)
    {
        hostMidi.clear();
        // The bound rng() % 6 is drawn afresh on each check, so a block gets between 0 and 5
        // notes.
        for (int k = 0; k < (int) (rng() % 6); ++k, ++liveNotes)
            hostMidi.addEvent (juce::MidiMessage::noteOn (1, 40 + (int) (rng() % 40), (juce::uint8) 80),
                               (int) (rng() % 512));
        h.buffer.setSize (2, 512, false, false, true);
        const long before = AllocationCounter::count.load();
        {
            AllocationCounter::Scope counting;
            // hostMidi carries the notes in; after the call, messagesOut reads from it what the
            // processor sends out.
            h.proc.processBlock (h.buffer, hostMidi);
        }
        allocations += AllocationCounter::count.load() - before;
        messagesOut += hostMidi.getNumEvents();
        // Advances the head by one block in quarter notes: 512 / 48000 s is 0.0107 s, and at 600
        // bpm (10 beats a second) that gives 0.107.
        h.head.ppq += 512.0 / 48000.0 * h.head.bpm / 60.0;
    }
    RecordProperty ("allocations", (int) allocations);
    RecordProperty ("messagesOut", messagesOut);
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (messagesOut, 300);
    EXPECT_GT (liveNotes, 0);
}

// The scan's work per block grows with the tempo: a host's absurd tempo must not make a block cost
// many times what a normal one does.
TEST (ProcessorRealtime, AnAbsurdTempoCostsAboutWhatANormalOneCosts)
{
    struct Run
    {
        double bpm;
        std::unique_ptr<ProcessorHarness> harness;
        std::vector<double> blockMs;
    };
    std::vector<Run> runs;
    for (double bpm : { 120.0, 1.0e6 })
    {
        Run r { bpm, std::make_unique<ProcessorHarness> (48000.0, 512), {} };
        r.harness->keepAudio = false;
        drawBusy (*r.harness);
        r.harness->head.bpm = bpm;
        runs.push_back (std::move (r));
    }
    // Interleaved, so that whatever else the machine does falls on every tempo alike.
    for (int b = 0; b < 60; ++b)
        for (auto& r : runs)
        {
            const auto start = std::chrono::steady_clock::now();
            r.harness->block();
            r.blockMs.push_back (
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            // Keeps head.ppq below 1e6 between blocks, however far the 1e6 bpm run has moved it.
            r.harness->head.ppq = std::fmod (r.harness->head.ppq, 1.0e6);
        }
    const auto median = [] (std::vector<double> v) {
        // nth_element puts the middle value in place, which for 60 timings is index 30. v is a
        // copy, so blockMs keeps its order.
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    // A floor of 1e-3 ms keeps the ratio finite when the normal block is too quick to time.
    const double normal = std::max (median (runs[0].blockMs), 1.0e-3);
    for (size_t i = 1; i < runs.size(); ++i)
    {
        const double ratio = median (runs[i].blockMs) / normal;
        RecordProperty ("ratio_" + std::to_string ((long long) runs[i].bpm), std::to_string (ratio));
        std::printf ("[ tempo ] %.0f bpm costs %.2f x what 120 bpm costs per block\n", runs[i].bpm, ratio);
        EXPECT_LT (ratio, 25.0) << runs[i].bpm << " bpm";
        EXPECT_EQ (runs[i].harness->proc.readout.currentBpm.load(), 999.0);
    }
}

TEST (ProcessorRealtime, RatesAndBlockSizesGiveFiniteNormalOutput)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (int bs : { 1, 64, 512, 1024, 4096 })
        {
            ProcessorHarness h (sr, bs);
            h.keepAudio = false;
            drawBusy (h);
            allEffectsOn (h);
            std::mt19937 rng ((unsigned) (sr + bs));
            // Runs half a second of blocks, never fewer than 8. At 48000 Hz with 4096-sample
            // blocks, 24000 / 4096 gives 5, so 8 run; at 44100 Hz with 1-sample blocks, 22050 run.
            const int blocks = std::max (8, (int) (sr * 0.5) / bs);
            for (int b = 0; b < blocks; ++b)
            {
                std::vector<std::pair<int, juce::MidiMessage>> in;
                // About one block in four gets a note-on at a random sample, with note 30..99 and
                // velocity 1..127.
                if (rng() % 4 == 0)
                    in.push_back (
                        { (int) (rng() % (unsigned) bs),
                          juce::MidiMessage::noteOn (1, 30 + (int) (rng() % 70), (juce::uint8) (1 + rng() % 127)) });
                if (rng() % 5 == 0)
                    in.push_back (
                        { (int) (rng() % (unsigned) bs), juce::MidiMessage::noteOff (1, 30 + (int) (rng() % 70)) });
                h.block (bs, in);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < bs; ++i)
                    {
                        const float v = h.buffer.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (v)) << sr << " Hz, block " << bs;
                        ASSERT_FALSE (isSubnormal (v)) << sr << " Hz, block " << bs;
                    }
            }
        }
}

TEST (ProcessorRealtime, PrepareTwiceAndOddBlocks)
{
    ProcessorHarness h (48000.0, 512);
    drawBusy (h);
    h.runSeconds (0.2);
    h.proc.prepareToPlay (96000.0, 128);
    h.proc.prepareToPlay (96000.0, 128);
    h.sampleRate = 96000.0;
    h.proc.setRateAndBufferSizeDetails (96000.0, 128);
    h.block (0);
    h.block (128);
    h.block (3000); // larger than announced
    for (float v : h.left)
        ASSERT_TRUE (std::isfinite (v));
    h.proc.prepareToPlay (0.0, 0); // a broken host: falls back to sane values
    h.block (16);
    for (float v : h.left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (ProcessorRealtime, ParametersFromAnotherThreadWhileBlocksRun)
{
    ProcessorHarness h (48000.0, 256);
    h.keepAudio = false;
    drawBusy (h);
    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread automation ([&] {
        std::mt19937 rng (3);
        auto& params = h.proc.getParameters();
        while (! stop.load())
        {
            auto* p = params[(int) (rng() % (unsigned) params.size())];
            p->setValueNotifyingHost ((float) (rng() % 1000) / 999.0f);
            ++changes;
        }
    });
    // Blocks start only once the automation thread has made its first change.
    while (changes.load() == 0)
        std::this_thread::yield();
    const int changesBefore = changes.load();
    // Every block, whatever the parameters did meanwhile, gives finite audio and well-formed MIDI.
    // At least 400 blocks, and on until the automation (which a busy machine may hold back) has made
    // a few dozen changes while they ran.
    constexpr int kMinBlocks = 400, kMaxBlocks = 40000, kMinChanges = 50;
    // Runs at least 400 blocks. Past that, it goes on until 50 changes have come in during the
    // loop, giving up at 40000.
    for (int b = 0; b < kMinBlocks || (changes.load() - changesBefore < kMinChanges && b < kMaxBlocks); ++b)
    {
        h.midiOut.clear();
        h.block();
        for (int c = 0; c < h.buffer.getNumChannels(); ++c)
            for (int i = 0; i < h.buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (h.buffer.getSample (c, i))) << "block " << b;
        for (const auto& m : h.midiOut)
        {
            const auto& msg = m.message;
            ASSERT_TRUE (msg.isNoteOnOrOff() || msg.isController()) << "block " << b;
            // Event times count from the start of the run. After the block, samplesDone is its
            // end, so each event must lie in [samplesDone - blockSize, samplesDone).
            ASSERT_GE (m.sample, h.samplesDone - h.blockSize) << "block " << b;
            ASSERT_LT (m.sample, h.samplesDone) << "block " << b;
        }
    }
    const int changesDuring = changes.load() - changesBefore;
    // The thread is stopped and joined before the check, and before h, which it uses, goes out of
    // scope.
    stop = true;
    automation.join();
    EXPECT_GE (changesDuring, kMinChanges) << "the automation ran alongside the blocks";
}
