// The window built on a real processor, never put on the desktop: construction, the poll, the
// controls' callbacks, the keyboard, the settings menu's results, and opening and closing it while
// audio runs.

#include "EditorProbe.h"

#include "../../common/MessageLoop.h"
#include "../../plugin/ProcessorHarness.h"
#include "../../plugin/ProcessorProbe.h"
#include "../FocusReportAllowed.h"
#include "../TemporaryHome.h"
#include "../controls/MidiChipProbe.h"
#include "editor/presets/PresetStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// Counts every parameter change the window makes.
struct ParameterWrites : juce::AudioProcessorParameter::Listener
{
    // Listens to every parameter of the processor. The destructor removes each listener, so this
    // object must be destroyed while the processor still exists.
    explicit ParameterWrites (ZintarProcessor& p) : proc (p)
    {
        for (auto* param : proc.getParameters())
            param->addListener (this);
    }
    ~ParameterWrites() override
    {
        for (auto* param : proc.getParameters())
            param->removeListener (this);
    }
    // Counts value changes and begin/end gesture notices separately, so a test can check for
    // writes without a gesture or gestures without a value.
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    ZintarProcessor& proc;
    int values = 0, gestures = 0;
};

// Counts notifications of the window's combo boxes and buttons.
struct ControlNotices : juce::ComboBox::Listener,
                        juce::Button::Listener
{
    // Listens to every combo box and to the eight buttons that buttons() lists. Because the same
    // list is rebuilt in the destructor, every listener added is also removed.
    explicit ControlNotices (ZintarEditor& e) : ui { e }
    {
        for (auto* box : ui.boxes())
            box->addListener (this);
        for (auto* b : buttons())
            b->addListener (this);
    }
    ~ControlNotices() override
    {
        for (auto* box : ui.boxes())
            box->removeListener (this);
        for (auto* b : buttons())
            b->removeListener (this);
    }
    std::vector<juce::Button*> buttons()
    {
        return { &ui.drawButton(),   &ui.gridButton(), &ui.penButton(),  &ui.eraserButton(),
                 &ui.selectButton(), &ui.undoButton(), &ui.redoButton(), &ui.playButton() };
    }
    void comboBoxChanged (juce::ComboBox*) override { ++count; }
    void buttonClicked (juce::Button*) override { ++count; }
    // Press and hover state changes are ignored. Only clicks and selection changes count.
    void buttonStateChanged (juce::Button*) override {}

    EditorProbe ui;
    int count = 0;
};

// A processor as a host holds it, with the window open. Presets go to a home of the test's own.
struct WindowFixture : ::testing::Test
{
    // Members are destroyed in reverse order: editor first, then the harness with its processor,
    // and the temporary home last.
    zintar_tests::TemporaryHome home;
    ProcessorHarness h;
    ZintarProcessor& proc = h.proc;
    std::unique_ptr<ZintarEditor> editor;

    void SetUp() override { open(); }
    void TearDown() override { close(); }

    // On failure, ASSERT_NE returns only from open, and the test then fails.
    void open()
    {
        editor.reset (dynamic_cast<ZintarEditor*> (proc.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }
    // The processor learns of the deletion before the editor is freed. Once editor is null, a
    // second call only runs reset.
    void close()
    {
        if (editor != nullptr)
            proc.editorBeingDeleted (editor.get());
        editor.reset();
    }

    // A fresh probe on each call, so it always refers to the current editor after a reopen.
    EditorProbe ui() { return { *editor }; }
    void setParam (const char* id, float plain) { h.setParam (id, plain); }
    int choice (const char* id) const { return h.choice (id); }

    void drawStroke (float y = 0.5f) { h.drawLine (0.1f, 0.6f, y); }
    // Copies the cells, adds one and sets them back. The key holds the column in the upper 32 bits
    // and the row in the lower: column 2, row 3 gives (2 << 32) | 3.
    void paintCell (int col, int row)
    {
        proc.document.beginEdit();
        auto cells = proc.document.grid.cells;
        cells[((int64_t) col << 32) | row] = 0;
        proc.document.grid.setCells (cells);
    }
    juce::Rectangle<int> bounds (juce::Component& c) { return c.getBounds(); }
};

TEST_F (WindowFixture, OpensAtItsDefaultSizeWithEveryControlInPlace)
{
    // The default size, and the resize limits the constrainer enforces.
    EXPECT_EQ (editor->getWidth(), 1320);
    EXPECT_EQ (editor->getHeight(), 862);
    EXPECT_TRUE (editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1160);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMinimumHeight(), 640);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);

    // A plug-in following the host's transport shows no play button.
    EXPECT_FALSE (ui().playButton().isVisible());
    // The layout computed for the default size with false, the case where the play button is
    // hidden, must match the placed controls exactly.
    const auto l = qz::layoutEditor (1320, 862, false);
    EXPECT_EQ (ui().board().getBounds(), l.board);
    EXPECT_EQ (ui().boardArea(), l.board);
    EXPECT_EQ (ui().tray().getBounds(), l.tray);
    EXPECT_EQ (ui().settingsButton().getBounds(), l.settingsButton);
    EXPECT_EQ (ui().presetBox().getBounds(), l.boxes[qz::EditorLayout::presetColumn]);
    EXPECT_EQ (ui().logoArea(), l.logoArea);

