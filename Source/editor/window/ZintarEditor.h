#pragma once

#include "editor/board/Canvas.h"
#include "editor/window/EditorKeys.h"
#include "editor/window/EditorLayout.h"
#include "editor/controls/FxPanel.h"
#include "editor/controls/IconButton.h"
#include "editor/controls/MidiChip.h"
#include "editor/presets/PresetController.h"
#include "editor/presets/PresetDialogs.h"
#include "editor/window/SettingsMenu.h"
#include "editor/controls/ThicknessSlider.h"
#include "editor/controls/ToolTray.h"
#include "editor/window/WindowFocus.h"
#include "editor/look/ZintarLookAndFeel.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The instrument's window. It keeps no copy of the instrument's state: the processor's members and
// parameters are the truth, every control writes straight back to them, and a poll every 83 ms
// brings the controls up to date with whatever changed them (the host, MIDI drawing, the
// processor's own timer). The host owns the window and may delete and re-create it at any time.
class ZintarEditor : public juce::AudioProcessorEditor,
                     public juce::DragAndDropContainer,
                     private juce::Timer
{
public:
    explicit ZintarEditor (ZintarProcessor& processor);
    ~ZintarEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void childrenChanged() override;

    // One poll of the processor (what the 83 ms timer runs): follows the theme, notices document
    // changes and brings every control up to date.
    void poll();

    // Follows the "theme" parameter: palette, label colours, the tray's look, the logo.
    void applyTheme();
    // Sets every control from the processor. Writes a control only where it differs and never
    // sends the control's own notifications, so it never writes back to the processor.
    void syncControls();
    void setEditLayer (int layer); // 0 freehand, 1 grid
    void setTool (EditTool tool);
    // Fills a combo box with a choice parameter's choices and makes a pick write the parameter.
    void bindCombo (juce::ComboBox& box, const char* parameterId);

    // Carries out a keyboard command; false when the window leaves the key to the host.
    bool runKeyCommand (qz::EditorKeyCommand command);
    // Whether a dialog, a menu or the effects panel is open over the window: keys are then theirs,
    // and what they leave unused never reaches the window's shortcuts.
    bool keysBelongToAnOverlay() const;

    // The settings menu: opened by the settings button; `handleMenuResult` applies a chosen entry.
    void showMenu();
    qz::SettingsMenu::State menuState() const;
    void handleMenuResult (int itemId);
    // What runs when the menu closes: it holds the window safely and does nothing once it is gone.
    std::function<void (int)> menuResultHandler();
    // Shows one of the window's popup menus at `target`, inside the window and in its look. `chosen`
    // runs when it closes (with 0 when dismissed), then the keyboard comes back to the window.
    void showWindowMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen);

    // Presets: save with the name dialog (and the replace dialog when the name is taken), write a
    // named preset, rebuild the preset box, start again from a blank board (asking first when the
    // board holds something), delete one through a popup and a confirmation.
    void savePreset();
    void commitPreset (const juce::String& name);
    void refreshPresetList();
    void resetToDefault();
    void deletePreset();

    // The preset dialog waiting for the user, if any. While the window is on screen it is shown as
    // a modal child of the window (`dialog`); `closeDialog` is what its buttons lead to: it takes
    // the dialog away and runs its follow-up with the button's result and the text typed into its
    // field (`typed` stands in for the field when no dialog is on screen).
    std::optional<qz::presetdialogs::DialogSpec> openDialogSpec;
    void closeDialog (int result, const juce::String& typed = {});

    // The stand-alone program runs its own transport; so does a plug-in whose "sync" is Free.
    bool runsOwnTransport() const noexcept;
    // Sets the size limits for the play button's visibility: it widens the smallest size.
    void applySizeLimits();
    // The user area (without panels) of the screen a new window opens on; empty without a screen.
    static juce::Rectangle<int> screenUserArea();
    int themeIndex() const noexcept;

    // The number of layout passes so far (a window that is left alone is never laid out again).
    int layoutPasses = 0;

    //==============================================================================
    // The window's parts, in construction order (destroyed in reverse: `laf` outlives every child).
    ZintarProcessor& proc;
    ZintarLookAndFeel laf;
    Canvas board;
    ToolTray tray;
    juce::TextButton drawButton { "DRAW" };
    juce::TextButton gridButton { "GRID" };
    IconButton penButton { "Pen", 1, 0 };
    IconButton eraserButton { "Eraser", 2, 0 };
    IconButton selectButton { "Select", 10, 0 };
    IconButton undoButton { {}, 3, 2 };
    IconButton redoButton { {}, 4, 2 };
    IconButton clearButton { {}, 5, 2 };
    IconButton settingsButton { {}, 7, 2 };
    IconButton playButton { "Play", 8, 0 };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton fxButton { "FX" };
    ThicknessSlider thicknessSlider;
    MidiChip midiChip { MidiChip::midi };
    MidiChip audioChip { MidiChip::audio };
    juce::ComboBox keyBox, scaleBox, loopBox, quantBox, themeBox, presetBox;
    juce::Label keyLabel { {}, "KEY" }, scaleLabel { {}, "SCALE" }, loopLabel { {}, "LOOP" },
        quantLabel { {}, "QUANTIZE" }, themeLabel { {}, "THEME" }, presetLabel { {}, "PRESET" },
        thinLabel { {}, "THIN" }, thickLabel { {}, "THICK" };
    juce::Rectangle<int> logoArea;
    juce::Rectangle<int> boardArea;
    juce::Image logo;
    juce::Image logoCache;
    int32_t logoCacheWidth = -1;
    juce::TooltipWindow tooltipWindow { this, 600 };
    int32_t cachedTheme = 0;
    int32_t cachedRevision = 0;

    qz::PresetController presets { proc, presetBox };
    // The open preset dialog, if any: a modal child of the window.
    std::unique_ptr<juce::AlertWindow> dialog;
    // Keeps the keyboard focus with the board while the window is on screen.
    WindowFocus keyboardFocus { *this, board };
    // The open effects panel, if any. Declared last: closed first, before anything it points at.
    FxPanel::Opened fxPanel;

private:
    void timerCallback() override;

    void clearBoardSelection();
    void stepToolset (int step);
    void pickColour (int slot);
    void undoRedo (bool redo);
    void clearCurrentLayer();
    void addShape (int itemId);
    bool documentHasContent() const noexcept;

    using DialogDone = std::function<void (ZintarEditor&, int result, const juce::String& text)>;
    void openDialog (const qz::presetdialogs::DialogSpec& spec, DialogDone done);
    void showNotice (const juce::String& message);
    void handlePresetOutcome (const qz::PresetController::Outcome& outcome);
    DialogDone dialogDone;
    juce::Label* const labels[8] { &keyLabel, &scaleLabel, &loopLabel, &quantLabel,
                                   &themeLabel, &presetLabel, &thinLabel, &thickLabel };

    // The value of "theme" without a lookup by ID.
    std::atomic<float>* themeValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZintarEditor)
};
