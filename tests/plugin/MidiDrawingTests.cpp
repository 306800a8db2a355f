/*
 * Tests how held MIDI keys draw strokes. The fixture stands in for the audio thread: it sets
 * held-note bits, pushes events into the MIDI-draw ring, and pins the playhead so that each drain
 * sees a known phase. Each test then calls drainMidiDrawing, which turns ring events and held keys
 * into pens and strokes. It then reads back the strokes, the pens and the published playback
 * index. A held key's stroke stays muted and out of the index until its key is released or the
 * loop wraps, and a saved state stores it playing. The tests follow that rule through undo, erase,
 * save and reopen.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "ProcessorHarness.h"
#include "ProcessorProbe.h"

#include <cmath>
#include <thread>

namespace
{
// Feeds the MIDI-draw ring and the held-note set as the audio thread does, and steers the playhead.
struct MidiDrawing : ::testing::Test
{
    ZintarProcessor proc;

    // Every test starts a quarter of the way through the loop with the transport running.
    void SetUp() override { setPhase (0.25f); }

    // The estimate then stays exactly at the published phase (the block "ends in the future"); the
    // song time moves on to the next time the loop is at that phase.
    void setPhase (float phase, bool playing = true)
    {
        proc.readout.playheadPhase = phase;
        proc.readout.transportPlaying = playing;
        proc.readout.lastBlockTimeMs = juce::Time::getMillisecondCounterHiRes() + 1.0e9;
        const double loop = proc.loopPpq();
        // Moves song time to the loop pass at or after the current one. For example, with a loop
        // of 8, songPpq 2.0 and phase 0.1, the floor gives 0 and song 0.8, which is behind 2.0, so
        // it becomes 8.8; song time never goes backward.
        double song = std::floor (proc.readout.songPpq.load() / loop) * loop + phase * loop;
        if (song < proc.readout.songPpq.load())
            song += loop;
        proc.readout.songPpq = song;
    }

    bool push (int isNoteOn, int note, int velocity)
    {
        // A full ring drops the event and returns false, which the ring-limit test counts on.
        if (ZintarProcessorProbe::midiDrawFifo (proc).getFreeSpace() < 1)
            return false;
        const auto write = ZintarProcessorProbe::midiDrawFifo (proc).write (1);
        write.forEach ([&] (int slot) {
            // The event records the transport state and song position at push time.
            ZintarProcessorProbe::midiDrawEvents (proc)[(size_t) slot] = {
                (uint8_t) isNoteOn, (uint8_t) note, (uint8_t) velocity,
                (uint8_t) (proc.readout.transportPlaying.load() ? 1 : 0), proc.readout.songPpq.load()
            };
        });
        return true;
    }

    void key (int note, bool down, int velocity = 100)
    {
        // 64 notes per word: note 69 is bit 5 of word 1. Releases are pushed with velocity 0.
        auto& word = ZintarProcessorProbe::heldNotes (proc)[(size_t) (note / 64)];
        const uint64_t bit = uint64_t { 1 } << (note % 64);
        if (down)
            word.fetch_or (bit);
        else
            word.fetch_and (~bit);
        push (down ? 1 : 0, note, down ? velocity : 0);
    }

    const std::vector<qz::Stroke>& strokes() const { return proc.document.composition.strokes; }

    // A stroke is audible only if some column of the latest index holds its uid; the tests use
    // this to tell muted strokes from playing ones.
    bool indexPlays (uint32_t uid) const
    {
        const auto* index = proc.latestIndex();
        for (const auto& column : index->columns)
            for (int i = 0; i < column.count; ++i)
                if (column.entries[(size_t) i].uid == uid)
                    return true;
        return false;
    }
};
} // namespace

TEST_F (MidiDrawing, HeldKeyDrawsAMutedStrokeThatFollowsThePlayheadAndPlaysOnRelease)
{
    key (69, true);
    proc.drainMidiDrawing();
    // One drain with the key down makes one stroke holding one point at the published phase.
    ASSERT_EQ (strokes().size(), 1u);
    const auto uid = strokes()[0].uid;
    EXPECT_TRUE (strokes()[0].muted);
    EXPECT_EQ (strokes()[0].points.size(), 1u);
    EXPECT_FLOAT_EQ (strokes()[0].points[0].x, 0.25f);
    EXPECT_FLOAT_EQ (strokes()[0].points[0].y, rowCentre (5)); // A4 is the sixth row up
    EXPECT_EQ (strokes()[0].colour, 0);

    // Each drain with the key still down adds a point at the new phase on the same row, and the
    // stroke stays muted.
    for (float phase : { 0.3f, 0.4f, 0.5f })
    {
        setPhase (phase);
        proc.drainMidiDrawing();
    }
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_TRUE (strokes()[0].muted);
    EXPECT_FLOAT_EQ (strokes()[0].points.back().x, 0.5f);
    EXPECT_FLOAT_EQ (strokes()[0].points.back().y, rowCentre (5));
    EXPECT_FALSE (indexPlays (uid));

    key (69, false);
    proc.drainMidiDrawing();
    EXPECT_FALSE (strokes()[0].muted);
    EXPECT_TRUE (indexPlays (uid));
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty());
}

TEST_F (MidiDrawing, KeyPressedAndReleasedWithinOneTickLeavesADot)
{
    // A press and release before any drain still leave a stroke, ended at once and unmuted.
    key (60, true);
    key (60, false);
    proc.drainMidiDrawing();
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_EQ (strokes()[0].points.size(), 1u);
    EXPECT_FALSE (strokes()[0].muted);
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty());
}

TEST_F (MidiDrawing, HoldingAcrossTheLoopEndClosesTheStrokeAndGoesOnFromTheLeft)
{
    proc.windowSettings.penColour = 3;
    proc.windowSettings.toolset = 2;
    setPhase (0.8f);
    key (64, true);
    proc.drainMidiDrawing();
    // Going from 0.8 to 0.1 between drains crosses the loop end.
    setPhase (0.1f);
    proc.drainMidiDrawing();

    ASSERT_EQ (strokes().size(), 2u);
    EXPECT_FALSE (strokes()[0].muted);
    // The first stroke is extended to the right edge and plays. The second starts at the left edge
    // on the same row, with the current colour and toolset, and the pen now follows it.
    EXPECT_FLOAT_EQ (strokes()[0].points.back().x, 1.0f);
    EXPECT_TRUE (strokes()[1].muted);
    EXPECT_FLOAT_EQ (strokes()[1].points[0].x, 0.0f);
    EXPECT_FLOAT_EQ (strokes()[1].points[0].y, strokes()[0].points[0].y);
    EXPECT_EQ (strokes()[1].colour, 3);
    EXPECT_EQ (strokes()[1].tool, 2);
    EXPECT_EQ (ZintarProcessorProbe::midiPens (proc)[0].strokeUid, strokes()[1].uid);

    key (64, false);
    proc.drainMidiDrawing();
    EXPECT_FALSE (strokes()[1].muted);
}

TEST_F (MidiDrawing, KeysThatJoinAHeldKeyAreOneUndoStep)
{
    const auto depth = proc.document.undoStack.size();
    key (60, true);
    proc.drainMidiDrawing();
    // 62 and 64 start while 60 is still down, so all three strokes join the edit opened by 60, and
    // one undo removes them all.
    key (62, true);
    proc.drainMidiDrawing();
    key (62, false);
    key (64, true);
    proc.drainMidiDrawing();
    key (60, false);
    key (64, false);
    proc.drainMidiDrawing();

    EXPECT_EQ (strokes().size(), 3u);
    EXPECT_EQ (proc.document.undoStack.size(), depth + 1);
    proc.document.undo();
    EXPECT_TRUE (strokes().empty());
}

TEST_F (MidiDrawing, NotesLandOnTheNearestScaleRowOrTheBoardEdge)
{
    // Key A, minor pentatonic, three octaves: rows from A3 (57) up, 60, 62, 64, 67, 69, ...
    struct Case
    {
        int note;
        float y;
    };
    // Trace: 58 is 1 from 57 and 2 from 60, so row 0; 59 is nearer 60, so row 1; 93 is three
    // octaves above 57, the top row. 20 lies below the rows and lands on the bottom edge, y 1.0;
    // 127 lies above and lands on the top edge, y 0.0.
    for (const Case& c : { Case { 57, rowCentre (0) }, Case { 58, rowCentre (0) }, Case { 59, rowCentre (1) },
                           Case { 61, rowCentre (1) }, /* tie between 60 and 62: the lower row */
                           Case { 93, rowCentre (15) }, Case { 20, 1.0f }, Case { 127, 0.0f } })
    {
        SCOPED_TRACE (c.note);
        // Cleared directly, so each case starts from an empty drawing.
        proc.document.composition.strokes.clear();
        key (c.note, true);
        key (c.note, false);
        proc.drainMidiDrawing();
        ASSERT_EQ (strokes().size(), 1u);
        EXPECT_FLOAT_EQ (strokes()[0].points[0].y, c.y);
    }
}

