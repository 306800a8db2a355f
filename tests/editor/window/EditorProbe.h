#pragma once

// The tests' and benchmarks' one way into the window's children and its bookkeeping.

#include "editor/window/ZintarEditor.h"

#include <vector>

struct EditorProbe
{
    ZintarEditor& editor;

    // The board and the tool row.
    Canvas& board() noexcept { return editor.board; }
    ToolTray& tray() noexcept { return editor.tray; }
    juce::TextButton& drawButton() noexcept { return editor.drawButton; }
    juce::TextButton& gridButton() noexcept { return editor.gridButton; }
    IconButton& penButton() noexcept { return editor.penButton; }
    IconButton& eraserButton() noexcept { return editor.eraserButton; }
    IconButton& selectButton() noexcept { return editor.selectButton; }
    IconButton& undoButton() noexcept { return editor.undoButton; }
    IconButton& redoButton() noexcept { return editor.redoButton; }
    IconButton& clearButton() noexcept { return editor.clearButton; }
    IconButton& settingsButton() noexcept { return editor.settingsButton; }
    IconButton& playButton() noexcept { return editor.playButton; }
    ThicknessSlider& thicknessSlider() noexcept { return editor.thicknessSlider; }
    MidiChip& midiChip() noexcept { return editor.midiChip; }
    MidiChip& audioChip() noexcept { return editor.audioChip; }

    // The settings row.
    juce::ComboBox& keyBox() noexcept { return editor.keyBox; }
    juce::ComboBox& scaleBox() noexcept { return editor.scaleBox; }
    juce::ComboBox& loopBox() noexcept { return editor.loopBox; }
    juce::ComboBox& quantBox() noexcept { return editor.quantBox; }
    juce::ComboBox& themeBox() noexcept { return editor.themeBox; }
    juce::ComboBox& presetBox() noexcept { return editor.presetBox; }
    juce::TextButton& saveButton() noexcept { return editor.saveButton; }
    juce::TextButton& fxButton() noexcept { return editor.fxButton; }
    // The captions, left to right: the five boxes', the preset box's, then THIN and THICK.
    juce::Label& keyLabel() noexcept { return editor.keyLabel; }
    juce::Label& quantLabel() noexcept { return editor.quantLabel; }
    juce::Label& thickLabel() noexcept { return editor.thickLabel; }
    std::vector<juce::Label*> labels() const { return { std::begin (editor.labels), std::end (editor.labels) }; }
    std::vector<juce::ComboBox*> boxes() noexcept
    {
        return { &editor.keyBox,   &editor.scaleBox, &editor.loopBox,
                 &editor.quantBox, &editor.themeBox, &editor.presetBox };
    }

    // What the window paints itself, and what it keeps between paints and polls.
    const ZintarLookAndFeel& laf() const noexcept { return editor.laf; }
    juce::Rectangle<int> boardArea() const noexcept { return editor.boardArea; }
    juce::Rectangle<int> logoArea() const noexcept { return editor.logoArea; }
    const juce::Image& logo() const noexcept { return editor.logo; }
    const juce::Image& logoCache() const noexcept { return editor.logoCache; }
    int logoCacheWidth() const noexcept { return editor.logoCacheWidth; }
    int cachedTheme() const noexcept { return editor.cachedTheme; }
    int cachedRevision() const noexcept { return editor.cachedRevision; }
    int layoutPasses() const noexcept { return editor.layoutPasses; }

    // The preset dialog waiting for an answer, the one on screen, and the effects panel.
    const std::optional<qz::presetdialogs::DialogPlan>& waitingDialog() const noexcept { return editor.openDialogPlan; }
    juce::AlertWindow* dialogOnScreen() const noexcept { return editor.dialog.get(); }
    FxPanel::Opened& fxPanel() noexcept { return editor.fxPanel; }
};
