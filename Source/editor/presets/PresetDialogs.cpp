#include "editor/presets/PresetDialogs.h"

namespace qz::presetdialogs
{
namespace
{
juce::KeyPress returnKey() { return juce::KeyPress (juce::KeyPress::returnKey); }
juce::KeyPress escapeKey() { return juce::KeyPress (juce::KeyPress::escapeKey); }

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

ButtonPlan button (const juce::String& text, int result, juce::KeyPress key = {}, juce::KeyPress secondKey = {})
{
    return { text, result, key, secondKey };
}

// A preset dialog: typing goes to its text field, also when the field has lost the keyboard focus.
// In a plug-in host under a window manager, every click gives the platform's focus to the host's own
// window first; when the window takes it back, the framework returns it to whatever had it before,
// which may be a part of the window that the dialog now blocks. The keys then arrive here.
class PresetDialog final : public juce::AlertWindow
{
public:
    explicit PresetDialog (const DialogPlan& plan)
        : juce::AlertWindow (plan.title, plan.message, plan.icon), fieldName (plan.textFieldName)
    {}

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (juce::AlertWindow::keyPressed (key)) // the buttons' keys: Return, Escape
            return true;
        auto* field = fieldName.isEmpty() ? nullptr : getTextEditor (fieldName);
        if (field == nullptr || field->hasKeyboardFocus (false))
            return false; // a key the field left unused
        // Given the focus back as it is: what was typed or selected stays, so the key lands where the
        // user expects it.
        field->setSelectAllWhenFocused (false);
        field->grabKeyboardFocus();
        field->setSelectAllWhenFocused (true);
        return field->keyPressed (key);
    }

private:
    juce::String fieldName;
};
} // namespace

DialogPlan nameDialog (const juce::String& initialName)
{
    return { "Save drawing",
             "Name this drawing",
             juce::MessageBoxIconType::NoIcon,
             true,
             "name",
             initialName,
             { button ("Save", 1, returnKey()), button ("Cancel", 0, escapeKey()) } };
}

DialogPlan replaceDialog (const juce::String& name)
{
    return { "Replace drawing?",
             quoted (name) + " already exists.",
             juce::MessageBoxIconType::NoIcon,
             true,
             {},
             {},
             { button ("Replace", 1, returnKey()), button ("Keep both", 2), button ("Cancel", 0, escapeKey()) } };
}

DialogPlan deleteDialog (const juce::String& name)
{
    return { "Delete preset",
             "Delete " + quoted (name) + "? This cannot be undone.",
             juce::MessageBoxIconType::WarningIcon,
             false,
             {},
             {},
             { button ("Delete", 1), button ("Cancel", 0, escapeKey()) } };
}

DialogPlan startAgainDialog()
{
    return {
        "Start again",
        "Clear the board and put every control back to where ZINTAR opens?\nThe drawing can be brought back with undo.",
        juce::MessageBoxIconType::QuestionIcon,
        false,
        {},
        {},
        { button ("Default", 1), button ("Cancel", 0, escapeKey()) }
    };
}

DialogPlan noticeDialog (const juce::String& title, const juce::String& message)
{
    return { title, message, juce::MessageBoxIconType::WarningIcon,         true,
             {},    {},      { button ("OK", 1, returnKey(), escapeKey()) } };
}

std::unique_ptr<juce::AlertWindow> makeDialog (const DialogPlan& plan, juce::LookAndFeel& windowLook)
{
    std::unique_ptr<juce::AlertWindow> dialog = std::make_unique<PresetDialog> (plan);
    // The look first: the dialog measures its fonts, buttons and field with it as they are added.
    dialog->setLookAndFeel (plan.usesWindowLook ? &windowLook : &juce::LookAndFeel::getDefaultLookAndFeel());
    if (plan.textFieldName.isNotEmpty())
    {
        dialog->addTextEditor (plan.textFieldName, plan.textFieldContent);
        // The dialog gives its field a fixed outline colour; let it follow the look (and the theme).
        if (auto* field = dialog->getTextEditor (plan.textFieldName))
            field->removeColour (juce::TextEditor::outlineColourId);
    }
    for (const auto& button : plan.buttons)
        dialog->addButton (button.text, button.result, button.key, button.secondKey);
    return dialog;
}

juce::PopupMenu makeDeleteMenu (const juce::StringArray& names)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("DELETE A PRESET");
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i]);
    return menu;
}
} // namespace qz::presetdialogs