TEST_F (MidiDrawing, MidiDrawOffDrawsNothingButStillEndsPens)
{
    key (60, true);
    proc.drainMidiDrawing();
    // With MIDI drawing off, key 62 draws nothing, yet the pen already drawing 60 still ends and
    // unmutes on release.
    proc.setBool ("midiDraw", false);
    key (62, true);
    proc.drainMidiDrawing();
    EXPECT_EQ (strokes().size(), 1u);

    key (60, false);
    proc.drainMidiDrawing();
    EXPECT_FALSE (strokes()[0].muted);
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty());
}

TEST_F (MidiDrawing, PenVolumeTakesTheWidthFromVelocity)
{
    proc.windowSettings.penWidth = 0.02f;
    key (60, true, 127);
    key (60, false);
    proc.drainMidiDrawing();
    proc.setBool ("penVolume", true);
    key (62, true, 127);
    key (62, false);
    key (64, true, 1);
    key (64, false);
    proc.drainMidiDrawing();
    ASSERT_EQ (strokes().size(), 3u);
    // With pen volume off the width is the pen width. With it on, velocity 127 gives 1.8 times
    // that width (0.036) and velocity 1 about 0.205 times.
    EXPECT_FLOAT_EQ (strokes()[0].width, 0.02f);
    EXPECT_FLOAT_EQ (strokes()[1].width, 0.036f);
    EXPECT_NEAR (strokes()[2].width, 0.0040956f, 5e-8f);
}