    EXPECT_EQ (ui().drawButton().getRadioGroupId(), 1);
    EXPECT_EQ (ui().gridButton().getRadioGroupId(), 1);
    EXPECT_FALSE (ui().drawButton().getClickingTogglesState());
    EXPECT_TRUE (ui().playButton().getClickingTogglesState());
    EXPECT_TRUE (ui().drawButton().getToggleState());
    EXPECT_TRUE (ui().penButton().getToggleState());
    EXPECT_FALSE (ui().undoButton().isEnabled());
    EXPECT_TRUE (ui().logo().isValid());

    // One item per key of the octave.
    EXPECT_EQ (ui().keyBox().getNumItems(), 12);
    EXPECT_EQ (ui().themeBox().getItemText (1), "Chalkboard");
    // ComboBox IDs are the choice index plus 1, because JUCE reserves ID 0 for no selection.
    EXPECT_EQ (ui().scaleBox().getSelectedId(), choice ("scale") + 1);
    EXPECT_EQ (ui().thickLabel().getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (ui().keyLabel().getText(), "KEY");
    EXPECT_EQ (ui().quantLabel().getText(), "QUANTIZE");

    // Each tooltip must match exactly, and the play button's must be empty.
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &ui().drawButton(), "Freehand editing  [D].  Grid blocks stay visible and audible" },
        { &ui().gridButton(), "Grid editing  [G].  Freehand strokes stay visible and audible" },
        { &ui().penButton(), "Pen  [B]" },
        { &ui().eraserButton(), "Eraser  [E].  Or hold right-click with any tool" },
        { &ui().selectButton(), "Select and move  [V].  Moving changes time and pitch" },
        { &ui().undoButton(), "Undo  [Cmd Z]" },
        { &ui().redoButton(), "Redo  [Shift Cmd Z]" },
        { &ui().clearButton(), "Clear this layer  [Cmd Backspace]" },
        { &ui().settingsButton(), "Settings" },
        { &ui().playButton(), "" },
        { &ui().thicknessSlider(), "Pen thickness: thin to thick. Double-click for medium." },
        { &ui().saveButton(), "Save this drawing as a preset" },
        { &ui().fxButton(), "Tone, delay, space, chorus, output" },
    };
    for (auto [client, text] : tips)
        EXPECT_EQ (client->getTooltip(), text);
}

TEST_F (WindowFixture, IdlePollsWriteNothing)
{
    // This first poll takes up the document's first revision, so the loop below measures idle
    // polls only.
    editor->poll(); // the first poll sees the document's first revision
    ParameterWrites writes (proc);
    ControlNotices notices (*editor);
    // Layout passes are counted too, so an idle poll that merely re-lays out the window would fail
    // the test.
    const int layouts = ui().layoutPasses();
    for (int i = 0; i < 200; ++i)
        editor->poll();
    EXPECT_EQ (writes.values, 0);
    EXPECT_EQ (writes.gestures, 0);
    EXPECT_EQ (notices.count, 0);
    EXPECT_EQ (ui().layoutPasses(), layouts);
}

TEST_F (WindowFixture, PollFollowsTheHostSilently)
{
    editor->poll();
    ControlNotices notices (*editor);

    // Parameters and window settings are changed as a host would change them. The next poll must
    // show them without notifying listeners or writing anything back.
    setParam ("key", 5);
    setParam ("scale", 2);
    setParam ("loop", 3);
    setParam ("quant", 1);
    setParam ("canvas", 1);
    setParam ("play", 0);
    proc.windowSettings.penColour = 4;
    proc.windowSettings.editTool = EditTool::eraser;
    proc.windowSettings.penWidth = 0.03f;
    proc.windowSettings.toolset = 2;

    ParameterWrites writes (proc);
    editor->poll();
    // Each box shows the choice index plus 1: key 5 gives ID 6, loop 3 gives ID 4.
    EXPECT_EQ (ui().keyBox().getSelectedId(), 6);
    EXPECT_EQ (ui().scaleBox().getSelectedId(), 3);
    EXPECT_EQ (ui().loopBox().getSelectedId(), 4);
    EXPECT_EQ (ui().quantBox().getSelectedId(), 2);
    EXPECT_TRUE (ui().gridButton().getToggleState());
    EXPECT_FALSE (ui().drawButton().getToggleState());
    EXPECT_TRUE (ui().eraserButton().getToggleState());
    EXPECT_FALSE (ui().penButton().getToggleState());
    EXPECT_FALSE (ui().tray().isDrawActive());
    EXPECT_EQ (ui().tray().selectedSlot(), 4);
    EXPECT_EQ (ui().tray().toolset(), 2);
    EXPECT_FLOAT_EQ (ui().thicknessSlider().value, 0.03f);
    EXPECT_EQ (notices.count, 0);
    EXPECT_EQ (writes.values, 0);

    // Out-of-range widths are shown at the end of the slider.
    proc.windowSettings.penWidth = 0.5f;
    editor->poll();
    // A width of 0.5 is shown at the slider's top end, 0.036. The slider range is 0.004 to 0.036,
    // as the preset test also uses.
    EXPECT_FLOAT_EQ (ui().thicknessSlider().value, 0.036f);
}

