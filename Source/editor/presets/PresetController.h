#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZintarProcessor;

namespace qz
{
// The window's preset operations without their dialogs: it fills the preset combo box, saves,
// loads and deletes presets and starts the instrument again. The window opens the dialogs and
// popups (PresetDialogs.h) and hands what the user chose to these functions. Message thread only.
class PresetController
{
public:
    static constexpr int defaultItemId = 9002;
    static constexpr int deleteItemId = 9001;

    PresetController (ZintarProcessor& processor, juce::ComboBox& presetBox);

    // What a step asks of the window.
    struct Outcome
    {
        enum class Kind
        {
            nothing,    // nothing changed
            saved,      // a preset was written and is now current
            deleted,    // a preset was deleted
            changed,    // a preset was loaded or the instrument started again: the window clears the
                        // board's selection, applies the theme, syncs its controls, resets both drag
                        // chips and brings the board up to date
            startAgain, // the user picked "Default": the window runs its start-again flow
            deleteOne,  // the user picked "Delete a preset...": the window opens the delete popup
            failed      // refused or failed: the window shows `message`; nothing changed
        };
        Kind kind = Kind::nothing;
        juce::String message;
    };

    // Rebuilds the combo box from the preset folder and shows the current preset in it.
    void refreshPresetList();

    // Shows the current preset in the box: its item selected when it is listed; otherwise nothing is
    // selected and the box reads the current name, or "Untitled" when none is current.
    void showCurrentPreset();
    // Called by the window's poll: when the current preset changed behind the box's back (a state
    // that the host restored), rebuilds the box and shows it. True when it did.
    bool followCurrentPreset();

    // The text the name dialog starts with: the current preset, or "My Zintar".
    juce::String initialName() const;

    // What follows when the name dialog closes with "Save".
    struct SaveStep
    {
        enum class Kind
        {
            nothing,    // blank name: nothing more
            commit,     // commitPreset (name)
            askReplace, // a preset of that name exists: open the replace dialog for `name`
            refused     // no usable name, or its file name is taken by a folder: show `message`
        };
        Kind kind = Kind::nothing;
        juce::String name;
        juce::String message;
    };
    SaveStep nameChosen (const juce::String& typed) const;

    // The name "Keep both" saves under: the name, or the name with " 2", " 3", ... when taken.
    juce::String keepBothName (const juce::String& name) const;

    // Writes the current state as the preset of a name and makes it the current preset.
    Outcome commitPreset (const juce::String& name);

    // The change callback of the combo box: loads a picked preset, or says which flow to start.
    Outcome presetPicked();

    // Loads a preset by its listed name. A file that is not the instrument's state changes nothing.
    Outcome loadPreset (const juce::String& listedName);

    // Deletes a listed preset (after the delete dialog said "Delete").
    Outcome deleteListedPreset (const juce::String& listedName);

    // Whether starting again should ask first: the board holds strokes (muted ones too) or cells.
    bool boardHasContent() const;

    // Starts again from a blank board (after the start-again dialog, or at once on an empty board).
    Outcome startAgain();

    // The first of text, "text 2", "text 3", ... that `taken` does not hold, never longer than a
    // stored name may be. Empty when every candidate is taken.
    static juce::String uniqueName (const juce::String& text, const std::function<bool (const juce::String&)>& taken);

private:
    ZintarProcessor& processor;
    juce::ComboBox& box;

    bool selectPreset (const juce::String& name);
    void deselect();

    // The current preset's name as the box last showed it.
    juce::String shownName;
};
} // namespace qz