TEST_F (MidiDrawing, IdleClockMovesOnlyWhileKeysDraw)
{
    // The transport is stopped, so the drain draws at the idle clock's phase, not the published
    // 0.6.
    setPhase (0.6f, false);
    ZintarProcessorProbe::idleDrawPhase (proc) = 0.3f;
    proc.drainMidiDrawing();
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    proc.drainMidiDrawing();
    // With no key drawing, 30 ms pass and the idle phase does not move.
    EXPECT_EQ (ZintarProcessorProbe::idleDrawPhase (proc), 0.3f);

    key (60, true);
    proc.drainMidiDrawing();
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_FLOAT_EQ (strokes()[0].points[0].x, 0.3f);

    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    proc.drainMidiDrawing();
    // Two bars at 120 BPM loop in 4 s: 60 ms is at least 0.015 of the loop.
    EXPECT_GT (ZintarProcessorProbe::idleDrawPhase (proc), 0.3f + 0.014f);
    EXPECT_LT (ZintarProcessorProbe::idleDrawPhase (proc), 0.5f);
    EXPECT_GT (strokes()[0].points.back().x, 0.31f);
}

TEST_F (MidiDrawing, InterpolatedPhaseMovesAtMostOneBlockPastThePublishedPhase)
{
    proc.setRateAndBufferSizeDetails (48000.0, 480);
    proc.readout.playheadPhase = 0.5f;
    proc.readout.transportPlaying = false;
    // The last block is a second old, far longer than one 10 ms block.
    proc.readout.lastBlockTimeMs = juce::Time::getMillisecondCounterHiRes() - 1000.0;
    // Stopped, the phase stays at the published value however old the block is.
    EXPECT_EQ (proc.interpolatedPhase(), 0.5f);

    proc.readout.transportPlaying = true;
    // A block of 10 ms at 120 BPM over a two-bar loop (8 beats): 0.01 * 2 / 8.
    EXPECT_NEAR (proc.interpolatedPhase(), 0.5025f, 1e-6f);
    proc.readout.playheadPhase = 0.999f;
    // 0.999 + 0.0025 = 1.0015, which wraps to 0.0015.
    EXPECT_NEAR (proc.interpolatedPhase(), 0.0015f, 1e-6f);
}

