// The window as a user meets it on a screen: where the keys go (at the start, in dialogs, menus and
// the effects panel, after a control outside the instrument or a window of the program took them),
// the preset box, the controls at the smallest size, what repaints when its inputs change, the
// wheel over the tray, and the size it opens at. Everything goes through the X server: real clicks,
// keys and wheel turns in, the screen's own pixels out.

#include "OnScreenWindow.h"

#include "editor/PresetStore.h"

namespace
{
using zintar_tests::loopUntil;
using zintar_tests::OnScreenWindow;
namespace screen = zintar_tests::screen;

using OnScreen = OnScreenWindow;

TEST_F (OnScreen, AtTheSmallestSizeWithPlayEveryControlIsWholeAndTheSettingsOpen)
{
    ASSERT_TRUE (editor->playButton.isVisible());
    const int smallest = editor->getConstrainer()->getMinimumWidth();
    EXPECT_EQ (smallest, qz::EditorLayout::minWidth (true));
    editor->setSize (smallest, qz::EditorLayout::kMinHeight);
    settle (200);
    EXPECT_EQ (editor->settingsButton.getWidth(), 40);
    EXPECT_EQ (editor->playButton.getWidth(), 78);
    EXPECT_EQ (editor->settingsButton.getRight(), editor->getWidth() - 16);
    EXPECT_GE (editor->tray.getWidth(), 196);

    click (editor->settingsButton);
    EXPECT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    screen::key ("Escape");
    EXPECT_TRUE (loopUntil ([&] { return openMenu() == nullptr; }));
}

TEST_F (OnScreen, TheWindowOpensWithinTheScreen)
{
    // This screen is a laptop's: too low for the default height.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    ASSERT_LT (userArea.getHeight(), qz::EditorLayout::kDefaultHeight + qz::EditorLayout::kFrameHeight);
    const auto expected = qz::openingSize (userArea, true);
    EXPECT_EQ (editor->getWidth(), expected.x);
    EXPECT_EQ (editor->getHeight(), expected.y);
    EXPECT_EQ (editor->getHeight(), userArea.getHeight() - qz::EditorLayout::kFrameHeight);
    EXPECT_TRUE (userArea.contains (window->getScreenBounds())) << window->getScreenBounds().toString();
}
} // namespace