TEST_F (WindowFixture, ThemeAndSyncChangesSeenByThePoll)
{
    editor->poll();
    const auto whiteboardFill = ui().laf().windowFill();
    // The theme parameter changes the look, the labels' colours and the theme box, and invalidates
    // the logo cache, all on the next poll.
    setParam ("theme", 1);
    editor->poll();
    EXPECT_EQ (ui().cachedTheme(), 1);
    EXPECT_NE (ui().laf().windowFill(), whiteboardFill);
    EXPECT_TRUE (ui().tray().isChalkboard());
    EXPECT_EQ (ui().keyLabel().findColour (juce::Label::textColourId), ui().laf().mutedText());
    EXPECT_EQ (ui().themeBox().getSelectedId(), 2);
    EXPECT_EQ (ui().logoCacheWidth(), -1);

    // "sync" to Free shows the play button and moves the right-hand block 84 to the left, once.
    const auto pen = ui().penButton().getBounds();
    // The positions are recorded before the sync change, so the shift can be measured.
    const auto settings = ui().settingsButton().getBounds();
    const int layouts = ui().layoutPasses();
    setParam ("sync", 1);
    editor->poll();
    // The second poll finds nothing new, so exactly one extra layout pass is counted.
    editor->poll();
    EXPECT_TRUE (ui().playButton().isVisible());
    EXPECT_EQ (ui().layoutPasses(), layouts + 1);
    EXPECT_EQ (ui().penButton().getBounds(), pen.translated (-84, 0));
    EXPECT_EQ (ui().settingsButton().getBounds(), settings);
    // Where the play button lands at the default size of 1320 × 862.
    EXPECT_EQ (ui().playButton().getBounds(), juce::Rectangle<int> (1180, 679, 78, 52));
    setParam ("sync", 0);
    editor->poll();
    EXPECT_FALSE (ui().playButton().isVisible());
    EXPECT_EQ (ui().penButton().getBounds(), pen);
}

TEST_F (WindowFixture, ThePlayButtonWidensTheSmallestSize)
{
    editor->setSize (1160, 640);
    editor->poll();
    setParam ("sync", 1);
    editor->poll();
    // The window makes room for the play button rather than squeezing a control out.
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 1244);
    EXPECT_EQ (editor->getWidth(), 1244);
    EXPECT_EQ (ui().playButton().getWidth(), 78);
    EXPECT_EQ (ui().settingsButton().getBounds(), juce::Rectangle<int> (1188, 457, 40, 52));

    setParam ("sync", 0);
    editor->poll();
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 1160);
    // The minimum returns to 1160, but the window keeps its current width of 1244.
    EXPECT_EQ (editor->getWidth(), 1244) << "hiding the button leaves the size alone";
}

TEST_F (WindowFixture, ComboBoxesWriteTheirParameterOnceAndOnlyOnChange)
{
    ParameterWrites writes (proc);
    const int current = ui().keyBox().getSelectedId();
    // Selecting the ID already shown must neither write the parameter nor start a gesture.
    ui().keyBox().setSelectedId (current, juce::sendNotificationSync);
    EXPECT_EQ (writes.values, 0);
    EXPECT_EQ (writes.gestures, 0);

    // 4 or 5, whichever differs from the current ID, so a change is certain. The parameter gets
    // the ID minus 1.
    ui().keyBox().setSelectedId (current == 4 ? 5 : 4, juce::sendNotificationSync);
    EXPECT_EQ (writes.values, 1);
    EXPECT_EQ (choice ("key"), (current == 4 ? 5 : 4) - 1);

    // Theme ID 4 is choice index 3.
    ui().themeBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (choice ("theme"), 3);
}