TEST_F (MidiDrawing, RingAndKeyLimits)
{
    // The ring holds 511 events; one drain takes them all.
    int written = 0;
    // Alternates note-on and note-off over notes 40 to 119 until a push fails. Write 510, the
    // last, is a note-on for 40 + 255 % 80 = 55.
    while (push (written % 2 == 0 ? 1 : 0, 40 + (written / 2) % 80, 90))
        ++written;
    EXPECT_EQ (written, 511);
    proc.drainMidiDrawing();
    EXPECT_EQ (ZintarProcessorProbe::midiDrawFifo (proc).getNumReady(), 0);
    // The last note-on has no release; a pen the drain has just started is checked against the
    // held keys at the next drain (its key's bit may be newer than the drain's reading of them).
    EXPECT_EQ (ZintarProcessorProbe::midiPens (proc).size(), 1u);
    proc.drainMidiDrawing();
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty()); // no key is held

    // Every key at once: one pen each, all ended by their releases.
    proc.document.composition.strokes.clear();
    // All 128 notes are held at once, across both held-note words.
    for (int note = 0; note < 128; ++note)
        key (note, true);
    proc.drainMidiDrawing();
    EXPECT_EQ (ZintarProcessorProbe::midiPens (proc).size(), 128u);
    EXPECT_EQ (strokes().size(), 128u);
    for (int note = 0; note < 128; ++note)
        key (note, false);
    proc.drainMidiDrawing();
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty());
    for (const auto& s : strokes())
        EXPECT_FALSE (s.muted);

    // A note number beyond MIDI's range draws a dot and ends at once.
    proc.document.composition.strokes.clear();
    // Pushed directly, without touching the held-note bits.
    push (1, 200, 100);
    proc.drainMidiDrawing();
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty());
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_FALSE (strokes()[0].muted);
}

TEST_F (MidiDrawing, PensWhoseStrokeWasErasedEndQuietly)
{
    proc.windowSettings.penWidth = 0.03f;
    setPhase (0.7f);
    key (60, true);
    proc.drainMidiDrawing();
    // Erasing the pen's stroke leaves the pen alive; its next drain neither adds points nor
    // recreates the stroke.
    proc.document.composition.setStrokes ({});
    setPhase (0.8f);
    proc.drainMidiDrawing();
    EXPECT_TRUE (strokes().empty());

    setPhase (0.1f); // the wrap starts a new stroke at mid-height with the pen width
    proc.drainMidiDrawing();
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_FLOAT_EQ (strokes()[0].points[0].y, 0.5f);
    EXPECT_FLOAT_EQ (strokes()[0].width, 0.03f);

    proc.document.composition.setStrokes ({});
    // The stroke is erased again before release; the release still ends the pen.
    key (60, false);
    proc.drainMidiDrawing();
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (proc).empty());
}

namespace
{
// Counts the strokes still waiting for a key.
int mutedCount (const std::vector<qz::Stroke>& strokes)
{
    int n = 0;
    for (const auto& s : strokes)
        n += s.muted ? 1 : 0;
    return n;
}
} // namespace

TEST_F (MidiDrawing, AStateSavedWhileAKeyDrawsReopensWithTheStrokePlaying)
{
    key (62, true);
    proc.drainMidiDrawing();
    setPhase (0.5f);
    // Drains at 0.25 and 0.5 leave the stroke with two points.
    proc.drainMidiDrawing();
    ASSERT_EQ (mutedCount (strokes()), 1);

    juce::MemoryBlock saved;
    proc.getStateInformation (saved); // a host's autosave while the key is down
    // The second copy is taken on another thread after the saved-state cache is refreshed; both
    // copies must reopen with the stroke playing and both its points.
    proc.refreshSavedStateCache();
    juce::MemoryBlock fromHostThread;
    std::thread host ([&] { proc.getStateInformation (fromHostThread); });
    host.join();

    for (const auto* block : { &saved, &fromHostThread })
    {
        ZintarProcessor reopened;
        reopened.setStateInformation (block->getData(), (int) block->getSize());
        ASSERT_EQ (reopened.document.composition.strokes.size(), 1u);
        EXPECT_FALSE (reopened.document.composition.strokes[0].muted);
        EXPECT_EQ (reopened.document.composition.strokes[0].points.size(), 2u);
    }

    // A project saved by an earlier version with the stroke muted opens playing too.
    const auto text = juce::String (
        "<STATE><COMPOSITION nextUid=\"3\"><STROKE uid=\"2\" muted=\"1\" points=\"0.1 0.5 0;0.4 0.5 0;\"/>"
        "</COMPOSITION></STATE>");
    const auto tree = ZintarProcessor::stateFromText (text);
    // The old text marks the stroke muted="1", yet it opens playing and is indexed under uid 2.
    proc.applyState (tree, true);
    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_FALSE (strokes()[0].muted);
    EXPECT_TRUE (indexPlays (2));
}

