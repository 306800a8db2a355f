/*
 * Tests the processor operations the editor calls: the choice and switch setters, reset to
 * defaults, and panic. A listener counts what a host would see, so the tests can tell a gesture
 * that wrote a value from one that only opened and closed. Reset is checked across parameters,
 * window settings, MIDI-drawing state and the drawing, with the drawing's part undoable as one
 * step. Panic is checked through the voices over the audio blocks that follow it.
 */
#include <gtest/gtest.h>

#include "ProcessorHarness.h"
#include "ProcessorProbe.h"

namespace
{
// Records what a host would see of parameter changes and gestures.
struct HostLog : juce::AudioProcessorListener
{
    // Plain counters that start at zero; the tests read them after each setter call.
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

// The raw value is in the parameter's own units, so a choice reads as its index rather than as a
// 0..1 fraction.
float plain (ZintarProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }
} // namespace

TEST (EditorOperations, SettersOpenGesturesAndWriteOnlyChanges)
{
    ZintarProcessor p;
    HostLog log;
    p.addListener (&log);

    p.setChoice ("mode", 0); // already 0
    // A setter opens and closes a gesture even when the value is already set, but sends no change.
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_EQ (log.changes, 0);

    p.setChoice ("mode", 1);
    EXPECT_EQ (plain (p, "mode"), 1.0f);
    EXPECT_EQ (log.changes, 1);

    p.setBool ("play", false);
    EXPECT_FALSE (p.boolParam ("play"));
    p.setBool ("play", false);
    // Four gestures: two from the mode calls and two from the play calls. Two changes: only mode 0
    // to 1 and play true to false wrote a new value.
    EXPECT_EQ (log.begins, 4);
    EXPECT_EQ (log.ends, 4);
    EXPECT_EQ (log.changes, 2);

    p.setChoice ("octaves", 99); // brought into the list
    EXPECT_EQ (plain (p, "octaves"), 6.0f);

    const int beginsBefore = log.begins, changesBefore = log.changes;
    p.setChoice ("nothing", 1);
    p.setBool ("key", true);    // a choice, not a switch
    p.setChoice ("midiOut", 0); // a switch, not a choice
    // Unknown ids, and setters used on the other kind of parameter, return without opening a
    // gesture or writing anything.
    EXPECT_EQ (log.begins, beginsBefore);
    EXPECT_EQ (log.changes, changesBefore);
    // "key" keeps its default index 9, which the host parameter test shows as "A".
    EXPECT_EQ (plain (p, "key"), 9.0f);
    EXPECT_TRUE (p.boolParam ("midiOut"));
    p.removeListener (&log);
}

TEST (EditorOperations, ResetToDefaultClearsTheDrawingAsOneUndoStep)
{
    ZintarProcessor p;
    p.parameters.getParameter ("theme")->setValueNotifyingHost (1.0f / 3.0f); // Chalkboard
    p.parameters.getParameter ("tone")->setValueNotifyingHost (0.8f);
    p.windowSettings.penColour = 6;
    p.windowSettings.editTool = EditTool::eraser;
    p.windowSettings.penWidth = 0.03f;
    p.windowSettings.debugOverlay = true;
    p.windowSettings.toolset = 1;
    ZintarProcessorProbe::lastTheme (p) = 1;
    p.windowSettings.spiro.turns = 3;
    p.setPresetName ("Old");
    p.lastExport.midiNoteCount = 12;
    p.lastExport.audioSeconds = 4.5;
    ZintarProcessorProbe::midiPens (p).push_back ({ 60, 1, 0.5f });
    ZintarProcessorProbe::heldNotes (p)[0] = 1;
    p.document.beginEdit();
    qz::Stroke s;
    s.points = { { 0.1f, 0.1f, 0.0f } };
    p.document.composition.addStroke (s);
    p.document.grid.paint (1, 1, 2, 0);
    // Depth is taken after the edit above, so the later check counts only what reset itself adds.
    const auto depth = p.document.undoStack.size();

    p.resetToDefault();

    // Every parameter must sit on its normalised default; the cast reaches getDefaultValue and
    // paramID.
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->paramID;
    }
    EXPECT_EQ (p.windowSettings.penColour.load(), 0);
    EXPECT_EQ (p.windowSettings.editTool, EditTool::pen);
    EXPECT_EQ (p.windowSettings.penWidth, 0.012f);
    EXPECT_FALSE (p.windowSettings.debugOverlay);
    EXPECT_EQ (p.windowSettings.spiro.turns, 8);
    EXPECT_TRUE (p.presetName().isEmpty());
    EXPECT_EQ (p.windowSettings.toolset.load(), 0); // at once, not at the next timer tick
    EXPECT_EQ (ZintarProcessorProbe::lastTheme (p), 0);
    EXPECT_TRUE (ZintarProcessorProbe::midiPens (p).empty());
    EXPECT_EQ (ZintarProcessorProbe::heldNotes (p)[0].load(), 0u);
    EXPECT_EQ (p.lastExport.midiNoteCount, 0);
    EXPECT_EQ (p.lastExport.audioSeconds, 0.0);
    EXPECT_TRUE (p.document.composition.strokes.empty());
    EXPECT_TRUE (p.document.grid.cells.empty());
    EXPECT_TRUE (ZintarProcessorProbe::hardResetRequest (p).load());
    EXPECT_TRUE (ZintarProcessorProbe::engine (p).cutNotesRequest.load());
    EXPECT_EQ (p.document.undoStack.size(), depth + 1);

    // Undo brings back the stroke and the cell, but tone stays 0: the undo step holds the drawing,
    // not the parameters.
    p.document.undo();
    EXPECT_EQ (p.document.composition.strokes.size(), 1u);
    EXPECT_EQ (p.document.grid.cells.size(), 1u);
    EXPECT_EQ (plain (p, "tone"), 0.0f);

    // With an empty drawing there is nothing to undo.
    p.document.composition.setStrokes ({});
    p.document.grid.setCells ({});
    const auto emptyDepth = p.document.undoStack.size();
    const auto revision = p.document.revision;
    // On an empty drawing, reset pushes no undo entry and leaves the revision unchanged.
    p.resetToDefault();
    EXPECT_EQ (p.document.undoStack.size(), emptyDepth);
    EXPECT_EQ (p.document.revision, revision);
}

TEST (EditorOperations, PanicReleasesEveryVoiceAtTheNextBlock)
{
    ProcessorHarness h;
    // Two note-ons at the start of one block start two voices.
    h.block (-1, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                   { 0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) } });
    int sounding = 0;
    for (const auto& v : ZintarProcessorProbe::synth (h.proc).voices)
        sounding += v.active ? 1 : 0;
    ASSERT_EQ (sounding, 2);
    ASSERT_NE (ZintarProcessorProbe::heldNotes (h.proc)[0].load(), 0u);

    h.proc.panic();
    EXPECT_EQ (ZintarProcessorProbe::heldNotes (h.proc)[0].load(), 0u);
    EXPECT_TRUE (ZintarProcessorProbe::engine (h.proc).cutNotesRequest.load());
    // Panic only clears the held notes and raises the cut request; the voices move into release at
    // the next block, not during the call.
    h.block();
    for (const auto& v : ZintarProcessorProbe::synth (h.proc).voices)
    {
        if (v.active)
        {
            EXPECT_TRUE (v.isReleasing());
        }
    }
    // Four seconds of blocks gives every release time to finish.
    h.runSeconds (4.0);
    for (const auto& v : ZintarProcessorProbe::synth (h.proc).voices)
        EXPECT_FALSE (v.active);
}
