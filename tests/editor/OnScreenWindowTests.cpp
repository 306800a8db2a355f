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

// Whether a text field shows its caret (it blinks: ask more than once).
bool caretShows (juce::Component& field)
{
    for (auto* child : field.getChildren())
        if (dynamic_cast<juce::CaretComponent*> (child) != nullptr && child->isVisible())
            return true;
    for (auto* child : field.getChildren())
        if (caretShows (*child))
            return true;
    return false;
}

using OnScreen = OnScreenWindow;

TEST_F (OnScreen, TheKeysWorkFromTheStartWithoutAClick)
{
    EXPECT_TRUE (loopUntil ([&] { return editor->board.hasKeyboardFocus (false); }));
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
    screen::key ("d");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 0; }));
}

TEST_F (OnScreen, TypingIntoTheNameDialogNeverReachesTheShortcuts)
{
    ASSERT_TRUE (loopUntil ([&] { return editor->board.hasKeyboardFocus (false); }));
    const bool playing = harness->proc.boolParam ("play");

    click (editor->saveButton);
    ASSERT_TRUE (loopUntil ([&] { return editor->dialog != nullptr; }));
    auto* field = editor->dialog->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (loopUntil ([&] { return field->hasKeyboardFocus (false) && caretShows (*field); }));
    EXPECT_EQ (field->getHighlightedText(), "My Zintar") << "the name is selected, so typing replaces it";

    // "g" and "d" switch layers and space plays, everywhere but here.
    screen::type ("grid song");
    EXPECT_TRUE (loopUntil ([&] { return field->getText() == "grid song"; })) << field->getText();
    EXPECT_EQ (choice ("canvas"), 0);
    EXPECT_EQ (harness->proc.boolParam ("play"), playing);

    // Escape cancels, and the keys are the window's again.
    screen::key ("Escape");
    ASSERT_TRUE (loopUntil ([&] { return ! editor->openDialogSpec.has_value(); }));
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());
    EXPECT_TRUE (loopUntil ([&] { return editor->board.hasKeyboardFocus (false); }));
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));

    // Return saves what was typed.
    click (editor->saveButton);
    ASSERT_TRUE (loopUntil ([&] { return editor->dialog != nullptr; }));
    screen::type ("Song");
    screen::key ("Return");
    EXPECT_TRUE (loopUntil ([&] { return home.preset ("Song").existsAsFile(); }));
    EXPECT_EQ (harness->proc.presetName, "Song");
    EXPECT_EQ (choice ("canvas"), 1);
    EXPECT_TRUE (loopUntil ([&] { return editor->board.hasKeyboardFocus (false); }));

    // A dialog without a field leaves letters unused: they still stop at the dialog.
    click (editor->saveButton);
    ASSERT_TRUE (loopUntil ([&] { return editor->dialog != nullptr; }));
    screen::key ("Return"); // "Song" again: the replace dialog follows
    ASSERT_TRUE (loopUntil ([&] { return editor->dialog != nullptr && editor->openDialogSpec->title == "Replace drawing?"; }));
    screen::type ("d ");
    settle();
    EXPECT_EQ (choice ("canvas"), 1);
    EXPECT_EQ (harness->proc.boolParam ("play"), playing);
    screen::key ("Escape");
    EXPECT_TRUE (loopUntil ([&] { return ! editor->openDialogSpec.has_value(); }));
    EXPECT_EQ (qz::PresetStore::names(), juce::StringArray ("Song"));
}

TEST_F (OnScreen, TheEffectsPanelAndTheMenusKeepTheirKeys)
{
    const bool playing = harness->proc.boolParam ("play");
    click (editor->fxButton);
    ASSERT_TRUE (loopUntil ([&] { return editor->fxPanel.isOpen(); }));
    screen::key ("g");
    screen::key ("space");
    settle();
    EXPECT_EQ (choice ("canvas"), 0);
    EXPECT_EQ (harness->proc.boolParam ("play"), playing);
    screen::key ("Escape");
    ASSERT_TRUE (loopUntil ([&] { return ! editor->fxPanel.isOpen(); }));
    EXPECT_TRUE (loopUntil ([&] { return editor->hasKeyboardFocus (true); }));
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));

    click (editor->settingsButton);
    ASSERT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    screen::key ("d");
    settle();
    EXPECT_EQ (choice ("canvas"), 1);
    screen::key ("Escape");
    ASSERT_TRUE (loopUntil ([&] { return openMenu() == nullptr; }));
    EXPECT_TRUE (loopUntil ([&] { return editor->hasKeyboardFocus (true); }));
    screen::key ("d");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 0; }));
}

TEST_F (OnScreen, AControlOutsideTheInstrumentDoesNotKeepTheKeys)
{
    // The stand-alone program's Options button keeps the focus after its file dialogs close.
    click (titleButton);
    rest();
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
    EXPECT_TRUE (editor->board.hasKeyboardFocus (false));
}

TEST_F (OnScreen, TheKeysComeBackAfterADialogWindowOfTheProgramCloses)
{
    // Like the stand-alone program's file dialogs: a modal window of its own over the window.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("Save current state").withButton ("Cancel"), nullptr);
    juce::Component* dialog = nullptr;
    ASSERT_TRUE (loopUntil ([&] { return (dialog = juce::Component::getCurrentlyModalComponent()) != nullptr && dialog->isShowing(); }));
    ASSERT_TRUE (dialog->isOnDesktop());
    juce::Button* cancel = nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            cancel = b;
    ASSERT_NE (cancel, nullptr);
    screen::key ("g");
    settle();
    EXPECT_EQ (choice ("canvas"), 0);

    click (*cancel);
    ASSERT_TRUE (loopUntil ([&] { return juce::Desktop::getInstance().getNumComponents() == windowsBefore; }));
    EXPECT_TRUE (loopUntil ([&] { return editor->board.hasKeyboardFocus (false); }));
    rest();
    settle (300); // the user's next key comes a moment later: the platform is still closing the dialog
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
}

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
