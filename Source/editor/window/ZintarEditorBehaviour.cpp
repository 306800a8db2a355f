// The window at run time: the poll, the theme, the controls' state, the keyboard and the bodies of
// the controls' callbacks.

#include "editor/window/ZintarEditor.h"

// Called repeatedly. The theme is reapplied only when the processor's index differs from the
// cached one, the export chip is reset once per document revision, and the controls are then
// brought in line with the processor.
void ZintarEditor::poll()
{
    if (proc.themeIndex() != cachedTheme)
        applyTheme();

    // Any change of the drawing (a gesture, MIDI drawing, undo, a preset) makes the MIDI file stale.
    if (proc.document.revision != cachedRevision)
    {
        // Caching the revision first means one change resets the MIDI chip once, not on every
        // later poll.
        cachedRevision = proc.document.revision;
        midiChip.reset();
        // Both chips dim their ink while the board is empty: the audio chip too must show a change.
        audioChip.repaint();
    }
    syncControls();
    presets.followCurrentPreset();
    keyboardFocus.poll();
    // The peer is followed on each poll as well as on a hierarchy change, so the wake-up tracks
    // whichever native window currently hosts the editor.
    inputWake.follow (getPeer());
}

void ZintarEditor::parentHierarchyChanged() { inputWake.follow (getPeer()); }

// True in the standalone wrapper, or when the sync choice is at index 1; this decides whether the
// play button shows and how keys are mapped.
bool ZintarEditor::runsOwnTransport() const noexcept
{
    return proc.wrapperType == juce::AudioProcessor::wrapperType_Standalone
           || proc.choiceIndex (ZintarProcessor::pSync) == 1;
}

void ZintarEditor::applyTheme()
{
    // Stored first, so the next poll sees no difference and does not apply the theme again.
    cachedTheme = proc.themeIndex();
    laf.setTheme (static_cast<qz::ThemeId> (cachedTheme));
    tray.setChalkboard (cachedTheme == (int) qz::ThemeId::Chalkboard);
    tray.repaint();
    for (auto* label : labels)
        label->setColour (juce::Label::textColourId, laf.mutedText());
    // -1 matches no real width, so the logo is redrawn for the new theme.
    logoCacheWidth = -1;
    sendLookAndFeelChange();
    repaint();
}

// Every write below uses dontSendNotification, so showing the processor's state never fires the
// controls' callbacks and writes it back again.
void ZintarEditor::syncControls()
{
    const int layer = proc.choiceIndex (ZintarProcessor::pCanvas);

    // An out-of-range stored colour still selects a valid slot, and the tray is only touched when
    // its slot differs.
    const int colour = juce::jlimit (0, qz::kPenColours - 1, proc.windowSettings.penColour.load());
    if (tray.selectedSlot() != colour)
        tray.setSelected (colour, true);
    tray.showToolset (proc.windowSettings.toolset.load());
    tray.setDrawActive (proc.windowSettings.editTool == EditTool::pen);

    const auto quiet = juce::dontSendNotification;
    drawButton.setToggleState (layer != 1, quiet);
    gridButton.setToggleState (layer == 1, quiet);
    penButton.setToggleState (proc.windowSettings.editTool == EditTool::pen, quiet);
    eraserButton.setToggleState (proc.windowSettings.editTool == EditTool::eraser, quiet);
    selectButton.setToggleState (proc.windowSettings.editTool == EditTool::select, quiet);

    undoButton.setEnabled (! proc.document.undoStack.empty());
    redoButton.setEnabled (! proc.document.redoStack.empty());

    // A change of the play button's visibility changes the layout, so the size limits and bounds
    // are recomputed only then.
    const bool playVisible = runsOwnTransport();
    if (playVisible != playButton.isVisible())
    {
        playButton.setVisible (playVisible);
        applySizeLimits();
        resized();
    }
    playButton.setToggleState (proc.isOn (ZintarProcessor::pPlay), quiet);

    // The tolerance keeps a width that differs only by float noise from being pushed back into the
    // slider on every poll.
    if (std::abs (thicknessSlider.value - proc.windowSettings.penWidth) > 0.00001f)
        thicknessSlider.show (proc.windowSettings.penWidth);
    // The thumb shows the next stroke's ink: it follows the pen colour, the pen kind and the theme.
    thicknessSlider.followInk();

    const std::pair<juce::ComboBox*, int> bound[] = {
        { &keyBox, proc.choiceIndex (ZintarProcessor::pKey) },
        { &scaleBox, proc.choiceIndex (ZintarProcessor::pScale) },
        { &loopBox, proc.choiceIndex (ZintarProcessor::pLoop) },
        { &quantBox, proc.choiceIndex (ZintarProcessor::pQuant) },
        { &themeBox, proc.themeIndex() },
    };
    // Combo ids are choice index + 1, because id 0 means nothing selected: key index 0 shows as id
    // 1.
    for (auto [box, index] : bound)
        if (box->getSelectedId() != index + 1)
            box->setSelectedId (index + 1, quiet);
}

