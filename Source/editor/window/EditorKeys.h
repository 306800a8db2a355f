#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qz
{
// The window's keyboard shortcuts as plain data: which command a key press asks for. The window
// carries the commands out; keeping the matching apart lets it be checked key by key.
struct EditorKeyCommand
{
    enum Kind
    {
        none,
        undo,
        redo,
        savePreset,
        clearLayer,
        pickColour, // `colour` holds 0..8
        penTool,
        freehandLayer,
        eraserTool,
        gridLayer,
        panic,
        selectTool,
        toggleDebugOverlay,
        togglePlay
    };

    Kind kind = none;
    int colour = -1;

    bool operator== (const EditorKeyCommand& o) const noexcept { return kind == o.kind && colour == o.colour; }
};

// The command of a key press, or `none` when the window leaves the key to the host.
//
// Letters match on the typed character without case, digits and the grave accent on the exact
// character, backspace and space on the key code. While Ctrl is held, X11 turns the typed character
// into a control code (Ctrl+Z arrives as 0x1A, Ctrl+2 and Ctrl+` as 0); for such characters the
// key code stands in for it. `spaceTogglesPlay`: the window runs its own transport (the stand-alone
// program, or "sync" set to Free); otherwise space is the host's.
EditorKeyCommand commandForKey (int keyCode, juce::juce_wchar textCharacter, juce::ModifierKeys mods,
                                bool spaceTogglesPlay) noexcept;

inline EditorKeyCommand commandForKey (const juce::KeyPress& key, bool spaceTogglesPlay) noexcept
{
    return commandForKey (key.getKeyCode(), key.getTextCharacter(), key.getModifiers(), spaceTogglesPlay);
}
} // namespace qz
