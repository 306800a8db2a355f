/*
 * End-to-end tests of the block driver through the harness: a drawn line producing sound and MIDI
 * on its colour's channel at loop-correct times, the all-notes-off cut after prepare, live MIDI
 * playing the pen sound without pass-through, the MIDI-out switch, stop fades, mono folding,
 * free-running sync, oversize blocks, sound off, missing or invalid host tempo and stand-alone
 * free running.
 */
#include <gtest/gtest.h>

#include "../ProcessorHarness.h"
#include "AudioBlockDriverProbe.h"
#include "../ProcessorProbe.h"

TEST (ProcessorDriver, DrawnLineSoundsAndSendsMidiOnItsColourChannel)
{
    ProcessorHarness h (48000.0, 512);
    h.drawLine (0.25f, 0.5f, rowCentre (5), 3, 0); // colour 3 -> MIDI channel 4
    h.runSeconds (4.2);                            // the 2-bar loop at 120 BPM lasts 4 s

    auto ons = h.notes (true);
    auto offs = h.notes (false);
    ASSERT_FALSE (ons.empty());
    ASSERT_FALSE (offs.empty());
    EXPECT_EQ (ons[0].message.getChannel(), 4);
    EXPECT_EQ (offs[0].message.getChannel(), 4);
    // Key A is pitch class 9, and the tonic adds 0 to it.
    EXPECT_EQ (ons[0].message.getNoteNumber() % 12, (9 + 0) % 12) << "row 5 is the tonic an octave up";
    // x = 0.25 of an 8-quarter loop at 120 BPM is 1 s in.
    EXPECT_NEAR ((double) ons[0].sample, 48000.0, 48000 * 0.03);
    EXPECT_GT (offs[0].sample, ons[0].sample);
    // The line ends at x = 0.5 of the 4 s loop, 2 s or 96000 samples in; the wider tolerance
    // allows for release timing.
    EXPECT_NEAR ((double) offs[0].sample, 96000.0, 48000 * 0.15);
    EXPECT_EQ (ons[0].message.getNoteNumber(), offs[0].message.getNoteNumber());

    // 40000 samples is about 0.83 s, before the 1 s start.
    EXPECT_LT (h.peak (0, 40000), 1e-6f) << "silent before the line";
    EXPECT_GT (h.peak (48000, 90000), 0.01f) << "sounds while the line plays";
}

TEST (ProcessorDriver, FirstBlockAfterPrepareCutsEngineChannels)
{
    ProcessorHarness h;
    // Nothing is drawn, so every MIDI message from the first block after prepare must be CC 123.
    h.block();
    int cc123 = 0;
    for (auto& m : h.midiOut)
        if (m.message.isControllerOfType (123))
            ++cc123;
    EXPECT_GT (cc123, 0);
    for (auto& m : h.midiOut)
        EXPECT_TRUE (m.message.isControllerOfType (123)) << m.message.getDescription();
}

