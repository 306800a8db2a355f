// The window as a user meets it on a screen: where the keys go (at the start, in dialogs, menus and
// the effects panel, after a control outside the instrument or a window of the program took them),
// the preset box, the controls at the smallest size, what repaints when its inputs change, the
// wheel over the tray, and the size it opens at. Everything goes through the X server: real clicks,
// keys and wheel turns in, the screen's own pixels out.

#include "OnScreenWindow.h"

#include "../GoldenImage.h"
#include "../controls/ToolTrayProbe.h"

#include "editor/presets/PresetStore.h"

namespace
{
using zintar_tests::loopUntil;
using zintar_tests::OnScreenWindow;
using zintar_tests::over;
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
    EXPECT_TRUE (loopUntil ([&] { return ui().board().hasKeyboardFocus (false); }));
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
    screen::key ("d");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 0; }));
}

// Input that reached the window's connection while the window was busy talking to the X server
// waits in the client library's queue: it is handled all the same, without more input to wake it.
TEST_F (OnScreen, InputThatArrivesWhileTheWindowIsBusyIsHandled)
{
    ASSERT_TRUE (loopUntil ([&] { return ui().board().hasKeyboardFocus (false); }));
    auto busyWithTheServer = [&] { (void) editor->getPeer()->isFocused(); }; // a round trip
    screen::key ("g");
    busyWithTheServer();
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));

    const bool playing = harness->proc.boolParam ("play");
    screen::click (centreOf (ui().playButton()));
    busyWithTheServer();
    EXPECT_TRUE (loopUntil ([&] { return harness->proc.boolParam ("play") != playing; }));
}

// Keys that come before the focus does (a busy start, a click elsewhere first) are the window's.
TEST_F (OnScreen, KeysThatReachTheTopLevelWindowFirstAreTheWindows)
{
    window->grabKeyboardFocus(); // as the framework does when the platform's focus comes back
    ASSERT_TRUE (window->hasKeyboardFocus (false));
    // Handled at once, as a key waiting behind the focus change is, before the window can move the
    // focus on (it hears of focus changes later).
    window->getPeer()->handleKeyPress (juce::KeyPress ('g', {}, 'g'));
    EXPECT_EQ (choice ("canvas"), 1);
    EXPECT_TRUE (ui().board().hasKeyboardFocus (false));
    // A key the window leaves unused stays unused.
    EXPECT_FALSE (window->getPeer()->handleKeyPress (juce::KeyPress ('q', {}, 'q')));
}

TEST_F (OnScreen, TypingIntoTheNameDialogNeverReachesTheShortcuts)
{
    ASSERT_TRUE (loopUntil ([&] { return ui().board().hasKeyboardFocus (false); }));
    const bool playing = harness->proc.boolParam ("play");

    click (ui().saveButton());
    ASSERT_TRUE (loopUntil ([&] { return ui().dialogOnScreen() != nullptr; }));
    auto* field = ui().dialogOnScreen()->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_TRUE (loopUntil ([&] { return field->hasKeyboardFocus (false) && caretShows (*field); }));
    EXPECT_EQ (field->getHighlightedText(), "My Zintar") << "the name is selected, so typing replaces it";

    // "g" and "d" switch layers and space plays, everywhere but here.
    screen::type ("grid song");
    EXPECT_TRUE (loopUntil ([&] { return field->getText() == "grid song"; })) << field->getText();
    EXPECT_EQ (choice ("canvas"), 0);
    EXPECT_EQ (harness->proc.boolParam ("play"), playing);

    // Escape cancels, and the keys are the window's again.
    closeDialogWithEscape();
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());
    EXPECT_TRUE (loopUntil ([&] { return ui().board().hasKeyboardFocus (false); }));
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));

    // Return saves what was typed.
    click (ui().saveButton());
    ASSERT_TRUE (loopUntil ([&] { return ui().dialogOnScreen() != nullptr; }));
    screen::type ("Song");
    screen::key ("Return");
    EXPECT_TRUE (loopUntil ([&] { return home.preset ("Song").existsAsFile(); }));
    EXPECT_EQ (harness->proc.presetName(), "Song");
    EXPECT_EQ (choice ("canvas"), 1);
    EXPECT_TRUE (loopUntil ([&] { return ui().board().hasKeyboardFocus (false); }));

    // A dialog without a field leaves letters unused: they still stop at the dialog.
    click (ui().saveButton());
    ASSERT_TRUE (loopUntil ([&] { return ui().dialogOnScreen() != nullptr; }));
    screen::key ("Return"); // "Song" again: the replace dialog follows
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Replace drawing?"); }));
    screen::type ("d ");
    settle();
    EXPECT_EQ (choice ("canvas"), 1);
    EXPECT_EQ (harness->proc.boolParam ("play"), playing);
    closeDialogWithEscape();
    EXPECT_EQ (qz::PresetStore::names(), juce::StringArray ("Song"));
}

