#pragma once

#include "editor/board/Canvas.h"
#include "editor/window/EditorKeys.h"
#include "editor/window/EditorLayout.h"
#include "editor/window/InputWake.h"
#include "editor/window/PopupClickShield.h"
#include "editor/controls/FxPanel.h"
#include "editor/controls/IconButton.h"
#include "editor/controls/MidiChip.h"
#include "editor/controls/PopupComboBox.h"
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
// parameters are the truth, every control writes straight back to them, and a poll every
// `kPollIntervalMs` brings the controls up to date with whatever changed them (the host, MIDI
// drawing, the processor's own timer). The host owns the window and may delete and re-create it at
// any time. Its children are its own: tests reach them through `EditorProbe`.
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
    void parentHierarchyChanged() override;

    // How often the window polls the processor: twelve times a second, so that a control follows a
    // change from elsewhere before the eye notices the wait.
    static constexpr int kPollIntervalMs = 83;

    // One poll of the processor (what the timer runs): follows the theme, notices document changes
    // and brings every control up to date.
    void poll();

    // The settings menu: what its entries show, and what a chosen entry does (0: dismissed).
    qz::SettingsMenu::State menuState() const;
    void handleMenuResult (int itemId);
    // What runs when the menu closes: it holds the window safely and does nothing once it is gone.
    std::function<void (int)> menuResultHandler();

    // Presets: save with the name dialog (and the replace dialog when the name is taken), write a
    // named preset, start again from a blank board (asking first when the board holds something),
    // delete one through a popup and a confirmation.
    void savePreset();
    void commitPreset (const juce::String& name);
    void resetToDefault();
    void deletePreset();

    // What the preset dialog's buttons lead to: takes the waiting dialog away and runs its
    // follow-up with the button's result and the text typed into its field (`typed` stands in for
    // the field when no dialog is on screen).
    void closeDialog (int result, const juce::String& typed = {});

private:
    friend struct EditorProbe;

    // How long the pointer rests on a control before its tooltip shows.
    static constexpr int kTooltipDelayMs = 600;
    // The radio group of the DRAW and GRID buttons.
    static constexpr int kLayerButtons = 1;

    void timerCallback() override;

    // The constructor's steps, one per part of the tool row, one for the settings row and one for
    // the window's size.
    void setUpTray();
    void setUpLayerButtons();
    void setUpToolButtons();
    void setUpThickness();
    void setUpChips();
    void setUpSettingsRow();
    void setUpSize();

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

    // The settings menu, opened by the settings button.
    void showMenu();
    // Shows one of the window's popup menus at `target`, inside the window and in its look. `chosen`
    // runs when it closes (with 0 when dismissed), then the keyboard comes back to the window.
    void showWindowMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen);

    // The stand-alone program runs its own transport; so does a plug-in whose "sync" is Free.
    bool runsOwnTransport() const noexcept;
    // Sets the size limits for the play button's visibility: it widens the smallest size.
    void applySizeLimits();
    // The user area (without panels) of the screen a new window opens on; empty without a screen.
    static juce::Rectangle<int> screenUserArea();

    void clearBoardSelection();
    void stepToolset (int step);
    void pickColour (int slot);
    void undoRedo (bool redo);
    void clearCurrentLayer();
    void addShape (int itemId);
    bool documentHasContent() const noexcept;

    // The window's presets: the dialogs and what follows a preset step.
    using DialogDone = std::function<void (ZintarEditor&, int result, const juce::String& text)>;
    // Opens a preset dialog. While the window is on screen it is shown as a modal child of the
    // window (`dialog`); off screen it only waits, as `openDialogPlan`, for `closeDialog`.
    void openDialog (const qz::presetdialogs::DialogPlan& plan, DialogDone done);
    void showNotice (const juce::String& message);
    void handlePresetOutcome (const qz::PresetController::Outcome& outcome);

    // The board's painting: its shadow and outline, and the logo with its by-line.
    void paintBoardFrame (juce::Graphics& g);
    void paintLogo (juce::Graphics& g);

    //==============================================================================
    // The window's parts, in construction order (destroyed in reverse: `laf` outlives every child).
    ZintarProcessor& proc;
    ZintarLookAndFeel laf;
    Canvas board;
    ToolTray tray;
    juce::TextButton drawButton { "DRAW" };
    juce::TextButton gridButton { "GRID" };
    IconButton penButton { "Pen", IconButton::pen, IconButton::iconAndCaption };
    IconButton eraserButton { "Eraser", IconButton::eraser, IconButton::iconAndCaption };
    IconButton selectButton { "Select", IconButton::select, IconButton::iconAndCaption };
    IconButton undoButton { {}, IconButton::undo, IconButton::iconAlone };
    IconButton redoButton { {}, IconButton::redo, IconButton::iconAlone };
    IconButton clearButton { {}, IconButton::clear, IconButton::iconAlone };
    IconButton settingsButton { {}, IconButton::settings, IconButton::iconAlone };
    IconButton playButton { "Play", IconButton::play, IconButton::iconAndCaption };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton fxButton { "FX" };
    ThicknessSlider thicknessSlider;
    MidiChip midiChip { MidiChip::midi };
    MidiChip audioChip { MidiChip::audio };
    PopupComboBox keyBox, scaleBox, loopBox, quantBox, themeBox, presetBox;
    juce::Label keyLabel { {}, "KEY" }, scaleLabel { {}, "SCALE" }, loopLabel { {}, "LOOP" },
        quantLabel { {}, "QUANTIZE" }, themeLabel { {}, "THEME" }, presetLabel { {}, "PRESET" },
        thinLabel { {}, "THIN" }, thickLabel { {}, "THICK" };
    juce::Rectangle<int> logoArea;
    juce::Rectangle<int> boardArea;
    juce::Image logo;
    juce::Image logoCache;
    int32_t logoCacheWidth = -1;
    juce::TooltipWindow tooltipWindow { this, kTooltipDelayMs };
    int32_t cachedTheme = 0;
    int32_t cachedRevision = 0;
    // The number of layout passes so far (a window that is left alone is never laid out again).
    int layoutPasses = 0;
    juce::Label* const labels[8] { &keyLabel,   &scaleLabel,  &loopLabel, &quantLabel,
                                   &themeLabel, &presetLabel, &thinLabel, &thickLabel };

    qz::PresetController presets { proc, presetBox };
    // The preset dialog waiting for the user, if any, and the modal child that shows it on screen.
    std::optional<qz::presetdialogs::DialogPlan> openDialogPlan;
    std::unique_ptr<juce::AlertWindow> dialog;
    DialogDone dialogDone;
    // Keeps the keyboard focus with the board while the window is on screen.
    WindowFocus keyboardFocus { *this, board };
    // Takes the click that closes a popup, so that it does nothing else.
    PopupClickShield popupShield;
    // Has input that waits in the X client library's queue handled at once.
    InputWake inputWake;
    // The open effects panel, if any. Declared last: closed first, before anything it points at.
    FxPanel::Opened fxPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZintarEditor)
};