TEST_F (WindowFixture, ButtonsWriteTheProcessor)
{
    // onClick is called directly, so the test exercises the callback without any mouse events.
    ui().gridButton().onClick();
    EXPECT_EQ (choice ("canvas"), 1);
    EXPECT_TRUE (ui().gridButton().getToggleState());

    ui().eraserButton().onClick();
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::eraser);
    EXPECT_TRUE (ui().eraserButton().getToggleState());
    ui().selectButton().onClick();
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::select);

    drawStroke();
    editor->poll();
    EXPECT_TRUE (ui().undoButton().isEnabled());
    ui().undoButton().onClick();
    EXPECT_TRUE (proc.document.composition.strokes.empty());
    // The undo and redo buttons update only on the next poll, not inside the click.
    EXPECT_TRUE (ui().undoButton().isEnabled()) << "the buttons follow at the next poll";
    editor->poll();
    EXPECT_FALSE (ui().undoButton().isEnabled());
    EXPECT_TRUE (ui().redoButton().isEnabled());
    ui().redoButton().onClick();
    EXPECT_EQ (proc.document.composition.strokes.size(), 1u);

    // Clear empties the current layer only: the grid here.
    paintCell (2, 3);
    // The canvas is still 1, the grid, from the first click, so Clear empties the grid and leaves
    // the one stroke.
    ui().clearButton().onClick();
    EXPECT_TRUE (proc.document.grid.cells.empty());
    EXPECT_EQ (proc.document.composition.strokes.size(), 1u);

    ui().thicknessSlider().onValueChange (0.02f);
    EXPECT_FLOAT_EQ (proc.windowSettings.penWidth, 0.02f);
    // The slider's ink is the renderer's display colour for the current pen colour and toolset.
    EXPECT_EQ (ui().thicknessSlider().inkColour(),
               ui().board().renderer.display (proc.windowSettings.penColour, proc.windowSettings.toolset));

    setParam ("play", 1);
    // The toggle is set false without a notification, so onClick copies the button's state into
    // "play" and turns it off.
    ui().playButton().setToggleState (false, juce::dontSendNotification);
    ui().playButton().onClick();
    EXPECT_FALSE (proc.boolParam ("play"));
}

TEST_F (WindowFixture, TrayCallbacks)
{
    proc.windowSettings.editTool = EditTool::eraser;
    // Picking a colour slot also switches from the eraser back to the pen.
    ui().tray().onSelect (6);
    EXPECT_EQ (proc.windowSettings.penColour, 6);
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::pen);
    EXPECT_TRUE (ui().penButton().getToggleState());

    // Both chips are marked built, so the test can see which ones a toolset change resets.
    MidiChipProbe::built (ui().midiChip()) = MidiChipProbe::built (ui().audioChip()) = true;
    // Stepping back from toolset 0 wraps to 3, and stepping forward from 3 wraps to 0.
    ui().tray().onToolsetStep (-1);
    EXPECT_EQ (proc.windowSettings.toolset, 3);
    EXPECT_EQ (ui().tray().toolset(), 3);
    EXPECT_FALSE (ui().midiChip().isBuilt());
    EXPECT_FALSE (ui().audioChip().isBuilt());
    ui().tray().onToolsetStep (1);
    EXPECT_EQ (proc.windowSettings.toolset, 0);
}

TEST_F (WindowFixture, ChipsReportTheDrawingAndTheLastRenders)
{
    EXPECT_FALSE (ui().midiChip().hasContent());
    paintCell (0, 0);
    EXPECT_TRUE (ui().audioChip().hasContent());
    proc.lastExport.midiNoteCount = 17;
    proc.lastExport.audioSeconds = 4.25;
    EXPECT_EQ (ui().midiChip().badgeValue(), 17);
    // The badge shows tenths of a second: 4.25 s is 42.5 tenths, which rounds to 43.
    EXPECT_EQ (ui().audioChip().badgeValue(), 43); // halves away from zero
}

TEST_F (WindowFixture, PollResetsOnlyTheMidiChipOnDrawingChanges)
{
    editor->poll();
    // With no drawing change since the last poll, the poll leaves both chips built.
    MidiChipProbe::built (ui().midiChip()) = MidiChipProbe::built (ui().audioChip()) = true;
    editor->poll();
    EXPECT_TRUE (ui().midiChip().isBuilt());
    drawStroke();
    editor->poll();
    // A new stroke changes the revision, and the poll resets the MIDI chip only.
    EXPECT_FALSE (ui().midiChip().isBuilt());
    EXPECT_TRUE (ui().audioChip().isBuilt());
    EXPECT_EQ (ui().cachedRevision(), proc.document.revision);
}

juce::KeyPress key (int code, juce::juce_wchar text, int mods = 0)
{
    // Builds a key press from a key code, the character it types and its modifier flags.
    return juce::KeyPress (code, juce::ModifierKeys (mods), text);
}