TEST_F (OnScreen, TheEffectsPanelAndTheMenusKeepTheirKeys)
{
    const bool playing = harness->proc.boolParam ("play");
    click (ui().fxButton());
    ASSERT_TRUE (loopUntil ([&] { return ui().fxPanel().isOpen(); }));
    screen::key ("g");
    screen::key ("space");
    settle();
    EXPECT_EQ (choice ("canvas"), 0);
    EXPECT_EQ (harness->proc.boolParam ("play"), playing);
    screen::key ("Escape");
    ASSERT_TRUE (loopUntil ([&] { return ! ui().fxPanel().isOpen(); }));
    EXPECT_TRUE (loopUntil ([&] { return editor->hasKeyboardFocus (true); }));
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));

    click (ui().settingsButton());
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
    EXPECT_TRUE (ui().board().hasKeyboardFocus (false));
}

TEST_F (OnScreen, TheKeysComeBackAfterADialogWindowOfTheProgramCloses)
{
    // Like the stand-alone program's file dialogs: a modal window of its own over the window.
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
    juce::AlertWindow::showAsync (juce::MessageBoxOptions().withTitle ("Save current state").withButton ("Cancel"),
                                  nullptr);
    juce::Component* dialog = nullptr;
    ASSERT_TRUE (loopUntil (
        [&] { return (dialog = juce::Component::getCurrentlyModalComponent()) != nullptr && dialog->isShowing(); }));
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
    EXPECT_TRUE (loopUntil ([&] { return ui().board().hasKeyboardFocus (false); }));
    rest();
    settle (300); // the user's next key comes a moment later: the platform is still closing the dialog
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
}

TEST_F (OnScreen, ThePresetBoxShowsTheCurrentPresetAfterLoadsAndDeletes)
{
    auto& box = ui().presetBox();
    auto pick = [&] (const juce::String& text) {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
        settle();
    };
    // The box shows its text in full ink, not as the greyed text of an empty box.
    auto shownInFullInk = [&] {
        const auto area = box.getScreenBounds().withTrimmedLeft (12).withTrimmedRight (36).reduced (0, 8);
        const auto shot = screen::grab (area);
        float darkest = 1.0f;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                darkest = std::min (darkest, shot.getPixelAt (x, y).getPerceivedBrightness());
        return darkest < 0.3f;
    };
    auto deleteThroughThePopup = [&] (int downs) {
        pick ("Delete a preset...");
        ASSERT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
        for (int i = 0; i < downs; ++i)
            screen::key ("Down");
        screen::key ("Return");
        ASSERT_TRUE (loopUntil ([&] { return ui().dialogOnScreen() != nullptr; }));
        settle();
        juce::Button* confirm = nullptr;
        for (auto* child : ui().dialogOnScreen()->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "Delete")
                confirm = b;
        ASSERT_NE (confirm, nullptr);
        click (*confirm);
        ASSERT_TRUE (loopUntil ([&] { return ! ui().waitingDialog().has_value(); }));
        settle();
    };

    editor->commitPreset ("Other");
    editor->commitPreset ("Song");
    pick ("Other");
    pick ("Song");
    ASSERT_EQ (harness->proc.presetName(), "Song");

    // Opening the delete popup leaves the box on the current preset.
    pick ("Delete a preset...");
    ASSERT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    EXPECT_EQ (box.getText(), "Song");
    EXPECT_TRUE (shownInFullInk());
    screen::key ("Escape");
    ASSERT_TRUE (loopUntil ([&] { return openMenu() == nullptr; }));
    EXPECT_EQ (box.getText(), "Song");

    deleteThroughThePopup (1); // "Other", the first entry
    EXPECT_EQ (qz::PresetStore::names(), juce::StringArray ("Song"));
    EXPECT_EQ (box.getText(), "Song");
    EXPECT_TRUE (shownInFullInk());

    deleteThroughThePopup (1); // the current one
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());
    EXPECT_EQ (harness->proc.presetName(), "");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Untitled");
}

