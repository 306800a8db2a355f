#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The preset dialogs and the delete popup. Each dialog is described as data (testable without a
// display) and built by makeDialog. The window adds a built dialog as a modal child of itself (a
// separate top-level window can open behind a plug-in host's window, and a child closes with the
// window), enters its modal state with a callback that checks the window still exists, and hands
// the result to PresetController. The name and replace dialogs take the window's look and feel;
// the delete and start-again dialogs the framework's default one (`usesWindowLook` says which).
namespace qz::presetdialogs
{
struct ButtonPlan
{
    juce::String text;
    int result;
    juce::KeyPress key;       // invalid: no shortcut
    juce::KeyPress secondKey; // invalid: no second shortcut
};

struct DialogPlan
{
    juce::String title;
    juce::String message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    bool usesWindowLook = true;
    juce::String textFieldName; // empty: no text field
    juce::String textFieldContent;
    std::vector<ButtonPlan> buttons;
};

// "Save drawing", with the text field "name": "Save" (1, Return), "Cancel" (0, Escape).
DialogPlan nameDialog (const juce::String& initialName);

// "Replace drawing?": "Replace" (1, Return), "Keep both" (2), "Cancel" (0, Escape).
DialogPlan replaceDialog (const juce::String& name);

// "Delete preset", with a warning icon: "Delete" (1), "Cancel" (0, Escape).
DialogPlan deleteDialog (const juce::String& name);

// "Start again", with a question icon: "Default" (1), "Cancel" (0, Escape).
DialogPlan startAgainDialog();

// A preset step that failed or was refused: its message and "OK" (1, Return or Escape).
DialogPlan noticeDialog (const juce::String& title, const juce::String& message);

// Builds the alert window of a dialog, not yet shown, in the window's look or the framework's
// default one as the dialog asks. The dialog keeps pointing at `windowLook`: it must go first.
std::unique_ptr<juce::AlertWindow> makeDialog (const DialogPlan& plan, juce::LookAndFeel& windowLook);

// The popup of presets to delete: item ID = position in the list + 1.
juce::PopupMenu makeDeleteMenu (const juce::StringArray& names);
} // namespace qz::presetdialogs
