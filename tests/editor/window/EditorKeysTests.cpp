#include "editor/window/EditorKeys.h"

#include <gtest/gtest.h>

namespace
{
using K = qz::EditorKeyCommand;
using M = juce::ModifierKeys;

struct KeyCase
{
    const char* what;
    int keyCode;
    juce::juce_wchar text;
    int mods;
    bool ownTransport;
    K expected;
};

const int cmd = M::commandModifier;
const int shift = M::shiftModifier;
const int bs = juce::KeyPress::backspaceKey;
const int space = juce::KeyPress::spaceKey;

const KeyCase kCases[] = {
    // Command shortcuts as a typed character (as on other systems) ...
    { "Cmd+Z", 'Z', 'z', cmd, false, { K::undo } },
    { "Cmd+Shift+Z", 'Z', 'Z', cmd | shift, false, { K::redo } },
    { "Cmd+Y", 'Y', 'y', cmd, false, { K::redo } },
    { "Cmd+S", 'S', 's', cmd, false, { K::savePreset } },
    { "Cmd+Backspace", bs, 8, cmd, false, { K::clearLayer } },
    // ... and as X11 delivers them: a control code, with the key's symbol as the key code.
    { "Ctrl+Z on X11", 'z', 0x1A, cmd, false, { K::undo } },
    { "Ctrl+Shift+Z on X11", 'Z', 0x1A, cmd | shift, false, { K::redo } },
    { "Ctrl+Y on X11", 'y', 0x19, cmd, false, { K::redo } },
    { "Ctrl+S on X11", 's', 0x13, cmd, false, { K::savePreset } },
    { "Ctrl+Backspace on X11", bs, 0x08, cmd, false, { K::clearLayer } },
    { "Ctrl+3 on X11", '3', 0x1B, cmd, false, { K::pickColour, 2 } },
    { "Ctrl+` on X11", '`', 0, cmd, false, { K::toggleDebugOverlay } },
    { "Ctrl+B on X11", 'b', 0x02, cmd, false, { K::penTool } },
    // Without command, Z, Y, S and backspace are the host's.
    { "plain Z", 'Z', 'z', 0, false, {} },
    { "plain Y", 'Y', 'y', 0, false, {} },
    { "plain S", 'S', 's', 0, false, {} },
    { "plain backspace", bs, 8, 0, false, {} },
    { "escape", 0x1B, 0x1B, 0, false, {} },
    // Digits on the exact character: Shift+3 types "#", which is not a colour.
    { "1", '1', '1', 0, false, { K::pickColour, 0 } },
    { "3", '3', '3', 0, false, { K::pickColour, 2 } },
    { "9", '9', '9', 0, false, { K::pickColour, 8 } },
    { "0", '0', '0', 0, false, {} },
    { "Shift+3", '3', '#', shift, false, {} },
    // Letters without case, with any modifiers.
    { "b", 'B', 'b', 0, false, { K::penTool } },
    { "D", 'D', 'D', shift, false, { K::freehandLayer } },
    { "e", 'E', 'e', 0, false, { K::eraserTool } },
    { "g", 'G', 'g', 0, false, { K::gridLayer } },
    { "p", 'P', 'p', 0, false, { K::panic } },
    { "v", 'V', 'v', 0, false, { K::selectTool } },
    { "grave accent", '`', '`', 0, false, { K::toggleDebugOverlay } },
    { "@ is no grave accent", '@', '@', 0, false, {} },
    { "a letter outside ASCII", 0x17A, 0x17A, 0, false, {} },
    // Space only while the window runs its own transport.
    { "space, own transport", space, ' ', 0, true, { K::togglePlay } },
    { "space, host transport", space, ' ', 0, false, {} },
    { "x", 'X', 'x', 0, true, {} },
};

TEST (EditorKeys, CommandsByKey)
{
    for (const auto& c : kCases)
    {
        const auto got = qz::commandForKey (c.keyCode, c.text, M (c.mods), c.ownTransport);
        EXPECT_EQ (got.kind, c.expected.kind) << c.what;
        EXPECT_EQ (got.colour, c.expected.colour) << c.what;
    }
}

TEST (EditorKeys, TheFirstMatchingRuleWins)
{
    // Command+Z with shift is redo, never undo; Command+3 still picks a colour.
    EXPECT_EQ (qz::commandForKey (juce::KeyPress ('z', M (cmd | shift), 'Z'), false).kind, K::redo);
    EXPECT_EQ (qz::commandForKey (juce::KeyPress ('3', M (cmd), '3'), false), (K { K::pickColour, 2 }));
}
} // namespace