TEST_F (WindowFixture, KeyboardShortcuts)
{
    const int ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier;
    proc.windowSettings.editTool = EditTool::eraser;
    // The digit keys are 1-based, so '3' selects slot 2 and also switches from the eraser to the
    // pen.
    EXPECT_TRUE (editor->keyPressed (key ('3', '3')));
    EXPECT_EQ (proc.windowSettings.penColour, 2);
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::pen);
    EXPECT_EQ (ui().tray().selectedSlot(), 2);

    // X11's control codes: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo.
    drawStroke (0.2f);
    drawStroke (0.4f);
    // With Ctrl held, X11 reports 'z' as character 0x1A and 'y' as 0x19. The handler must accept
    // those codes, and Shift with z redoes.
    EXPECT_TRUE (editor->keyPressed (key ('z', 0x1A, ctrl)));
    EXPECT_EQ (proc.document.composition.strokes.size(), 1u);
    EXPECT_TRUE (editor->keyPressed (key ('Z', 0x1A, ctrl | shift)));
    EXPECT_EQ (proc.document.composition.strokes.size(), 2u);
    EXPECT_TRUE (editor->keyPressed (key ('z', 0x1A, ctrl)));
    EXPECT_TRUE (editor->keyPressed (key ('y', 0x19, ctrl)));
    EXPECT_EQ (proc.document.composition.strokes.size(), 2u);
    // A plain 'z' without the command modifier is not consumed, so the key press returns false.
    EXPECT_FALSE (editor->keyPressed (key ('z', 'z')));

    // Ctrl+Backspace on the grid layer empties the grid only, as one undo step.
    EXPECT_TRUE (editor->keyPressed (key ('g', 'g')));
    // 'g' switches the canvas to the grid layer.
    EXPECT_EQ (choice ("canvas"), 1);
    paintCell (1, 1);
    paintCell (2, 2);
    // The undo depth before clearing, so the test can check that the clear adds exactly one step.
    const auto undoDepth = proc.document.undoStack.size();
    EXPECT_TRUE (editor->keyPressed (key (juce::KeyPress::backspaceKey, 8, ctrl)));
    EXPECT_TRUE (proc.document.grid.cells.empty());
    EXPECT_EQ (proc.document.composition.strokes.size(), 2u);
    EXPECT_EQ (proc.document.undoStack.size(), undoDepth + 1);
    // Backspace without the command modifier is not handled here.
    EXPECT_FALSE (editor->keyPressed (key (juce::KeyPress::backspaceKey, 8)));

    EXPECT_TRUE (editor->keyPressed (key ('d', 'd')));
    EXPECT_EQ (choice ("canvas"), 0);
    // Shift with 'E' still selects the eraser, so letter shortcuts ignore case.
    EXPECT_TRUE (editor->keyPressed (key ('e', 'E', shift)));
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::eraser);
    EXPECT_TRUE (editor->keyPressed (key ('v', 'v')));
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::select);
    EXPECT_TRUE (editor->keyPressed (key ('b', 'b')));
    EXPECT_EQ (proc.windowSettings.editTool, EditTool::pen);
    EXPECT_TRUE (editor->keyPressed (key ('`', '`')));
    EXPECT_TRUE (proc.windowSettings.debugOverlay);
    EXPECT_TRUE (editor->keyPressed (key ('p', 'p')));
    // 'p' raises the processor's release request, read through the probe.
    EXPECT_TRUE (ZintarProcessorProbe::releaseRequest (proc).load());

    // Space belongs to the host while it runs the transport.
    EXPECT_FALSE (editor->keyPressed (key (juce::KeyPress::spaceKey, ' ')));
    // While the host drives the transport, Space is refused (it returned false above). With sync
    // set to 1, Space toggles "play".
    setParam ("sync", 1);
    const bool playing = proc.boolParam ("play");
    EXPECT_TRUE (editor->keyPressed (key (juce::KeyPress::spaceKey, ' ')));
    EXPECT_EQ (proc.boolParam ("play"), ! playing);
}

TEST_F (WindowFixture, MenuResults)
{
    ParameterWrites writes (proc);
    // Result 0, a dismissed menu, writes nothing and starts no gesture.
    editor->handleMenuResult (0);
    EXPECT_EQ (writes.gestures, 0);

    // Each choice entry writes its group offset: 207 gives octaves 6, and 306 gives guide 5.
    editor->handleMenuResult (207);
    EXPECT_EQ (choice ("octaves"), 6);
    editor->handleMenuResult (306);
    EXPECT_EQ (choice ("guide"), 5);
    editor->handleMenuResult (402);
    EXPECT_EQ (choice ("mode"), 1);
    editor->handleMenuResult (702);
    EXPECT_EQ (choice ("artic"), 1);
    editor->handleMenuResult (102);
    EXPECT_EQ (choice ("sync"), 1);
    // The controls follow the sync change inside handleMenuResult, without waiting for a poll.
    EXPECT_TRUE (ui().playButton().isVisible()) << "the controls follow at once";

    // Toggles invert the value found when the entry is applied.
    for (auto [id, param] : { std::pair { 11, "midiOut" }, { 12, "sound" }, { 13, "midiDraw" }, { 14, "penVolume" } })
    {
        // Each toggle entry is applied twice, so the parameter must end at its starting value.
        const bool before = proc.boolParam (param);
        editor->handleMenuResult (id);
        EXPECT_EQ (proc.boolParam (param), ! before) << param;
        editor->handleMenuResult (id);
        EXPECT_EQ (proc.boolParam (param), before) << param;
    }

    editor->handleMenuResult (33);
    EXPECT_TRUE (proc.windowSettings.debugOverlay);
    // menuState reflects the new overlay flag, so the next menu build shows the tick.
    EXPECT_TRUE (editor->menuState().debugOverlay);
    editor->handleMenuResult (32);
    EXPECT_TRUE (ZintarProcessorProbe::releaseRequest (proc).load());
}

