// The window's popup menus and preset dialogs as the window opens them, in each theme: what the
// screen shows of their faces, and their painting (texts blanked) against Linux-made golden images.
// Menus and dialogs are as wide as their texts, which depends on the fonts, so the goldens hold only
// their two ends (outline, corners, ticks, submenu arrows, field and button edges), side by side.
// Menus and dialogs need a screen to open on: these run with the other on-screen tests.

#include "../GoldenImage.h"
#include "OnScreenWindow.h"

#include "editor/presets/PresetStore.h"

namespace
{
using zintar_tests::blankOut;
using zintar_tests::endsOf;
using zintar_tests::expectMatchesGolden;
using zintar_tests::loopUntil;
using zintar_tests::snapshotOf;
namespace screen = zintar_tests::screen;

class OnScreenThemes : public zintar_tests::OnScreenWindow,
                       public ::testing::WithParamInterface<int>
{
protected:
    void useTheme()
    {
        harness->setParam ("theme", (float) GetParam());
        ASSERT_TRUE (loopUntil ([&] { return ui().cachedTheme() == GetParam(); }));
        settle();
    }
    juce::String theme() const { return "-theme" + juce::String (GetParam()); }

    // A dialog in the window's look: its face and its buttons' faces in the controls' fill, a name
    // field sunk in the window's background, and its ends as in the golden image.
    void expectWindowLook (juce::AlertWindow& dialog, const juce::String& golden)
    {
        const auto& laf = ui().laf();
        EXPECT_EQ (&dialog.getLookAndFeel(), &laf);
        const auto face = on (dialog, { 4, dialog.getHeight() / 2 });
        EXPECT_TRUE (loopUntil ([&] { return screen::pixel (face) == laf.controlFill(); }));

        const auto image = snapshotOf (dialog);
        auto masked = image.createCopy();
        int top = dialog.getHeight();
        for (auto* child : dialog.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                const auto b = button->getBounds();
                EXPECT_EQ (image.getPixelAt (b.getX() + 6, b.getCentreY()), laf.controlFill())
                    << button->getButtonText();
            }
            top = std::min (top, child->getY());
            blankOut (masked, child->getBounds().reduced (6, 4));
        }
        if (auto* field = dialog.getTextEditor ("name"))
        {
            const auto f = field->getBounds();
            EXPECT_EQ (image.getPixelAt (f.getRight() - 4, f.getCentreY()), laf.windowFill());
        }
        // The title and the message above the children.
        blankOut (masked, juce::Rectangle<int> (0, 0, dialog.getWidth(), top).reduced (12, 8));
        expectMatchesGolden (endsOf (masked), golden + theme(), 8, 20);
    }

    void expectFrameworkLook (juce::AlertWindow& dialog)
    {
        auto& plain = juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ (&dialog.getLookAndFeel(), &plain);
        const auto face = on (dialog, { 4, dialog.getHeight() / 2 });
        EXPECT_TRUE (loopUntil (
            [&] { return screen::pixel (face) == plain.findColour (juce::AlertWindow::backgroundColourId); }));
    }
};

TEST_P (OnScreenThemes, MenusAreDrawnInTheWindowsLook)
{
    useTheme();
    const auto& laf = ui().laf();
    editor->commitPreset ("Song");
    settle();

    click (ui().settingsButton());
    ASSERT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    auto* menu = openMenu();
    EXPECT_EQ (&menu->getLookAndFeel(), &laf);
    // Right of the first section header, and below the last entry: the menu's own background.
    const auto header = on (*menu, { menu->getWidth() - 12, 12 });
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (header) == laf.controlFill(); }));
    EXPECT_EQ (screen::pixel (on (*menu, { menu->getWidth() / 2, menu->getHeight() - 4 })), laf.controlFill());

    // The texts blanked: section headers from their left margin, entries right of their ticks.
    // Separators carry no text; ticks and submenu arrows stay.
    auto image = snapshotOf (*menu);
    const auto model = qz::SettingsMenu::build (editor->menuState());
    juce::PopupMenu::MenuItemIterator entry (model, false);
    for (auto* item : menu->getChildren())
    {
        ASSERT_TRUE (entry.next());
        const auto& e = entry.getItem();
        if (! e.isSeparator)
            blankOut (
                image,
                item->getBounds().withTrimmedLeft (e.isSectionHeader ? 12 : 24).withTrimmedRight (18).reduced (0, 3));
    }
    expectMatchesGolden (endsOf (image), "menu-settings" + theme(), 8, 20);

    // Outside its rounded corners the window shows through, as it does once the menu is closed.
    EXPECT_FALSE (menu->isOpaque());
    const auto corner = on (*menu, { 0, 0 });
    const auto cornerWithMenu = screen::pixel (corner);
    screen::key ("Escape");
    ASSERT_TRUE (loopUntil ([&] { return openMenu() == nullptr; }));
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (corner) == cornerWithMenu; })) << cornerWithMenu.toString();

    // "Delete a preset..." in the preset box: the delete popup, in the same look.
    ui().presetBox().setSelectedId (qz::PresetController::deleteItemId, juce::sendNotificationSync);
    ASSERT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    auto* popup = openMenu();
    EXPECT_EQ (&popup->getLookAndFeel(), &laf);
    const auto popupHeader = on (*popup, { popup->getWidth() - 12, 12 });
    EXPECT_TRUE (loopUntil ([&] { return screen::pixel (popupHeader) == laf.controlFill(); }));
    screen::key ("Escape");
    EXPECT_TRUE (loopUntil ([&] { return openMenu() == nullptr; }));
}

TEST_P (OnScreenThemes, DialogsAreDrawnInTheirLooks)
{
    useTheme();
    editor->commitPreset ("Song");
    harness->drawLine (0.1f, 0.6f, 0.5f); // so that starting again asks first
    settle();

    // SAVE: the name dialog, then "Song" again: the replace dialog. Both in the window's look.
    click (ui().saveButton());
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Save drawing"); }));
    settle();
    expectWindowLook (*ui().dialogOnScreen(), "dialog-name");
    screen::key ("Return");
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Replace drawing?"); }));
    settle();
    expectWindowLook (*ui().dialogOnScreen(), "dialog-replace");
    closeDialogWithEscape();

    // Starting again and deleting ask in the framework's own look.
    editor->resetToDefault();
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Start again"); }));
    settle();
    expectFrameworkLook (*ui().dialogOnScreen());
    closeDialogWithEscape();

    editor->deletePreset();
    ASSERT_TRUE (loopUntil ([&] { return openMenu() != nullptr; }));
    settle();
    screen::key ("Down");
    screen::key ("Return");
    ASSERT_TRUE (loopUntil ([&] { return dialogTitled ("Delete preset"); }));
    settle();
    expectFrameworkLook (*ui().dialogOnScreen());
    closeDialogWithEscape();
    EXPECT_EQ (qz::PresetStore::names(), juce::StringArray ("Song"));
}

INSTANTIATE_TEST_SUITE_P (OnScreen, OnScreenThemes, ::testing::Values (0, 1, 2, 3),
                          [] (const ::testing::TestParamInfo<int>& param) {
                              return "theme" + std::to_string (param.param);
                          });
} // namespace
