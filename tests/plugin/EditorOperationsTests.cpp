#include <gtest/gtest.h>

#include "ProcessorHarness.h"

namespace
{
// Records what a host would see of parameter changes and gestures.
struct HostLog : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
};

float plain (ZintarProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST (EditorOperations, SettersOpenGesturesAndWriteOnlyChanges)
{
    ZintarProcessor p;
    HostLog log;
    p.addListener (&log);

    p.setChoice ("mode", 0); // already 0
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_EQ (log.changes, 0);

    p.setChoice ("mode", 1);
    EXPECT_EQ (plain (p, "mode"), 1.0f);
    EXPECT_EQ (log.changes, 1);

    p.setBool ("play", false);
    EXPECT_FALSE (p.boolParam ("play"));
    p.setBool ("play", false);
    EXPECT_EQ (log.begins, 4);
    EXPECT_EQ (log.ends, 4);
    EXPECT_EQ (log.changes, 2);

    p.setChoice ("octaves", 99); // brought into the list
    EXPECT_EQ (plain (p, "octaves"), 6.0f);

    const int beginsBefore = log.begins, changesBefore = log.changes;
    p.setChoice ("nothing", 1);
    p.setBool ("key", true); // a choice, not a switch
    p.setChoice ("midiOut", 0); // a switch, not a choice
    EXPECT_EQ (log.begins, beginsBefore);
    EXPECT_EQ (log.changes, changesBefore);
    EXPECT_EQ (plain (p, "key"), 9.0f);
    EXPECT_TRUE (p.boolParam ("midiOut"));
    p.removeListener (&log);
}

TEST (EditorOperations, ResetToDefaultClearsTheDrawingAsOneUndoStep)
{
    ZintarProcessor p;
    p.parameters.getParameter ("theme")->setValueNotifyingHost (1.0f / 3.0f); // Chalkboard
    p.parameters.getParameter ("tone")->setValueNotifyingHost (0.8f);
    p.penColour = 6;
    p.editTool = EditTool::eraser;
    p.penWidth = 0.03f;
    p.debugOverlay = true;
    p.toolset = 1;
    p.lastTheme = 1;
    p.spiro.turns = 3;
    p.presetName = "Old";
    p.lastMidiNoteCount = 12;
    p.lastAudioSeconds = 4.5;
    p.midiPens.push_back ({ 60, 1, 0.5f });
    p.heldNotes[0] = 1;
    p.document.beginEdit();
    qz::Stroke s;
    s.points = { { 0.1f, 0.1f, 0.0f } };
    p.composition->addStroke (s);
    p.grid->paint (1, 1, 2, 0);
    const auto depth = p.document.undoStack.size();

    p.resetToDefault();

    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue()) << ranged->paramID;
    }
    EXPECT_EQ (p.penColour.load(), 0);
    EXPECT_EQ (p.editTool, EditTool::pen);
    EXPECT_EQ (p.penWidth, 0.012f);
    EXPECT_FALSE (p.debugOverlay);
    EXPECT_EQ (p.spiro.turns, 8);
    EXPECT_TRUE (p.presetName.isEmpty());
    EXPECT_EQ (p.toolset.load(), 0); // at once, not at the next timer tick
    EXPECT_EQ (p.lastTheme, 0);
    EXPECT_TRUE (p.midiPens.empty());
    EXPECT_EQ (p.heldNotes[0].load(), 0u);
    EXPECT_EQ (p.lastMidiNoteCount, 0);
    EXPECT_EQ (p.lastAudioSeconds, 0.0);
    EXPECT_TRUE (p.composition->strokes.empty());
    EXPECT_TRUE (p.grid->cells.empty());
    EXPECT_TRUE (p.hardResetRequest.load());
    EXPECT_TRUE (p.engine.cutNotesRequest.load());
    EXPECT_EQ (p.document.undoStack.size(), depth + 1);

    p.document.undo();
    EXPECT_EQ (p.composition->strokes.size(), 1u);
    EXPECT_EQ (p.grid->cells.size(), 1u);
    EXPECT_EQ (plain (p, "tone"), 0.0f);

    // With an empty drawing there is nothing to undo.
    p.composition->setStrokes ({});
    p.grid->setCells ({});
    const auto emptyDepth = p.document.undoStack.size();
    const auto revision = p.document.revision;
    p.resetToDefault();
    EXPECT_EQ (p.document.undoStack.size(), emptyDepth);
    EXPECT_EQ (p.document.revision, revision);
}

TEST (EditorOperations, PanicReleasesEveryVoiceAtTheNextBlock)
{
    ProcessorHarness h;
    h.block (-1, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                   { 0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) } });
    int sounding = 0;
    for (const auto& v : h.proc.synth.voices)
        sounding += v.active ? 1 : 0;
    ASSERT_EQ (sounding, 2);
    ASSERT_NE (h.proc.heldNotes[0].load(), 0u);

    h.proc.panic();
    EXPECT_EQ (h.proc.heldNotes[0].load(), 0u);
    EXPECT_TRUE (h.proc.engine.cutNotesRequest.load());
    h.block();
    for (const auto& v : h.proc.synth.voices)
    {
        if (v.active)
        {
            EXPECT_TRUE (v.isReleasing());
        }
    }
    h.runSeconds (4.0);
    for (const auto& v : h.proc.synth.voices)
        EXPECT_FALSE (v.active);
}