TEST_F (MidiDrawing, UndoDuringAGestureThenRedoAfterTheKeyIsUpPlaysTheStroke)
{
    key (60, true);
    proc.drainMidiDrawing();
    setPhase (0.5f);
    proc.drainMidiDrawing();
    const auto uid = strokes()[0].uid;

    // Undo takes the growing stroke away while its key is down.
    proc.document.undo(); // while the key is still down
    EXPECT_TRUE (strokes().empty());
    key (60, false);
    proc.drainMidiDrawing();
    // Redo after release brings the stroke back playing, because its key is no longer held.
    proc.document.redo();

    ASSERT_EQ (strokes().size(), 1u);
    EXPECT_FALSE (strokes()[0].muted);
    EXPECT_TRUE (indexPlays (uid));

    // Redo while the key is still down: the pen takes its stroke back and keeps it muted until release.
    key (64, true);
    setPhase (0.6f);
    proc.drainMidiDrawing();
    // Undo and redo while 64 is down: the pen reclaims its stroke, which stays the one muted
    // stroke.
    proc.document.undo();
    proc.document.redo();
    EXPECT_EQ (mutedCount (strokes()), 1);
    key (64, false);
    proc.drainMidiDrawing();
    EXPECT_EQ (mutedCount (strokes()), 0);
}

TEST_F (MidiDrawing, ErasingThroughAGrowingStrokeLeavesOnlyThePensPieceMuted)
{
    setPhase (0.1f);
    key (60, true);
    proc.drainMidiDrawing();
    for (float phase : { 0.2f, 0.3f, 0.4f, 0.5f })
    {
        setPhase (phase);
        proc.drainMidiDrawing();
    }
    const float y = strokes()[0].points[0].y;
    const auto uid = strokes()[0].uid;

    proc.document.beginEdit();
    // Erasing near x 0.3 on the stroke's own row splits it into two pieces.
    ASSERT_TRUE (proc.document.composition.eraseNear (0.3f, y, 0.02f));
    ASSERT_EQ (strokes().size(), 2u);
    for (const auto& s : strokes())
        EXPECT_EQ (s.muted, s.uid == uid) << "only the piece the pen follows waits for the key";
    // The piece split off plays at once.
    EXPECT_TRUE (indexPlays (strokes()[1].uid));

    key (60, false);
    proc.drainMidiDrawing();
    EXPECT_EQ (mutedCount (strokes()), 0);
}

// At rest the housekeeping ticks seldom; anything to do (a key, a change) brings it back to its pace.
TEST_F (MidiDrawing, HousekeepingSlowsDownAtRestAndSpeedsUpForWork)
{
    // Runs the housekeeping step the given number of times and returns the interval it has chosen.
    auto tick = [&] (int times) {
        for (int i = 0; i < times; ++i)
            ZintarProcessorProbe::housekeepingTick (proc);
        return ZintarProcessorProbe::housekeepingInterval (proc);
    };
    const int busy = ZintarProcessorProbe::housekeepingInterval (proc);
    // After 200 idle ticks the interval has grown past the busy one.
    const int resting = tick (200);
    EXPECT_GT (resting, busy);

    key (69, true);
    EXPECT_EQ (tick (1), busy) << "a key is drawing";
    EXPECT_EQ (tick (100), busy) << "while it is held";
    key (69, false);
    // After release, another 200 ticks return to the same resting interval.
    EXPECT_EQ (tick (200), resting);

    proc.document.beginEdit();
    proc.document.composition.addStroke ({});
    EXPECT_EQ (tick (1), busy) << "the drawing changed";
    EXPECT_EQ (tick (200), resting);
    // Setting theme 2 wakes housekeeping and, within one tick, moves the toolset to 2.
    proc.setChoice ("theme", 2);
    EXPECT_EQ (tick (1), busy) << "the theme changed";
    EXPECT_EQ (proc.windowSettings.toolset.load(), 2);
}
