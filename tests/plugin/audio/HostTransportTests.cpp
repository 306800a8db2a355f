// The processor under hosts' transports: positions missing in some blocks, one instance rendering
// twice, and MIDI drawing during a render faster than real time.

#include <gtest/gtest.h>

#include "../ProcessorHarness.h"
#include "../ProcessorProbe.h"

#include <cmath>

namespace
{

std::vector<std::pair<int64_t, std::vector<uint8_t>>> midiOf (const ProcessorHarness& h)
{
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> r;
    for (const auto& m : h.midiOut)
        r.push_back ({ m.sample, { m.message.getRawData(), m.message.getRawData() + m.message.getRawDataSize() } });
    return r;
}

// Runs blocks until the one holding `sample`, and puts `message` there.
void runTo (ProcessorHarness& h, int64_t sample, const juce::MidiMessage& message)
{
    while (h.samplesDone + h.blockSize <= sample)
        h.block();
    h.block (-1, { { (int) (sample - h.samplesDone), message } });
}
} // namespace

TEST (HostTransport, BlocksWithoutAPositionCarryOnWithTheLastTransport)
{
    ProcessorHarness exact, sparse;
    for (auto* h : { &exact, &sparse })
        h->drawLine (0.05f, 0.6f, rowCentre (6), 2);
    for (int b = 0; b < 400; ++b)
    {
        sparse.head.hasPosition = b % 6 == 0; // as LV2 hosts do: a position only now and then
        exact.block();
        sparse.block();
        ASSERT_TRUE (sparse.proc.readout.transportPlaying.load()) << "block " << b;
    }
    EXPECT_FALSE (exact.notes (true).empty());
    EXPECT_EQ (midiOf (sparse), midiOf (exact));
    EXPECT_EQ (sparse.left, exact.left);
}

TEST (HostTransport, ResetAndPrepareRenderTheSameAudioAgain)
{
    ProcessorHarness h;
    h.head.playing = false;
    // A key played while the host stands: its tail rings until the stop silence, 1.5 s in.
    const auto render = [&h] (int how) {
        if (how == 1)
            h.proc.prepareToPlay (h.sampleRate, h.blockSize);
        else if (how == 2)
            h.proc.reset();
        h.left.clear();
        h.right.clear();
        h.block (-1, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
        h.runSeconds (0.2);
        h.block (-1, { { 0, juce::MidiMessage::noteOff (1, 60) } });
        h.runSeconds (1.8);
        return h.left;
    };
    const auto first = render (0);
    EXPECT_GT (h.peak (10752, 14000), 1e-4f) << "the released key's tail";
    EXPECT_EQ (render (1), first) << "after prepareToPlay";
    EXPECT_EQ (render (2), first) << "after reset";

    // The free-running clock starts from 0 again as well.
    ProcessorHarness f;
    f.setParam ("sync", 1.0f);
    f.drawLine (0.0f, 0.3f, rowCentre (4));
    f.runSeconds (1.0);
    const auto noteStarts = [&f] {
        std::vector<std::pair<int64_t, int>> starts;
        for (const auto& m : f.notes (true))
            starts.push_back ({ m.sample, m.message.getNoteNumber() });
        return starts;
    };
    const auto freeFirst = noteStarts();
    ASSERT_FALSE (freeFirst.empty());
    f.proc.prepareToPlay (f.sampleRate, f.blockSize);
    f.midiOut.clear();
    f.samplesDone = 0;
    f.runSeconds (1.0);
    EXPECT_EQ (noteStarts(), freeFirst);
}

TEST (HostTransport, MidiDrawingFollowsSongTimeInAFastRender)
{
    // 120 BPM over a two-bar loop (8 quarter notes, 4 s); the timer drains only once, after the
    // render, as when a host exports faster than real time.
    ProcessorHarness h;
    runTo (h, 24000, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100));  // quarter note 1
    runTo (h, 72000, juce::MidiMessage::noteOff (1, 69));                    // quarter note 3
    runTo (h, 144000, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100)); // quarter note 6
    runTo (h, 216000, juce::MidiMessage::noteOff (1, 72));                   // quarter note 9
    h.runSeconds (0.5);
    h.proc.drainMidiDrawing();

    const auto& strokes = h.proc.document.composition.strokes;
    ASSERT_EQ (strokes.size(), 3u);
    for (const auto& s : strokes)
        EXPECT_FALSE (s.muted);
    EXPECT_NEAR (strokes[0].points.front().x, 1.0 / 8.0, 1e-4);
    EXPECT_NEAR (strokes[0].points.back().x, 3.0 / 8.0, 1e-4);
    // Held over the loop end: to the right edge, then on from the left edge in the same row.
    EXPECT_NEAR (strokes[1].points.front().x, 6.0 / 8.0, 1e-4);
    EXPECT_FLOAT_EQ (strokes[1].points.back().x, 1.0f);
    EXPECT_FLOAT_EQ (strokes[2].points.front().x, 0.0f);
    EXPECT_NEAR (strokes[2].points.back().x, 1.0 / 8.0, 1e-4);
    EXPECT_EQ (strokes[2].points.front().y, strokes[1].points.back().y);
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (h.proc).empty());
}
