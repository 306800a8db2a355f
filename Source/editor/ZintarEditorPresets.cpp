// The window's preset operations.
// TEMPORARY: the preset store and its dialogs are not in the tree yet; these keep the window's
// entry points in place and do only what needs no store.

#include "editor/ZintarEditor.h"

void ZintarEditor::savePreset() {}

void ZintarEditor::commitPreset (const juce::String&) {}

void ZintarEditor::refreshPresetList() { presetBox.clear (juce::dontSendNotification); }

void ZintarEditor::resetToDefault()
{
    proc.resetToDefault();
    clearBoardSelection();
    applyTheme();
    syncControls();
    midiChip.reset();
    audioChip.reset();
    board.repaint();
}

void ZintarEditor::deletePreset() {}
