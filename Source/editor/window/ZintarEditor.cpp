/*
 * Builds the instrument's window and lays it out. The constructor creates the board and every
 * control, then wires each control's callback to write straight into the processor's parameters or
 * its window settings. After that it applies the theme, sets the controls from the processor and
 * starts the poll timer. `resized` asks `qz::layoutEditor` for every rectangle in one pass and
 * hands them to the children, keeping the board and logo areas for painting. `paint` draws the
 * background, the board's shadow and outline, and the logo, reusing a rescaled copy of the logo
 * until the area's width changes.
 */
#include "editor/window/ZintarEditor.h"

#include "plugin/export/MidiRender.h"
#include "plugin/export/WavRender.h"

#include <BinaryData.h>

#include <cmath>

ZintarEditor::ZintarEditor (ZintarProcessor& p) : juce::AudioProcessorEditor (p), proc (p), board (p)
{
    // Children that have no look-and-feel of their own look one up through their parents, so every
    // part of the window draws with `laf`.
    setLookAndFeel (&laf);
    // Lets the window itself hold the keyboard, so that its shortcuts reach `keyPressed`.
    setWantsKeyboardFocus (true);

    logo = juce::ImageFileFormat::loadFrom (BinaryData::zintar_logo_png, (size_t) BinaryData::zintar_logo_pngSize);

    addAndMakeVisible (board);
    addChildComponent (popupShield);
    setUpTray();
    setUpLayerButtons();
    setUpToolButtons();
    setUpThickness();
    setUpChips();
    setUpSettingsRow();
    setUpSize();

    // The theme and the controls are set once here, so the first paint already shows the
    // processor's state instead of waiting up to `kPollIntervalMs` for the first poll.
    applyTheme();
    syncControls();
    startTimer (kPollIntervalMs);
}

void ZintarEditor::setUpTray()
{
    addAndMakeVisible (tray);
    tray.onSelect = [this] (int slot) { pickColour (slot); };
    tray.onToolsetStep = [this] (int step) { stepToolset (step); };
    // The tray opens on the pen colour and toolset stored in the window settings, which outlive
    // the window.
    tray.setSelected (proc.windowSettings.penColour.load(), false);
    tray.showToolset (proc.windowSettings.toolset.load());
}

void ZintarEditor::setUpLayerButtons()
{
    for (auto* b : { &drawButton, &gridButton })
    {
        addAndMakeVisible (*b);
        b->setRadioGroupId (kLayerButtons);
        // A click only calls `setEditLayer`; the button's lit state is left to the code that sets
        // the layer, not to the click.
        b->setClickingTogglesState (false);
    }
    drawButton.onClick = [this] { setEditLayer (0); };
    gridButton.onClick = [this] { setEditLayer (1); };
    drawButton.setTooltip ("Freehand editing  [D].  Grid blocks stay visible and audible");
    gridButton.setTooltip ("Grid editing  [G].  Freehand strokes stay visible and audible");
}

void ZintarEditor::setUpToolButtons()
{
    for (auto* b : { &penButton, &eraserButton, &selectButton, &undoButton, &redoButton, &clearButton, &settingsButton,
                     &playButton })
        addAndMakeVisible (*b);
    penButton.onClick = [this] { setTool (EditTool::pen); };
    eraserButton.onClick = [this] { setTool (EditTool::eraser); };
    selectButton.onClick = [this] {
        // Selecting keeps the board's selection: the user may be about to move it.
        proc.windowSettings.editTool = EditTool::select;
        syncControls();
    };
    undoButton.onClick = [this] { undoRedo (false); };
    redoButton.onClick = [this] { undoRedo (true); };
    clearButton.onClick = [this] { clearCurrentLayer(); };
    // Only the play button toggles itself, and its new state is written to the "play" parameter as
    // it stands after the click.
    playButton.setClickingTogglesState (true);
    playButton.onClick = [this] { proc.setBool ("play", playButton.getToggleState()); };
    settingsButton.onClick = [this] { showMenu(); };
    penButton.setTooltip ("Pen  [B]");
    eraserButton.setTooltip ("Eraser  [E].  Or hold right-click with any tool");
    selectButton.setTooltip ("Select and move  [V].  Moving changes time and pitch");
    undoButton.setTooltip ("Undo  [Cmd Z]");
    redoButton.setTooltip ("Redo  [Shift Cmd Z]");
    clearButton.setTooltip ("Clear this layer  [Cmd Backspace]");
    settingsButton.setTooltip ("Settings");
}

void ZintarEditor::setUpThickness()
{
    addAndMakeVisible (thicknessSlider);
    thicknessSlider.show (proc.windowSettings.penWidth);
    thicknessSlider.inkColour = [this] {
        return board.renderer.display (proc.windowSettings.penColour.load(), proc.windowSettings.toolset.load());
    };
    // The board's tick shows the pointer's new size; no need to repaint the board at each step.
    thicknessSlider.onValueChange = [this] (float width) { proc.windowSettings.penWidth = width; };
    thicknessSlider.setTooltip ("Pen thickness: thin to thick. Double-click for medium.");
}