TEST_F (WindowFixture, MenuShapesAreOneUndoStepEachOnTheFreehandLayer)
{
    // The grid canvas is active, yet the shapes still go to the freehand strokes, using the
    // current toolset and colour.
    setParam ("canvas", 1);
    proc.windowSettings.toolset = 2;
    proc.windowSettings.penColour = 5;
    const auto spiroBefore = proc.windowSettings.spiro;
    const auto undoDepth = proc.document.undoStack.size();
    editor->handleMenuResult (604);
    // The same shape twice gives identical points but distinct non-zero uids, and adds two undo
    // steps.
    editor->handleMenuResult (604);
    ASSERT_EQ (proc.document.composition.strokes.size(), 2u);
    const auto& a = proc.document.composition.strokes[0];
    const auto& b = proc.document.composition.strokes[1];
    EXPECT_NE (a.uid, b.uid);
    EXPECT_NE (a.uid, 0u);
    EXPECT_EQ (a.points.size(), b.points.size());
    EXPECT_EQ (a.points.front().x, b.points.front().x);
    EXPECT_EQ (a.tool, 2);
    EXPECT_EQ (a.colour, 5);
    EXPECT_EQ (proc.document.undoStack.size(), undoDepth + 2);
    // The shape's parameters never replace the spirograph settings stored in the window.
    EXPECT_EQ (proc.windowSettings.spiro.fixedRadius, spiroBefore.fixedRadius);
    EXPECT_EQ (proc.windowSettings.spiro.turns, spiroBefore.turns);

    // A board of no height: the shape is still made (aspect = width / 1).
    ui().board().setSize (300, 0);
    // The board has a height of 0, yet the shape is still added.
    editor->handleMenuResult (601);
    EXPECT_EQ (proc.document.composition.strokes.size(), 3u);
}

TEST_F (WindowFixture, SaveLoadAndStartAgainThroughTheDialogs)
{
    // Save: the name dialog starts with "My Zintar"; the typed name is trimmed.
    drawStroke (0.3f);
    // Opens the name dialog. closeDialog(result, text) then answers it as the user would.
    editor->savePreset();
    ASSERT_TRUE (ui().waitingDialog().has_value());
    EXPECT_EQ (ui().waitingDialog()->title, "Save drawing");
    EXPECT_EQ (ui().waitingDialog()->textFieldContent, "My Zintar");
    // Result 1 confirms, and the surrounding spaces are trimmed from the name.
    editor->closeDialog (1, "  Song  ");
    EXPECT_FALSE (ui().waitingDialog().has_value());
    EXPECT_TRUE (home.preset ("Song").existsAsFile());
    EXPECT_EQ (proc.presetName(), "Song");
    EXPECT_EQ (ui().presetBox().getText(), "Song");
    EXPECT_TRUE (editor->menuState().hasPresets);

    // The same name again: the replace dialog follows; "Keep both" writes "Song 2".
    editor->savePreset();
    // The dialog starts with the current preset's name.
    EXPECT_EQ (ui().waitingDialog()->textFieldContent, "Song");
    editor->closeDialog (1, "Song");
    ASSERT_TRUE (ui().waitingDialog().has_value());
    EXPECT_EQ (ui().waitingDialog()->title, "Replace drawing?");
    // Result 2 on the replace dialog keeps both presets and saves under the next free numbered
    // name.
    editor->closeDialog (2);
    EXPECT_TRUE (home.preset ("Song 2").existsAsFile());

    // Cancel writes nothing.
    editor->savePreset();
    // Result 0 cancels, and no file is written.
    editor->closeDialog (0, "Other");
    EXPECT_FALSE (home.preset ("Other").exists());

    // Start again asks first while the board holds something; Cancel keeps everything.
    setParam ("theme", 1);
    // Theme 1 is applied first, so the reset can be seen returning the theme to 0 right away.
    editor->poll();
    MidiChipProbe::built (ui().midiChip()) = MidiChipProbe::built (ui().audioChip()) = true;
    editor->resetToDefault();
    ASSERT_TRUE (ui().waitingDialog().has_value());
    EXPECT_EQ (ui().waitingDialog()->title, "Start again");
    // Cancel leaves the one stroke on the board.
    editor->closeDialog (0);
    EXPECT_EQ (proc.document.composition.strokes.size(), 1u);
    editor->resetToDefault();
    editor->closeDialog (1);
    EXPECT_TRUE (proc.document.composition.strokes.empty());
    EXPECT_EQ (choice ("theme"), 0);
    EXPECT_EQ (ui().cachedTheme(), 0) << "the window follows at once";
    EXPECT_FALSE (ui().midiChip().isBuilt());
    EXPECT_FALSE (ui().audioChip().isBuilt());

    // On an empty board it starts again at once.
    editor->resetToDefault();
    // On an empty board no dialog is shown.
    EXPECT_FALSE (ui().waitingDialog().has_value());

    // Loading "Song" from the preset box brings its drawing back and resets both chips.
    MidiChipProbe::built (ui().midiChip()) = MidiChipProbe::built (ui().audioChip()) = true;
    proc.windowSettings.penWidth = 0.03f;
    // The item's ID is found by its text, because IDs depend on the order of the preset list.
    int songId = 0;
    for (int i = 0; i < ui().presetBox().getNumItems(); ++i)
        if (ui().presetBox().getItemText (i) == "Song")
            songId = ui().presetBox().getItemId (i);
    ASSERT_GT (songId, 0);
    ui().presetBox().setSelectedId (songId, juce::sendNotificationSync);
    EXPECT_EQ (proc.document.composition.strokes.size(), 1u);
    EXPECT_EQ (proc.presetName(), "Song");
    EXPECT_FALSE (ui().midiChip().isBuilt());
    EXPECT_FALSE (ui().audioChip().isBuilt());
    // The slider shows the restored pen width, clamped to the range 0.004 to 0.036.
    EXPECT_FLOAT_EQ (ui().thicknessSlider().value, juce::jlimit (0.004f, 0.036f, proc.windowSettings.penWidth));

    // "Default" in the preset box is the start-again flow.
    ui().presetBox().setSelectedId (qz::PresetController::defaultItemId, juce::sendNotificationSync);
    // Picking the default item opens the same start-again dialog.
    ASSERT_TRUE (ui().waitingDialog().has_value());
    editor->closeDialog (1);
    EXPECT_TRUE (proc.document.composition.strokes.empty());
    // After starting again, the box shows no selected item.
    EXPECT_EQ (ui().presetBox().getSelectedId(), 0);
}