// Layer 1 is the grid and any other value the freehand drawing. The board is refreshed so it
// redraws the chosen layer.
void ZintarEditor::setEditLayer (int layer)
{
    proc.setChoice ("canvas", layer);
    clearBoardSelection();
    syncControls();
    board.refresh();
}

void ZintarEditor::setTool (EditTool tool)
{
    proc.windowSettings.editTool = tool;
    clearBoardSelection();
    syncControls();
}

void ZintarEditor::bindCombo (juce::ComboBox& box, const char* parameterId)
{
    box.clear (juce::dontSendNotification);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (proc.parameters.getParameter (parameterId)))
    {
        int id = 1;
        for (auto& name : choice->choices)
            box.addItem (name, id++);
        box.setSelectedId (choice->getIndex() + 1, juce::dontSendNotification);
    }
    // The callback keeps references to box and parameterId, so both must outlive the box's
    // onChange. Id 0 (a cleared box) is ignored.
    box.onChange = [this, &box, parameterId] {
        if (box.getSelectedId() > 0)
            proc.setChoice (parameterId, box.getSelectedId() - 1);
    };
}

void ZintarEditor::clearBoardSelection() { board.clearSelection(); }

bool ZintarEditor::documentHasContent() const noexcept
{
    return ! proc.document.composition.strokes.empty() || ! proc.document.grid.cells.empty();
}

void ZintarEditor::pickColour (int slot)
{
    proc.windowSettings.penColour = juce::jlimit (0, qz::kPenColours - 1, slot);
    proc.windowSettings.editTool = EditTool::pen;
    clearBoardSelection();
    syncControls();
}

void ZintarEditor::stepToolset (int step)
{
    // Adding kPenKinds keeps the sum non-negative for a backward step: toolset 0 with step -1
    // gives (kPenKinds - 1) % kPenKinds, the last kind.
    const int next = juce::jlimit (0, qz::kPenKinds - 1,
                                   (step + proc.windowSettings.toolset.load() + qz::kPenKinds) % qz::kPenKinds);
    proc.windowSettings.toolset = next;
    tray.showToolset (next);
    // Both exports sound different with another pen kind.
    midiChip.reset();
    audioChip.reset();
    thicknessSlider.followInk();
}

void ZintarEditor::undoRedo (bool redo)
{
    if (redo)
        proc.document.redo();
    else
        proc.document.undo();
    clearBoardSelection();
    midiChip.reset();
}

void ZintarEditor::clearCurrentLayer()
{
    // True clears the grid layer, false the freehand one.
    proc.document.clearLayer (proc.choiceIndex (ZintarProcessor::pCanvas) == 1);
    clearBoardSelection();
    midiChip.reset();
}

bool ZintarEditor::keyPressed (const juce::KeyPress& key)
{
    // A key that a dialog's field or the effects panel's sliders leave unused climbs up to the
    // window, their parent: typing a preset's name must not switch tools or stop the transport.
    if (keysBelongToAnOverlay())
        return false;
    // The command depends on whether the window runs its own transport.
    return runKeyCommand (qz::commandForKey (key, runsOwnTransport()));
}

bool ZintarEditor::keysBelongToAnOverlay() const
{
    return openDialogPlan.has_value() || fxPanel.isOpen() || isCurrentlyBlockedByAnotherModalComponent();
}

bool ZintarEditor::runKeyCommand (qz::EditorKeyCommand command)
{
    using K = qz::EditorKeyCommand;
    switch (command.kind)
    {
        // Returning false only here lets an unmapped key pass on to other key listeners; every
        // mapped command reports the key as used.
        case K::none: return false;
        case K::undo: undoRedo (false); break;
        case K::redo: undoRedo (true); break;
        case K::savePreset: savePreset(); break;
        case K::clearLayer: clearCurrentLayer(); break;
        case K::pickColour: pickColour (command.colour); break;
        case K::penTool: setTool (EditTool::pen); break;
        case K::freehandLayer: setEditLayer (0); break;
        case K::eraserTool: setTool (EditTool::eraser); break;
        case K::gridLayer: setEditLayer (1); break;
        case K::panic: proc.panic(); break;
        // Unlike setTool, choosing select this way keeps the board's current selection.
        case K::selectTool:
            proc.windowSettings.editTool = EditTool::select;
            syncControls();
            break;
        case K::toggleDebugOverlay:
            proc.windowSettings.debugOverlay = ! proc.windowSettings.debugOverlay;
            board.refresh();
            break;
        // Flips the play parameter; while its own transport runs, poll then shows the new state on
        // the play button.
        case K::togglePlay: proc.setBool ("play", ! proc.boolParam ("play")); break;
    }
    return true;
}