void ZintarEditor::setUpChips()
{
    addAndMakeVisible (midiChip);
    // The export file is only rendered when the chip asks for it; the badges read what the last
    // export recorded.
    midiChip.buildFile = [this] { return MidiChip::fileOf (qz::renderMidiExport (proc)); };
    midiChip.badgeValue = [this] { return (int) proc.lastExport.midiNoteCount; };
    midiChip.hasContent = [this] { return documentHasContent(); };
    addAndMakeVisible (audioChip);
    audioChip.buildFile = [this] { return MidiChip::fileOf (qz::renderWavExport (proc)); };
    audioChip.badgeValue = [this] { return MidiChip::tenthsOfSecond (proc.lastExport.audioSeconds); };
    audioChip.hasContent = [this] { return documentHasContent(); };
}

void ZintarEditor::setUpSettingsRow()
{
    addAndMakeVisible (saveButton);
    addAndMakeVisible (fxButton);
    saveButton.onClick = [this] { savePreset(); };
    saveButton.setTooltip ("Save this drawing as a preset");
    // Inside the window: a box of its own could open behind a host's window or be dismissed at
    // once when the host keeps the keyboard focus.
    fxButton.onClick = [this] {
        popupShield.raise();
        fxPanel.open (proc, laf, fxButton, this);
    };
    fxButton.setTooltip ("Tone, delay, space, chorus, output");

    for (auto* box : { &keyBox, &scaleBox, &loopBox, &quantBox, &themeBox, &presetBox })
    {
        addAndMakeVisible (*box);
        // Each list raises the shield as it opens, so the click that closes the list is swallowed
        // instead of landing on the board.
        box->onListShowing = [this] { popupShield.raise(); };
    }

    const auto labelFont = ZintarLookAndFeel::uiFont (10.0f, true).withExtraKerningFactor (0.06f);
    for (auto* label : labels)
    {
        label->setFont (labelFont);
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*label);
    }
    thickLabel.setJustificationType (juce::Justification::centredRight);

    bindCombo (keyBox, "key");
    bindCombo (scaleBox, "scale");
    bindCombo (loopBox, "loop");
    bindCombo (quantBox, "quant");
    bindCombo (themeBox, "theme");
    // The list is filled before `onChange` is set, so nothing done while filling it can run a
    // preset step.
    presets.refreshPresetList();
    presetBox.onChange = [this] { handlePresetOutcome (presets.presetPicked()); };
}

void ZintarEditor::setUpSize()
{
    setResizable (true, true);
    // Whether the play button shows decides the smallest width, so it is settled before the size.
    playButton.setVisible (runsOwnTransport());
    applySizeLimits();
    // With no screen, `screenUserArea` is empty and `qz::openingSize` alone decides the size.
    const auto size = qz::openingSize (screenUserArea(), playButton.isVisible());
    setSize (size.x, size.y);
}

ZintarEditor::~ZintarEditor()
{
    // The timer stops first, so no poll can run on members that are being torn down.
    stopTimer();
    // The panel points into the window, so it closes before the window's members go.
    fxPanel.close();
    // An open dialog goes with the window; its follow-up finds the window gone and does nothing.
    dialog.reset();
    // The children must not reach for the look-and-feel while they go.
    setLookAndFeel (nullptr);
}

void ZintarEditor::timerCallback() { poll(); }

void ZintarEditor::applySizeLimits()
{
    // A window narrower than the new smallest width widens to it.
    setResizeLimits (qz::EditorLayout::minWidth (playButton.isVisible()), qz::EditorLayout::kMinHeight,
                     qz::EditorLayout::kMaxWidth, qz::EditorLayout::kMaxHeight);
}

juce::Rectangle<int> ZintarEditor::screenUserArea()
{
    // Where a new window opens: the main screen, without its panels. None without a screen.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return {};
}

void ZintarEditor::resized()
{
    ++layoutPasses;
    const auto l = qz::layoutEditor (getWidth(), getHeight(), playButton.isVisible());
    // The shield covers the whole window only while a popup is open; otherwise its bounds are left
    // alone.
    if (popupShield.isRaised())
        popupShield.setBounds (getLocalBounds());

    boardArea = l.board;
    board.setBounds (l.board);
    drawButton.setBounds (l.drawButton);
    gridButton.setBounds (l.gridButton);
    tray.setBounds (l.tray);
    penButton.setBounds (l.penButton);
    eraserButton.setBounds (l.eraserButton);
    selectButton.setBounds (l.selectButton);
    undoButton.setBounds (l.undoButton);
    redoButton.setBounds (l.redoButton);
    clearButton.setBounds (l.clearButton);
    thinLabel.setBounds (l.thinLabel);
    thickLabel.setBounds (l.thickLabel);
    thicknessSlider.setBounds (l.thicknessSlider);
    midiChip.setBounds (l.midiChip);
    audioChip.setBounds (l.audioChip);
    // A hidden play button keeps its old bounds, since the layout may leave no room for it.
    if (playButton.isVisible())
        playButton.setBounds (l.playButton);
    settingsButton.setBounds (l.settingsButton);

    juce::ComboBox* const boxes[] = { &keyBox, &scaleBox, &loopBox, &quantBox, &themeBox, &presetBox };
    // The i-th label is the caption of the i-th box, in the same order as `boxes`; THIN and THICK
    // sit at the end of `labels` and are placed with the slider above.
    for (size_t i = 0; i < qz::EditorLayout::numColumns; ++i)
    {
        labels[i]->setBounds (l.labels[i]);
        boxes[i]->setBounds (l.boxes[i]);
    }
    saveButton.setBounds (l.saveButton);
    fxButton.setBounds (l.fxButton);
    logoArea = l.logoArea;
}