TEST (ProcessorDriver, LiveMidiPlaysThePenSoundAndIsNotPassedThrough)
{
    ProcessorHarness h;
    h.block();
    // Drops the first block's CC 123 so only output caused by the live note is checked.
    h.midiOut.clear();
    // Pen colour 2 is expected to play on voice channel 3, one above the colour index.
    h.proc.windowSettings.penColour = 2;
    h.block (512, { { 100, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    EXPECT_TRUE (h.midiOut.empty());
    // The second block starts at sample 512 in the collected audio; the note sits 100 samples into
    // it.
    EXPECT_GT (h.peak (512 + 100), 0.001f);
    EXPECT_LT (h.peak (512, 512 + 100), 1e-6f) << "sample-accurate start";
    int active = 0;
    for (auto& v : ZintarProcessorProbe::synth (h.proc).voices)
        if (v.active)
        {
            ++active;
            EXPECT_EQ (v.channel, 3);
            EXPECT_EQ (v.note, 60);
        }
    EXPECT_EQ (active, 1);
    // Bit 60 of the first held-notes word marks note 60 as held.
    EXPECT_TRUE ((ZintarProcessorProbe::heldNotes (h.proc)[0].load() >> 60) & 1u);

    h.block (512, { { 0, juce::MidiMessage::noteOff (1, 60) } });
    EXPECT_FALSE ((ZintarProcessorProbe::heldNotes (h.proc)[0].load() >> 60) & 1u);
    // The on and the off are both queued for MIDI drawing.
    EXPECT_EQ (ZintarProcessorProbe::midiDrawFifo (h.proc).getNumReady(), 2);
}

TEST (ProcessorDriver, MidiOutSwitchSendsAllNotesOffOnce)
{
    ProcessorHarness h;
    h.block();
    h.midiOut.clear();
    h.setParam ("midiOut", 0.0f);
    // Two blocks after the switch show CC 123 is sent once, one per channel 1 to 9, with nothing
    // in the second block.
    h.block();
    h.block();
    std::vector<int> channels;
    for (auto& m : h.midiOut)
    {
        ASSERT_TRUE (m.message.isControllerOfType (123));
        channels.push_back (m.message.getChannel());
    }
    EXPECT_EQ (channels, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST (ProcessorDriver, TransportStopFadesOutAndLaterKills)
{
    ProcessorHarness h;
    h.drawLine (0.0f, 0.9f, rowCentre (8));
    h.runSeconds (0.5);
    // Peak over the last 512-sample block only.
    EXPECT_GT (h.peak (h.left.size() - 512), 0.001f);
    h.head.playing = false;
    h.runSeconds (0.3);
    EXPECT_LT (h.peak (h.left.size() - 512), 1e-4f) << "60 ms fade";
    // Two keys pressed while the host stands stopped.
    h.block (512, { { 0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) },
                    { 0, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) } });
    EXPECT_EQ (ZintarProcessorProbe::synth (h.proc).activeVoiceCount(), 2);
    h.block (512, { { 0, juce::MidiMessage::noteOff (1, 67) } });
    h.runSeconds (1.5);
    // The stop silence ends everything but a key still held: the released key's tail is gone, the
    // held key plays on while the host stands.
    ASSERT_EQ (ZintarProcessorProbe::synth (h.proc).activeVoiceCount(), 1) << "stop silence spares only the held key";
    EXPECT_GT (h.peak (h.left.size() - 512), 0.001f);
    h.runSeconds (1.0);
    EXPECT_EQ (ZintarProcessorProbe::synth (h.proc).activeVoiceCount(), 1);
    // Releasing the last held key lets the stop silence end it too.
    h.block (512, { { 0, juce::MidiMessage::noteOff (1, 64) } });
    h.block();
    EXPECT_EQ (ZintarProcessorProbe::synth (h.proc).activeVoiceCount(), 0) << "once released, the key is silenced too";
}

TEST (ProcessorDriver, MonoBusFoldsBothSides)
{
    // With one channel the harness copies channel 0 into both left and right.
    ProcessorHarness h (48000.0, 256, 1);
    ASSERT_EQ (h.proc.getTotalNumOutputChannels(), 1);
    h.block (256, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    h.block (256);
    EXPECT_GT (h.peak(), 0.001f);
}

TEST (ProcessorDriver, FreeSyncRunsWithoutHostTransport)
{
    ProcessorHarness h;
    h.head.playing = false;
    // Sync set to 1 runs the loop on its own clock even though the host transport is stopped.
    h.setParam ("sync", 1.0f);
    h.drawLine (0.0f, 0.2f, rowCentre (4));
    h.runSeconds (0.5);
    EXPECT_TRUE (h.proc.readout.transportPlaying.load());
    EXPECT_FALSE (h.notes (true).empty());
    EXPECT_GT (h.proc.readout.playheadPhase.load(), 0.0f);

    // Turning play off stops the free clock and resets the playhead phase to 0.
    h.setParam ("play", 0.0f);
    h.block();
    EXPECT_FALSE (h.proc.readout.transportPlaying.load());
    EXPECT_EQ (h.proc.readout.playheadPhase.load(), 0.0f);
}

TEST (ProcessorDriver, BlocksLongerThanAnnouncedArePlayedInPieces)
{
    ProcessorHarness h (48000.0, 64);
    h.drawLine (0.0f, 0.3f, rowCentre (6));
    // Each block is 64 times the announced 64 samples.
    for (int i = 0; i < 20; ++i)
        h.block (4096);
    EXPECT_FALSE (h.notes (true).empty());
    for (float v : h.left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (ProcessorDriver, SoundOffSilencesButMidiContinues)
{
    ProcessorHarness h;
    h.setParam ("sound", 0.0f);
    h.drawLine (0.0f, 0.3f, rowCentre (6));
    h.runSeconds (0.5);
    EXPECT_EQ (h.peak(), 0.0f);
    EXPECT_FALSE (h.notes (true).empty());
}

TEST (ProcessorDriver, NoHostTransportMeansStoppedAt120)
{
    ProcessorHarness h;
    // With no position the processor reports stopped and 120 BPM; a NaN tempo below falls back to
    // 120 as well.
    h.head.hasPosition = false;
    h.block();
    EXPECT_FALSE (h.proc.readout.transportPlaying.load());
    EXPECT_EQ (h.proc.readout.currentBpm.load(), 120.0);
    h.head.hasPosition = true;
    h.head.bpm = std::nan ("");
    h.block();
    EXPECT_EQ (h.proc.readout.currentBpm.load(), 120.0);
}

TEST (ProcessorDriver, StandaloneAlwaysRunsFree)
{
    // Set before construction and undone right after, so later processors are created with the
    // default type.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    ProcessorHarness h;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (h.proc.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    h.head.playing = false; // "sync" stays Host: the stand-alone program ignores it
    h.runSeconds (0.25);
    EXPECT_TRUE (h.proc.readout.transportPlaying.load());
    // 0.25 s at 120 BPM is half a quarter note; runSeconds rounds up to 24 blocks, about 0.51
    // quarters, so 0.4 leaves margin.
    EXPECT_GT (qz::AudioBlockDriverProbe { ZintarProcessorProbe::driver (h.proc) }.freePpq(), 0.4);
}
