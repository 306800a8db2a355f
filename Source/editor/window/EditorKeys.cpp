#include "editor/window/EditorKeys.h"

namespace qz
{
namespace
{
bool isControlCode (juce::juce_wchar c) noexcept { return c < 0x20 || c == 0x7F; }

// The character the key stands for: the typed one, or the key code when the typed one is a
// control code (the key code then carries the key's own symbol).
juce::juce_wchar effectiveCharacter (int keyCode, juce::juce_wchar text) noexcept
{
    if (! isControlCode (text))
        return text;
    return keyCode > 0 && keyCode < 0x110000 ? (juce::juce_wchar) keyCode : 0;
}

// Upper case for ASCII letters only; anything else is returned unchanged and matches no letter.
juce::juce_wchar letterOf (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') ? (juce::juce_wchar) (c - 0x20) : c;
}
} // namespace

EditorKeyCommand commandForKey (int keyCode, juce::juce_wchar textCharacter, juce::ModifierKeys mods,
                                bool spaceTogglesPlay) noexcept
{
    using K = EditorKeyCommand;
    const auto ch = effectiveCharacter (keyCode, textCharacter);
    const auto letter = letterOf (ch);
    const bool command = mods.isCommandDown();

    if (command && letter == 'Z')
        return { mods.isShiftDown() ? K::redo : K::undo };
    if (command && letter == 'Y')
        return { K::redo };
    if (command && letter == 'S')
        return { K::savePreset };
    if (command && keyCode == juce::KeyPress::backspaceKey)
        return { K::clearLayer };
    if (ch >= '1' && ch <= '9')
        return { K::pickColour, (int) (ch - '1') };

    switch (letter)
    {
        case 'B': return { K::penTool };
        case 'D': return { K::freehandLayer };
        case 'E': return { K::eraserTool };
        case 'G': return { K::gridLayer };
        case 'P': return { K::panic };
        case 'V': return { K::selectTool };
        case '`': return { K::toggleDebugOverlay };
        default: break;
    }

    if (keyCode == juce::KeyPress::spaceKey && spaceTogglesPlay)
        return { K::togglePlay };
    return {};
}
} // namespace qz