void ZintarEditor::paint (juce::Graphics& g)
{
    g.fillAll (laf.windowFill());
    paintBoardFrame (g);
    paintLogo (g);
}

void ZintarEditor::paintBoardFrame (juce::Graphics& g)
{
    // A soft shadow under the board, darker on the chalkboard, and an outline hugging it.
    constexpr juce::uint8 kShadowAlpha = 0x1F, kChalkboardShadowAlpha = 0x59;
    constexpr float kShadowCorner = 16.0f, kOutlineCorner = 15.0f, kOutlineThickness = 1.5f;

    const auto b = boardArea.toFloat();
    g.setColour (juce::Colours::black.withAlpha (cachedTheme == (int) qz::ThemeId::Chalkboard ? kChalkboardShadowAlpha
                                                                                              : kShadowAlpha));
    // The shadow starts 2 px left and 1 px below the board and is 4 px wider and taller, so it
    // shows 2 px on each side and 3 px at the bottom. The size is clamped at zero so an empty
    // board area draws nothing.
    g.fillRoundedRectangle ({ b.getX() - 2.0f, b.getY() + 1.0f, std::max (b.getWidth() + 4.0f, 0.0f),
                              std::max (b.getHeight() + 4.0f, 0.0f) },
                            kShadowCorner);
    g.setColour (laf.outline());
    // The outline sits 1 px outside the board on every side, with a corner 1 px tighter than the
    // shadow's.
    laf.drawRoundedOutline (g,
                            { b.getX() - 1.0f, b.getY() - 1.0f, std::max (b.getWidth() + 2.0f, 0.0f),
                              std::max (b.getHeight() + 2.0f, 0.0f) },
                            kOutlineCorner, kOutlineThickness);
}

void ZintarEditor::paintLogo (juce::Graphics& g)
{
    // The logo fills the area's width above a line of small print, and never grows taller than
    // the room left above that line.
    constexpr float kByLineHeight = 13.0f;

    const float lx = (float) logoArea.getX(), ly = (float) logoArea.getY();
    const float lw = (float) logoArea.getWidth(), lh = (float) logoArea.getHeight();
    // `m` is the height left above the by-line. It can be negative in an area shorter than 13 px.
    const float m = lh - kByLineHeight;
    if (logo.isValid())
    {
        const int tw = std::max (logoArea.getWidth(), 1);
        // Rescaling at high quality is costly, so it happens only when the area's width changes or
        // when there is no cached copy yet.
        if (logoCacheWidth != tw || ! logoCache.isValid())
        {
            // A logo 400×100 has `a` = 4. At `tw` = 200 that gives h = 50; if `m` is only 40, h
            // becomes 40 and w becomes 160, which keeps the aspect ratio.
            const double a = (double) logo.getWidth() / (double) logo.getHeight();
            int h = (int) (tw / a);
            int w = tw;
            if ((float) h > m)
            {
                h = (int) m;
                w = (int) ((int) m * a);
            }
            // Both sides are kept at least 1 px, because the computed size can round down to zero
            // in a tiny area.
            logoCache = logo.rescaled (std::max (w, 1), std::max (h, 1), juce::Graphics::highResamplingQuality);
            logoCacheWidth = tw;
        }
        g.setOpacity (1.0f);
        // The logo is aligned to the area's right edge and centred vertically in the room above
        // the by-line.
        g.drawImageAt (logoCache, (int) (lx + lw - (float) logoCache.getWidth()),
                       (int) (ly + m / 2.0f - (float) logoCache.getHeight() / 2.0f));
    }

    g.setColour (laf.mutedText());
    g.setFont (ZintarLookAndFeel::uiFont (9.5f, true).withExtraKerningFactor (0.06f));
    // The by-line sits 2 px below that room, right-aligned, and is cut off with an ellipsis when
    // the area is too narrow.
    g.drawText ("BY PELIVORN", juce::Rectangle<float> (lx, ly + m + 2.0f, lw, kByLineHeight),
                juce::Justification::centredRight, true);
}

// The processor makes its window here, in the window's room, so that the processor's own room
// never includes the window.
juce::AudioProcessorEditor* ZintarProcessor::createEditor() { return new ZintarEditor (*this); }