TEST_F (OnScreen, AtTheSmallestSizeWithPlayEveryControlIsWholeAndTheSettingsOpen)
{
    ASSERT_TRUE (ui().playButton().isVisible());
    const int smallest = editor->getConstrainer()->getMinimumWidth();
    EXPECT_EQ (smallest, qz::EditorLayout::minWidth (true));
    editor->setSize (smallest, qz::EditorLayout::kMinHeight);
    settle (200);
    EXPECT_EQ (ui().settingsButton().getWidth(), 40);
    EXPECT_EQ (ui().playButton().getWidth(), 78);
    EXPECT_EQ (ui().settingsButton().getRight(), editor->getWidth() - 16);
    EXPECT_GE (ui().tray().getWidth(), 196);

    click (ui().settingsButton());
    EXPECT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    screen::key ("Escape");
    EXPECT_TRUE (loopUntil ([&] { return openMenu() == nullptr; }));
}

TEST_F (OnScreen, TheAudioChipAndTheThumbRepaintWhenTheirInputsChange)
{
    auto& laf = ui().laf();
    // The audio chip's first bar, 1.7 wide from x 13: its pixel 13 is all ink.
    const auto bar = on (ui().audioChip(), { 13, 2 + (ui().audioChip().getHeight() - 4) / 2 });
    const auto dimmed = over (laf.controlFill(), laf.text().withAlpha ((juce::uint8) 0x59));
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (bar) == dimmed; })) << "dimmed on an empty board";

    // Something draws (MIDI drawing, say) while the pointer stays away.
    harness->drawLine (0.1f, 0.6f, 0.5f);
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (bar) == laf.text(); }));

    auto thumb = [&] {
        auto& s = ui().thicknessSlider();
        const float x = ThicknessSlider::thumbCentre (s.value, (float) s.getWidth());
        return on (s, { (int) x, 4 + (s.getHeight() - 8) / 2 });
    };
    auto ink = [&] {
        return ui().board().renderer.display (harness->proc.windowSettings.penColour,
                                              harness->proc.windowSettings.toolset);
    };

    screen::key ("3");
    ASSERT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.penColour == 2; }));
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (thumb()) == ink(); })) << "key 3";

    // A pen picked in the tray.
    auto& tray = ui().tray();
    screen::click (on (tray, { (int) tray.slotCentre (6), (int) ToolTrayProbe::shelfY (tray) - 12 }));
    ASSERT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.penColour == 6; }));
    rest();
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (thumb()) == ink(); })) << "tray";

    // Another pen kind through the tray's arrow.
    const auto arrow = tray.arrowBox (1).getCentre().roundToInt();
    screen::click (on (tray, arrow));
    ASSERT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.toolset == 1; }));
    rest();
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (thumb()) == ink(); })) << "pen kind";
}

TEST_F (OnScreen, ShiftAndTheWheelOverTheTrayStepThePenKind)
{
    const auto tray = centreOf (ui().tray());
    auto notches = [&] (int button, bool shift) {
        // A notch is less than a step: two make one.
        for (int i = 0; i < 2; ++i)
        {
            if (shift)
                screen::click (tray, button, { "Shift_L" });
            else
                screen::click (tray, button);
        }
        settle (200); // steps are kept 140 ms apart
    };

    notches (5, false);
    notches (4, false);
    EXPECT_EQ (harness->proc.windowSettings.toolset, 0) << "the plain wheel never steps";

    notches (5, true); // Shift + wheel down: to the right
    EXPECT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.toolset == 1; }));
    notches (5, true);
    EXPECT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.toolset == 2; }));
    notches (4, true); // Shift + wheel up: to the left
    EXPECT_TRUE (loopUntil ([&] { return harness->proc.windowSettings.toolset == 1; }));
    EXPECT_EQ (ui().tray().toolset(), 1);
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
