/*
 * Drives a ZintarProcessor through ProcessorHarness blocks of live MIDI, then reads the synth's
 * voices and the processor's held-note bits through ZintarProcessorProbe. The table test sets
 * windowSettings.penColour before each message, so a note-off may arrive under a different pen
 * than its note-on. It expects each key to release what its note-on started. Other tests cover
 * released tails dying out, blocks with more note messages than the event list holds, and
 * zero-sample blocks.
 */
#include <gtest/gtest.h>

#include "../ProcessorHarness.h"
#include "../ProcessorProbe.h"

namespace
{
// Voices that sound and are not releasing: what a key that is still down would hold.
int heldVoices (const ZintarProcessor& p)
{
    // A releasing voice still sounds but is left out, so a key that is up while its tail still
    // rings counts as 0.
    int n = 0;
    for (const auto& v : ZintarProcessorProbe::synth (p).voices)
        if (v.active && ! v.isReleasing())
            ++n;
    return n;
}

bool noteHeld (const ZintarProcessor& p, int note)
{
    // heldNotes is indexed as words of 64 bits, with note n at bit n % 64 of word n / 64: note 60
    // is bit 60 of word 0, and note 100 is bit 36 of word 1.
    return ((ZintarProcessorProbe::heldNotes (p)[(size_t) (note / 64)].load() >> (note % 64)) & 1u) != 0;
}

// One MIDI message with the pen colour that is current when it arrives.
struct Step
{
    int input; // MIDI channel 1..16
    int note;
    bool down;
    int pen;
};

struct KeyCase
{
    const char* name;
    std::vector<Step> steps;
    int heldAfterAll; // voices still held right after the last step
};
} // namespace

TEST (LiveMidi, EveryKeyReleasesWhatItsNoteOnStarted)
{
    // Every case starts with a fresh harness and runs its steps in order, one block each. Only the
    // last case leaves a key down: channel 2's note-on under the same pen must outlive channel 1's
    // note-off.
    const std::vector<KeyCase> cases = {
        { "two controllers, same key, pen changed between them",
          { { 1, 60, true, 0 }, { 2, 60, true, 3 }, { 1, 60, false, 3 }, { 2, 60, false, 3 } },
          0 },
        { "released in the other order",
          { { 1, 60, true, 0 }, { 2, 60, true, 3 }, { 2, 60, false, 3 }, { 1, 60, false, 5 } },
          0 },
        { "one controller presses a key again after a pen change",
          { { 1, 60, true, 0 }, { 1, 60, true, 4 }, { 1, 60, false, 4 } },
          0 },
        { "sixteen channels hold one key",
          [] {
              std::vector<Step> s;
              for (int c = 1; c <= 16; ++c)
                  s.push_back ({ c, 64, true, (c - 1) % 9 });
              for (int c = 16; c >= 1; --c)
                  s.push_back ({ c, 64, false, 8 });
              return s;
          }(),
          0 },
        { "same pen, two controllers: the second key keeps sounding while it is down",
          { { 1, 60, true, 2 }, { 2, 60, true, 2 }, { 1, 60, false, 2 } },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.block();
        for (const auto& s : c.steps)
        {
            h.proc.windowSettings.penColour = s.pen;
            const auto m = s.down ? juce::MidiMessage::noteOn (s.input, s.note, (juce::uint8) 100)
                                  : juce::MidiMessage::noteOff (s.input, s.note);
            // Each message sits at sample 0 of its own 512-sample block, so the pen set just above
            // is the one current when it arrives.
            h.block (512, { { 0, m } });
        }
        EXPECT_EQ (heldVoices (h.proc), c.heldAfterAll);
        EXPECT_EQ (noteHeld (h.proc, c.steps.back().note), c.heldAfterAll > 0);
    }
}

TEST (LiveMidi, TwoControllersLeaveNothingSoundingAfterBothKeysAreUp)
{
    ProcessorHarness h; // transport playing: no stop silences the voices for us
    h.block();
    h.proc.windowSettings.penColour = 0;
    h.block (512, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    h.proc.windowSettings.penColour = 3;
    h.block (512, { { 0, juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) } });
    // Both note-offs share one block, channel 1's at sample 0 and channel 2's at sample 10.
    h.block (512, { { 0, juce::MidiMessage::noteOff (1, 60) }, { 10, juce::MidiMessage::noteOff (2, 60) } });
    const auto from = h.left.size();
    h.runSeconds (5.0);
    // 48000 * 4 samples is four seconds at 48000 samples a second, so only the last second of the
    // five run must stay below 1e-4.
    EXPECT_LT (h.peak (from + 48000 * 4), 1e-4f);
    EXPECT_EQ (ZintarProcessorProbe::synth (h.proc).activeVoiceCount(), 0);
}

TEST (LiveMidi, ABlockWithMoreNoteMessagesThanTheEventListHoldsLeavesNoKeyHeld)
{
    ProcessorHarness h;
    h.block();

    // 40 keys down, 472 releases of keys that were never pressed, then the 40 keys up: 552 messages.
    std::vector<std::pair<int, juce::MidiMessage>> in;
    for (int k = 0; k < 40; ++k)
        in.push_back ({ k, juce::MidiMessage::noteOn (1, 40 + k, (juce::uint8) 100) });
    for (int k = 0; k < 472; ++k)
        in.push_back ({ 100 + k % 300, juce::MidiMessage::noteOff (5, k % 30) });
    for (int k = 0; k < 40; ++k)
        in.push_back ({ 450 + k, juce::MidiMessage::noteOff (1, 40 + k) });
    // A key pressed once the list is full is neither played nor held.
    in.push_back ({ 500, juce::MidiMessage::noteOn (1, 100, (juce::uint8) 100) });
    h.block (512, in);

    EXPECT_EQ (heldVoices (h.proc), 0);
    EXPECT_EQ (ZintarProcessorProbe::heldNotes (h.proc)[0].load(), 0u);
    EXPECT_EQ (ZintarProcessorProbe::heldNotes (h.proc)[1].load(), 0u);

    const auto from = h.left.size();
    h.runSeconds (5.0);
    EXPECT_LT (h.peak (from + 48000 * 4), 1e-4f);

    // An all-notes-off past the end of a full list still releases everything.
    in.clear();
    for (int k = 0; k < 512; ++k)
        in.push_back ({ 0, juce::MidiMessage::noteOn (1 + k / 128, k % 128, (juce::uint8) 100) });
    in.push_back ({ 400, juce::MidiMessage::allNotesOff (1) });
    h.block (512, in);
    EXPECT_EQ (heldVoices (h.proc), 0);
}

TEST (LiveMidi, KeysInAnEmptyBlockStillGoDownAndUp)
{
    ProcessorHarness h;
    h.block();
    h.block (512, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    h.block (0, { { 0, juce::MidiMessage::noteOff (1, 60) } }); // a host flushing parameters
    EXPECT_EQ (heldVoices (h.proc), 0);
    EXPECT_FALSE (noteHeld (h.proc, 60));

    // A note-on in a zero-sample block must still start a voice and set its held bit.
    h.block (0, { { 0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) } });
    EXPECT_EQ (heldVoices (h.proc), 1);
    EXPECT_TRUE (noteHeld (h.proc, 62));
    h.block (512, { { 0, juce::MidiMessage::noteOff (1, 62) } });
    EXPECT_EQ (heldVoices (h.proc), 0);
}
