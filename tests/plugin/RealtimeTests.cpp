/*
 * Stress tests for processBlock under real-time conditions: no heap allocation per block, finite
 * and non-subnormal output over several rates and block sizes, re-preparing with odd block
 * lengths, and parameters changed from another thread while blocks run. The helpers load the
 * processor first with many strokes, grid cells and every effect at full so the paths under test
 * carry work.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "ProcessorHarness.h"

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
        // Colours cycle 0..8 and pen kinds 0..3; e.g. i = 59 gives x0 = 0.9, x1 = min(1, 1.25) =
        // 1, y = 0.05 + 0.885 = 0.935, colour 5, pen kind (6 % 4) = 2.
        h.drawLine (x0, std::min (1.0f, x0 + 0.35f), 0.05f + 0.015f * (float) i, i % 9, (i / 9) % 4);
    }
    for (int r = 0; r < 12; ++r)
        h.proc.grid->paint (r, r, r % 9, r % 4);
}

void allEffectsOn (ProcessorHarness& h)
{
    for (auto id : { "tone", "decay", "space", "chorus" })
        h.setParam (id, 1.0f);
}

// Non-zero values smaller in magnitude than the smallest normal float.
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
    // Kept outside any counting scope so one-off allocations on the first run are not charged to
    // the loop.
    h.block(); // the first block may warm up

    std::mt19937 rng (7);
    const long before = AllocationCounter::count.load();
    for (int b = 0; b < 300; ++b)
    {
        h.midi.clear();
        // Four note on/off pairs per block at random offsets, so an off may come before its on
        // within the block.
        for (int k = 0; k < 4; ++k)
        {
            const int note = 36 + (int) (rng() % 48);
            h.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), (int) (rng() % 512));
            h.midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (rng() % 512));
        }
        // Resized before the scope opens, so only processBlock itself is counted.
        h.buffer.setSize (2, 512, false, false, true);
        AllocationCounter::Scope counting;
        h.proc.processBlock (h.buffer, h.midi);
    }
    EXPECT_EQ (AllocationCounter::count.load() - before, 0);
    {
        // Proves the counter works: one make_unique raises the count by exactly 1, so the zero
        // above means something.
        AllocationCounter::Scope counting; // the counter itself sees allocations
        auto probe = std::make_unique<int> (1);
        EXPECT_EQ (AllocationCounter::count.load() - before, 1);
    }
    // Voices still sounding show the blocks did real synthesis work.
    EXPECT_GT (h.proc.synth.activeVoiceCount(), 0);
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
            // At least 8 blocks, otherwise half a second: 48000 Hz with 512 gives 46 blocks, 44100
            // Hz with 4096 gives 5, raised to 8.
            const int blocks = std::max (8, (int) (sr * 0.5) / bs);
            for (int b = 0; b < blocks; ++b)
            {
                std::vector<std::pair<int, juce::MidiMessage>> in;
                // About a quarter of blocks get a note-on and a fifth a note-off, often for a
                // pitch that is not held.
                if (rng() % 4 == 0)
                    in.push_back ({ (int) (rng() % (unsigned) bs), juce::MidiMessage::noteOn (1, 30 + (int) (rng() % 70), (juce::uint8) (1 + rng() % 127)) });
                if (rng() % 5 == 0)
                    in.push_back ({ (int) (rng() % (unsigned) bs), juce::MidiMessage::noteOff (1, 30 + (int) (rng() % 70)) });
                h.block (bs, in);
                // Reads the block buffer directly because keepAudio is off.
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
    // The harness rate must follow, or the play head's ppq would advance at the old rate.
    h.sampleRate = 96000.0;
    h.proc.setRateAndBufferSizeDetails (96000.0, 128);
    // A zero-length block, then one matching the new size, then one far larger than the 128
    // announced.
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
    std::thread automation ([&] {
        std::mt19937 rng (3);
        auto& params = h.proc.getParameters();
        while (! stop.load())
        {
            // A random parameter gets a random normalized value in 1000 steps from 0 to 1.
            auto* p = params[(int) (rng() % (unsigned) params.size())];
            p->setValueNotifyingHost ((float) (rng() % 1000) / 999.0f);
        }
    });
    for (int b = 0; b < 400; ++b)
        h.block();
    stop = true;
    automation.join();
    // The test passes when the run finishes and the thread joins.
    SUCCEED();
}