TEST_F (WindowFixture, ThePresetBoxFollowsAStateTheHostRestores)
{
    // Song's state is captured while it is the current preset, then a second preset named Other is
    // committed over it.
    editor->commitPreset ("Song");
    juce::MemoryBlock song;
    proc.getStateInformation (song);
    editor->commitPreset ("Other");
    EXPECT_EQ (ui().presetBox().getText(), "Other");

    ControlNotices notices (*editor);
    // Restoring Song's state and polling must show its name as a selected item without notifying
    // the box's listeners, so nothing is loaded twice.
    proc.setStateInformation (song.getData(), (int) song.getSize());
    editor->poll();
    EXPECT_EQ (ui().presetBox().getText(), "Song");
    EXPECT_GT (ui().presetBox().getSelectedId(), 0) << "shown as the picked item, not the greyed empty text";
    EXPECT_EQ (notices.count, 0) << "nothing is loaded again";

    // A reopened window shows the current preset the same way.
    close();
    // A new editor reads the current preset name when it is built.
    open();
    EXPECT_EQ (ui().presetBox().getText(), "Song");
    EXPECT_GT (ui().presetBox().getSelectedId(), 0);
}

TEST_F (WindowFixture, ANameThatNoFileCanHoldIsRefusedWithANotice)
{
    editor->savePreset();
    editor->closeDialog (1, "???");
    ASSERT_TRUE (ui().waitingDialog().has_value());
    EXPECT_EQ (ui().waitingDialog()->title, "Presets");
    EXPECT_TRUE (ui().waitingDialog()->message.contains ("???"));
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());
    editor->closeDialog (1);
    EXPECT_FALSE (ui().waitingDialog().has_value());
}

// The effects panel opens inside the window in the window's look; the host may close the window,
// and then delete the instrument, while its box is still open.
TEST (WindowLifecycle, EffectsPanelOpenWhenTheWindowAndTheInstrumentGo)
{
    zintar_tests::TemporaryHome home;
    zintar_tests::FocusReportAllowed focus;
    auto h = std::make_unique<ProcessorHarness>();
    std::unique_ptr<ZintarEditor> e (dynamic_cast<ZintarEditor*> (h->proc.createEditorIfNeeded()));
    EditorProbe ui { *e };
    // Opens the effects panel, which is placed inside the editor and uses the editor's look.
    ui.fxButton().onClick();
    ASSERT_TRUE (ui.fxPanel().isOpen());
    // The SafePointer becomes null when the callout box is deleted.
    juce::Component::SafePointer<juce::CallOutBox> box (ui.fxPanel().box);
    EXPECT_EQ (box->getParentComponent(), e.get());
    EXPECT_EQ (&box->getLookAndFeel(), &ui.laf());

    // Processor notice, editor, then processor: the order a host may tear things down in. The
    // message loop runs until the box is gone.
    h->proc.editorBeingDeleted (e.get());
    e.reset();
    h.reset();
    EXPECT_TRUE (zintar_tests::loopUntil ([&] { return box == nullptr; }));
}

