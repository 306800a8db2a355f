// The settings menu of the window: shown at the settings button, applied when it closes.

#include "editor/window/ZintarEditor.h"
#include "editor/presets/PresetStore.h"

qz::SettingsMenu::State ZintarEditor::menuState() const
{
    auto choice = [this] (const char* id) {
        auto* v = proc.parameters.getRawParameterValue (id);
        return v != nullptr ? (int) v->load() : 0;
    };
    qz::SettingsMenu::State s;
    s.artic = choice ("artic");
    s.sync = choice ("sync");
    s.mode = choice ("mode");
    s.octaves = choice ("octaves");
    s.guide = choice ("guide");
    s.midiOut = proc.boolParam ("midiOut");
    s.sound = proc.boolParam ("sound");
    s.midiDraw = proc.boolParam ("midiDraw");
    s.penVolume = proc.boolParam ("penVolume");
    s.debugOverlay = proc.windowSettings.debugOverlay;
    s.hasPresets = ! qz::PresetStore::names().isEmpty();
    return s;
}

std::function<void (int)> ZintarEditor::menuResultHandler()
{
    // The menu closes after the user chose, possibly after the host closed the window.
    return [window = juce::Component::SafePointer<ZintarEditor> (this)] (int result) {
        if (window != nullptr)
            window->handleMenuResult (result);
    };
}

void ZintarEditor::showMenu()
{
    showWindowMenu (qz::SettingsMenu::build (menuState()), settingsButton, menuResultHandler());
}

void ZintarEditor::childrenChanged()
{
    // A menu opened inside the window (a submenu too) makes itself opaque, where no compositing
    // window manager runs, and then fills itself white under its rounded background: the corners
    // would show white. Once it is built, let the window show through them instead.
    for (auto* child : getChildren())
        if (child->getName() == "menu")
            juce::MessageManager::callAsync ([menu = juce::Component::SafePointer<juce::Component> (child)] {
                if (menu != nullptr && menu->isOpaque())
                {
                    menu->setOpaque (false);
                    menu->repaint();
                }
            });
}

void ZintarEditor::showWindowMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen)
{
    // A menu shown asynchronously is drawn in the menu's own look, not in that of its parent.
    menu.setLookAndFeel (&laf);
    popupShield.raise();
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&target).withParentComponent (this),
        [window = juce::Component::SafePointer<ZintarEditor> (this), chosen = std::move (chosen)] (int result) {
            if (chosen != nullptr)
                chosen (result);
            // Unless the choice opened a dialog, the keys go back to the board.
            if (window != nullptr)
                window->keyboardFocus.takeFocus();
        });
}

void ZintarEditor::handleMenuResult (int itemId)
{
    if (itemId == 0)
        return; // dismissed

    using A = qz::SettingsMenu::Action;
    const auto action = qz::SettingsMenu::actionFor (itemId);
    switch (action.kind)
    {
        case A::nothing: break;
        case A::setChoice: proc.setChoice (action.parameter, action.value); break;
        case A::toggleBool: proc.setBool (action.parameter, ! proc.boolParam (action.parameter)); break;
        case A::panic: proc.panic(); break;
        case A::toggleDebugOverlay:
            proc.windowSettings.debugOverlay = ! proc.windowSettings.debugOverlay;
            board.refresh();
            break;
        case A::addShape: addShape (action.shape); break;
        case A::savePreset: savePreset(); break;
        case A::deletePreset: deletePreset(); break;
        case A::resetToDefault: resetToDefault(); break;
    }
    syncControls();
}

void ZintarEditor::addShape (int itemId)
{
    const auto params = qz::SettingsMenu::shapeFor (itemId, proc.windowSettings.spiro);
    const float aspect = (float) board.getWidth() / (float) std::max (board.getHeight(), 1);
    proc.document.beginEdit();
    auto stroke =
        qz::makeSpirograph (params, proc.windowSettings.penColour.load(), proc.windowSettings.penWidth, aspect);
    stroke.tool = juce::jlimit (0, qz::kPenKinds - 1, proc.windowSettings.toolset.load());
    stroke.uid = 0; // the layer hands out the next uid
    proc.document.composition.addStroke (std::move (stroke));
}
