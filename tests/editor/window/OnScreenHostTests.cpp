// The plug-in's window embedded in another program's top-level window, as hosts show it. Under a
// window manager every click first hands the platform's keyboard focus to the host's window; what
// the user types must still reach the window's dialogs and shortcuts.

#include "OnScreenWindow.h"

#include "editor/presets/PresetStore.h"

namespace
{
using zintar_tests::loopUntil;
namespace screen = zintar_tests::screen;

using OnScreenInHost = zintar_tests::OnScreenInHost;

TEST_F (OnScreenInHost, TheNameDialogTakesWhatIsTypedAfterClicks)
{
    // A click on the board first, as a user does before anything else.
    click (ui().board());
    click (ui().saveButton());
    ASSERT_TRUE (loopUntil ([&] { return ui().dialogOnScreen() != nullptr; }));
    auto* field = ui().dialogOnScreen()->getTextEditor ("name");
    ASSERT_NE (field, nullptr);

    // Letters that are shortcuts everywhere else ("g" the grid layer, "b" the pen).
    screen::type ("grid song");
    EXPECT_TRUE (loopUntil ([&] { return field->getText() == "grid song"; })) << field->getText();
    EXPECT_EQ (choice ("canvas"), 0);

    // A click into the field itself, and more letters.
    click (*field);
    screen::key ("End");
    screen::type (" b");
    EXPECT_TRUE (loopUntil ([&] { return field->getText() == "grid song b"; })) << field->getText();

    screen::key ("Return");
    EXPECT_TRUE (loopUntil ([&] { return home.preset ("grid song b").existsAsFile(); }));
    EXPECT_EQ (harness->proc.presetName(), "grid song b");
    EXPECT_EQ (choice ("canvas"), 0);

    // The same name again: the replace dialog's keys work too.
    click (ui().saveButton());
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Save drawing"); }));
    screen::key ("Return");
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Replace drawing?"); }));
    closeDialogWithEscape();
    EXPECT_EQ (qz::PresetStore::names(), juce::StringArray ("grid song b"));

    // And the shortcuts are the window's again.
    click (ui().board());
    screen::key ("g");
    EXPECT_TRUE (loopUntil ([&] { return choice ("canvas") == 1; }));
}
} // namespace
