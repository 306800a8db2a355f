/*
 * Connects the processor's current preset to the preset combo box and to PresetStore's files. The
 * box holds "Default" (ID 9002), then, when any preset files exist, the listed presets as IDs 1..n
 * and "Delete a preset..." (ID 9001). `shownName` records which current name the box last showed,
 * so the window's poll can notice when the host swapped the state. Save runs as nameChosen, then,
 * after any dialog, commitPreset or keepBothName; load and delete go through the store first, and
 * the processor's name is changed only after the file step succeeded.
 */
#include "editor/presets/PresetController.h"

#include "editor/presets/PresetStore.h"
#include "plugin/PluginProcessor.h"

namespace qz
{
namespace
{
using Outcome = PresetController::Outcome;

Outcome failure (const juce::String& message) { return { Outcome::Kind::failed, message }; }

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace

PresetController::PresetController (ZintarProcessor& p, juce::ComboBox& presetBox) : processor (p), box (presetBox) {}

//==============================================================================
void PresetController::refreshPresetList()
{
    // dontSendNotification here and on every later selection keeps rebuilding the box from firing
    // presetPicked.
    box.clear (juce::dontSendNotification);
    box.addItem ("Default", defaultItemId);
    const auto list = PresetStore::names();
    if (! list.isEmpty())
    {
        box.addSeparator();
        for (int i = 0; i < list.size(); ++i)
            box.addItem (list[i], i + 1);
        box.addSeparator();
        box.addItem ("Delete a preset...", deleteItemId);
    }
    showCurrentPreset();
}

void PresetController::showCurrentPreset()
{
    // Recorded before anything is selected, so followCurrentPreset compares against exactly what
    // the box now shows.
    shownName = processor.presetName();
    box.setTextWhenNothingSelected (shownName.isEmpty() ? juce::String ("Untitled") : shownName);
    if (shownName.isEmpty() || ! selectPreset (shownName))
        deselect();
}

bool PresetController::followCurrentPreset()
{
    if (processor.presetName() == shownName)
        return false;
    refreshPresetList();
    return true;
}

// Only preset items: a preset may be called "Default" too.
bool PresetController::selectPreset (const juce::String& name)
{
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const int id = box.getItemId (i);
        // IDs from 1 up to, but not including, 9001 leave out both action items, so a preset
        // called "Default" selects the preset, not the start-again item.
        if (id > 0 && id < deleteItemId && box.getItemText (i) == name)
        {
            box.setSelectedId (id, juce::dontSendNotification);
            return true;
        }
    }
    return false;
}

void PresetController::deselect() { box.setSelectedId (0, juce::dontSendNotification); }

//==============================================================================
juce::String PresetController::initialName() const
{
    return processor.presetName().isEmpty() ? juce::String ("My Zintar") : processor.presetName();
}

PresetController::SaveStep PresetController::nameChosen (const juce::String& typed) const
{
    // Nothing happens for a blank or all-space name, not even a message.
    if (PresetStore::isBlank (typed))
        return {};
    const auto text = typed.trim();
    const auto stored = PresetStore::storedName (text);
    if (stored.isEmpty())
        return { SaveStep::Kind::refused, text,
                 "The name " + quoted (text) + " has no characters a file name can hold. Please choose another name." };

    // Two typed names can lead to one file ("Song #2" and "Song 2"): the file decides, not the text.
    const auto file = PresetStore::fileFor (stored);
    // A folder or other non-file already holding the file name refuses the save rather than asking
    // to replace it.
    if (const auto taken = PresetStore::takenByOther (file); taken.failed())
        return { SaveStep::Kind::refused, stored, taken.getErrorMessage() };
    // Both tests are made, so the replace dialog also comes up when the file exists but is not
    // listed.
    if (PresetStore::names().contains (stored) || (file != juce::File() && file.exists()))
        return { SaveStep::Kind::askReplace, stored, {} };
    return { SaveStep::Kind::commit, stored, {} };
}

juce::String PresetController::uniqueName (const juce::String& text,
                                           const std::function<bool (const juce::String&)>& taken)
{
    const auto base = text.trim();
    if (base.isEmpty())
        return {};
    if (! taken (base))
        return base;
    // For "Song" when "Song" and "Song 2" are taken, k=2 fails and k=3 returns "Song 3";
    // fittingStart shortens the base so base plus suffix still fits the name and byte limits, and
    // trimEnd drops a space the cut may leave before the suffix.
    for (int k = 2; k < 100000; ++k)
    {
        const auto suffix = " " + juce::String (k);
        const auto candidate = PresetStore::fittingStart (base, suffix).trimEnd() + suffix;
        if (! taken (candidate))
            return candidate;
    }
    return {};
}

juce::String PresetController::keepBothName (const juce::String& name) const
{
    const auto list = PresetStore::names();
    // The name is reduced to its stored form first, so candidates are compared in the same form as
    // listed names and files.
    return uniqueName (PresetStore::storedName (name), [&list] (const juce::String& candidate) {
        const auto file = PresetStore::fileFor (candidate);
        return list.contains (candidate) || (file != juce::File() && file.exists());
    });
}

PresetController::Outcome PresetController::commitPreset (const juce::String& name)
{
    if (PresetStore::isBlank (name))
        return {};
    const auto stored = PresetStore::storedName (name);
    if (stored.isEmpty())
        return failure ("The name " + quoted (name.trim())
                        + " has no characters a file name can hold. Please choose another name.");

    // Built before the current preset changes: the file keeps the name that was current before.
    const auto state = processor.buildState();
    // A failed write returns before the processor is touched, leaving the current preset name and
    // saved-state cache as they were.
    const auto written = PresetStore::write (stored, state);
    if (written.failed())
        return failure (written.getErrorMessage());

    // The cache is refreshed only after the new name is set; the list is rebuilt last so the box
    // can select the just-written preset.
    processor.setPresetName (stored);
    processor.refreshSavedStateCache();
    refreshPresetList();
    return { Outcome::Kind::saved, {} };
}

//==============================================================================
PresetController::Outcome PresetController::presetPicked()
{
    // The two action items are never shown as picked: the box goes back to the current preset.
    const int id = box.getSelectedId();
    if (id == defaultItemId)
    {
        showCurrentPreset();
        return { Outcome::Kind::startAgain, {} };
    }
    if (id == deleteItemId)
    {
        showCurrentPreset();
        return { Outcome::Kind::deleteOne, {} };
    }
    // ID 0 (nothing selected) gives empty text and so no action.
    const auto text = id > 0 ? box.getItemText (box.getSelectedItemIndex()) : juce::String();
    if (text.isEmpty())
        return {};
    return loadPreset (text);
}

PresetController::Outcome PresetController::loadPreset (const juce::String& listedName)
{
    juce::String error;
    const auto state = PresetStore::read (listedName, error);
    // applyState reads the whole state before it changes anything, so a refused file leaves the
    // instrument exactly as it was, sounding notes included.
    if (! state.isValid() || ! processor.applyState (state, true))
    {
        showCurrentPreset();
        // The store's own error is preferred; the generic text covers a state that read fine but
        // that applyState refused.
        return failure (error.isNotEmpty() ? error : "The preset " + quoted (listedName) + " is damaged.");
    }
    // The new drawing has been applied; the notes of the old one stop now, voices released.
    processor.panic();
    processor.setPresetName (listedName);
    processor.refreshSavedStateCache();
    showCurrentPreset();
    return { Outcome::Kind::changed, {} };
}

PresetController::Outcome PresetController::deleteListedPreset (const juce::String& listedName)
{
    const auto removed = PresetStore::remove (listedName);
    // The current name is cleared only when the deleted file was the current preset; the list is
    // rebuilt even on failure so the box matches the folder.
    if (removed.wasOk() && processor.presetName() == listedName)
    {
        processor.setPresetName ({});
        processor.refreshSavedStateCache();
    }
    refreshPresetList();
    if (removed.failed())
        return failure (removed.getErrorMessage());
    return { Outcome::Kind::deleted, {} };
}

//==============================================================================
bool PresetController::boardHasContent() const
{
    // Only strokes and grid cells count; other settings on their own never make start-again ask
    // first.
    return ! processor.document.composition.strokes.empty() || ! processor.document.grid.cells.empty();
}

PresetController::Outcome PresetController::startAgain()
{
    // Sounding notes are stopped before the reset.
    processor.panic();
    processor.resetToDefault();
    refreshPresetList();
    return { Outcome::Kind::changed, {} };
}
} // namespace qz