TEST (WindowLifecycle, StandaloneShowsThePlayButtonAndSpaceToggles)
{
    zintar_tests::TemporaryHome home;
    // Must be set before the harness constructs its processor, and is reset right after so later
    // tests get a plain plug-in.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    {
        ProcessorHarness h;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (h.proc.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
        std::unique_ptr<ZintarEditor> e (dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded()));
        EditorProbe ui { *e };
        EXPECT_TRUE (ui.playButton().isVisible());
        // In the standalone app the play button is shown from the start, so the pen sits at x 418
        // and the minimum width is 1244.
        EXPECT_EQ (ui.penButton().getX(), 418);
        EXPECT_EQ (e->getConstrainer()->getMinimumWidth(), 1244);
        const bool playing = h.proc.boolParam ("play");
        EXPECT_TRUE (e->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
        EXPECT_EQ (h.proc.boolParam ("play"), ! playing);
        h.proc.editorBeingDeleted (e.get());
    }
}

// Runs audio blocks on a thread of its own, as a host's audio thread would.
struct AudioThread
{
    // The worker calls h.block() until stop is set, counting each block.
    explicit AudioThread (ProcessorHarness& harness) : h (harness)
    {
        h.keepAudio = false;
        worker = std::thread ([this] {
            while (! stop.load())
            {
                h.block();
                blocks.fetch_add (1);
            }
        });
    }
    ~AudioThread() { halt(); }
    // Sets stop and joins once. Since joinable is checked, the later call from the destructor does
    // nothing more.
    void halt()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }

    ProcessorHarness& h;
    // Both flags are atomic because the worker thread and the test thread both touch them.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread worker;
};

TEST (WindowLifecycle, OpenAndCloseWhileAudioRuns)
{
    zintar_tests::TemporaryHome home;
    ProcessorHarness h;
    h.drawLine (0.0f, 1.0f, 0.5f);
    AudioThread audio (h);
    // Twelve editors in turn while blocks keep running. Each polls, takes a key, adds shape 603,
    // resizes in steps of 40 × 30 up to 1600 × 970, paints, and closes.
    for (int i = 0; i < 12; ++i)
    {
        std::unique_ptr<ZintarEditor> e (dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded()));
        ASSERT_NE (e, nullptr);
        e->poll();
        e->keyPressed (juce::KeyPress ('4', {}, '4'));
        e->handleMenuResult (603);
        e->setSize (1160 + i * 40, 640 + i * 30);
        juce::Image img (juce::Image::ARGB, 200, 120, true);
        juce::Graphics g (img);
        // The image is smaller than the editor, so painting is clipped to 200 × 120.
        e->paintEntireComponent (g, false);
        h.proc.editorBeingDeleted (e.get());
    }
    audio.halt();
    // At least one block shows that audio really ran alongside the editors.
    EXPECT_GT (audio.blocks.load(), 0);
}

TEST (WindowLifecycle, WindowDeletedBeforeOrAfterAudioStops)
{
    zintar_tests::TemporaryHome home;
    // Both orders: the editor goes before the audio thread stops, or after it stops and resources
    // are released.
    for (bool windowFirst : { true, false })
    {
        ProcessorHarness h;
        h.drawLine (0.0f, 1.0f, 0.5f);
        auto audio = std::make_unique<AudioThread> (h);
        std::unique_ptr<ZintarEditor> e (dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded()));
        e->poll();
        if (windowFirst)
        {
            h.proc.editorBeingDeleted (e.get());
            e.reset();
            audio.reset();
        }
        else
        {
            audio.reset();
            h.proc.releaseResources();
            h.proc.editorBeingDeleted (e.get());
            e.reset();
        }
        // The instrument plays on and stops cleanly without its window: no voice is left sounding.
        h.keepAudio = true;
        // Audio runs again with playback stopped: 2 s to let voices end, then the buffers are
        // cleared and a last 0.1 s must be silent.
        h.head.playing = false;
        h.runSeconds (2.0);
        h.left.clear();
        h.right.clear();
        h.runSeconds (0.1);
        EXPECT_EQ (h.peak(), 0.0f) << (windowFirst ? "window first" : "audio first");
    }
}

TEST (WindowLifecycle, MenuResultAfterTheWindowIsGoneDoesNothing)
{
    zintar_tests::TemporaryHome home;
    ProcessorHarness h;
    auto* e = dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded());
    // The handler is taken while the editor is alive, and is called only after the editor has been
    // deleted.
    auto whenClosed = e->menuResultHandler();
    const bool before = h.proc.boolParam ("penVolume");
    h.proc.editorBeingDeleted (e);
    delete e;
    // ID 14 toggles penVolume on a live editor, so an unchanged value shows the call did nothing.
    whenClosed (14);
    EXPECT_EQ (h.proc.boolParam ("penVolume"), before);

    e = dynamic_cast<ZintarEditor*> (h.proc.createEditorIfNeeded());
    // A handler from a live editor does apply the toggle.
    e->menuResultHandler() (14);
    EXPECT_EQ (h.proc.boolParam ("penVolume"), ! before);
    h.proc.editorBeingDeleted (e);
    delete e;
}
} // namespace
