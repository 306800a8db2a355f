// The window's side of the presets: the dialogs and the popup, and what follows a preset step.

#include "editor/window/ZintarEditor.h"
#include "editor/presets/PresetStore.h"

namespace dialogs = qz::presetdialogs;

void ZintarEditor::savePreset()
{
    openDialog (dialogs::nameDialog (presets.initialName()),
                [] (ZintarEditor& w, int result, const juce::String& typed) {
                    if (result != 1)
                        return;
                    using Step = qz::PresetController::SaveStep::Kind;
                    const auto step = w.presets.nameChosen (typed);
                    switch (step.kind)
                    {
                        case Step::nothing: break;
                        case Step::commit: w.commitPreset (step.name); break;
                        case Step::refused: w.showNotice (step.message); break;
                        case Step::askReplace:
                            w.openDialog (dialogs::replaceDialog (step.name),
                                          [name = step.name] (ZintarEditor& w2, int choice, const juce::String&) {
                                              if (choice == 1)
                                                  w2.commitPreset (name);
                                              else if (choice == 2)
                                                  w2.commitPreset (w2.presets.keepBothName (name));
                                          });
                            break;
                    }
                });
}

void ZintarEditor::commitPreset (const juce::String& name) { handlePresetOutcome (presets.commitPreset (name)); }

void ZintarEditor::deletePreset()
{
    const auto names = qz::PresetStore::names();
    if (names.isEmpty())
        return;
    // The popup keeps its own copy of the list it shows; it may close after the window is gone.
    showWindowMenu (dialogs::makeDeleteMenu (names), presetBox,
                    [window = juce::Component::SafePointer<ZintarEditor> (this), names] (int result) {
                        if (window == nullptr || result < 1 || result > names.size())
                            return;
                        const auto name = names[result - 1];
                        window->openDialog (dialogs::deleteDialog (name),
                                            [name] (ZintarEditor& w, int choice, const juce::String&) {
                                                if (choice == 1)
                                                    w.handlePresetOutcome (w.presets.deleteListedPreset (name));
                                            });
                    });
}

void ZintarEditor::resetToDefault()
{
    if (! presets.boardHasContent())
    {
        handlePresetOutcome (presets.startAgain());
        return;
    }
    openDialog (dialogs::startAgainDialog(), [] (ZintarEditor& w, int choice, const juce::String&) {
        if (choice == 1)
            w.handlePresetOutcome (w.presets.startAgain());
    });
}

void ZintarEditor::handlePresetOutcome (const qz::PresetController::Outcome& outcome)
{
    using K = qz::PresetController::Outcome::Kind;
    switch (outcome.kind)
    {
        case K::nothing:
        case K::saved:
        case K::deleted: break;
        case K::changed:
            // A new drawing and new settings: nothing the window shows of the old ones may stay.
            clearBoardSelection();
            applyTheme();
            syncControls();
            midiChip.reset();
            audioChip.reset();
            board.refresh();
            break;
        case K::startAgain: resetToDefault(); break;
        case K::deleteOne: deletePreset(); break;
        case K::failed: showNotice (outcome.message); break;
    }
}

void ZintarEditor::showNotice (const juce::String& message)
{
    openDialog (dialogs::noticeDialog ("Presets", message), [] (ZintarEditor&, int, const juce::String&) {});
}

void ZintarEditor::openDialog (const dialogs::DialogPlan& plan, DialogDone done)
{
    // One dialog at a time: a newer one replaces one still open (which then does nothing).
    dialog.reset();
    openDialogPlan = plan;
    dialogDone = std::move (done);
    if (! isShowing())
        return; // nothing to show it over; it waits, as the flow's state, for its answer

    dialog = dialogs::makeDialog (plan, laf);
    // A child of the window, not a window of its own: it can never open behind a host's window, and
    // it closes with the window.
    addAndMakeVisible (*dialog);
    dialog->setCentrePosition (getLocalBounds().getCentre());
    dialog->enterModalState (
        true, juce::ModalCallbackFunction::create (
                  [window = juce::Component::SafePointer<ZintarEditor> (this),
                   shown = juce::Component::SafePointer<juce::AlertWindow> (dialog.get())] (int result) {
                      // Only the answer of the dialog still open counts.
                      if (window != nullptr && shown != nullptr && window->dialog.get() == shown.getComponent())
                          window->closeDialog (result);
                  }));
    // Typing goes straight into the name field, its text selected so that it is replaced.
    if (plan.textFieldName.isNotEmpty())
        if (auto* field = dialog->getTextEditor (plan.textFieldName))
            field->grabKeyboardFocus();
}

void ZintarEditor::closeDialog (int result, const juce::String& typed)
{
    if (! openDialogPlan.has_value())
        return;
    const auto field = openDialogPlan->textFieldName;
    const auto text = (dialog != nullptr && field.isNotEmpty()) ? dialog->getTextEditorContents (field) : typed;
    auto then = std::move (dialogDone);
    dialogDone = nullptr;
    openDialogPlan.reset();
    // Taken away before the follow-up runs: it may open the next dialog.
    if (std::unique_ptr<juce::AlertWindow> closing = std::move (dialog))
    {
        if (closing->isCurrentlyModal (false))
            closing->exitModalState (result);
        removeChildComponent (closing.get());
    }
    if (then != nullptr)
        then (*this, result, text);
    // The keys come back to the board, unless the follow-up opened the next dialog.
    keyboardFocus.takeFocus();
}
