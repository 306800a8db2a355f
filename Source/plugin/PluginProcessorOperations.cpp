#include "plugin/PluginProcessor.h"

#include "plugin/export/ExportFolder.h"

juce::File ZintarProcessor::exportFile (const juce::String& extension, juce::String* problem)
{
    return exportFileAt (extension, juce::Time::getCurrentTime(), problem);
}

juce::File ZintarProcessor::exportFileAt (const juce::String& extension, juce::Time now, juce::String* problem)
{
    return qz::nameExportFile (qz::exportFolderLocation(), extension, now, problem);
}

void ZintarProcessor::panic()
{
    engine.cutNotesRequest.exchange (true);
    // The voices belong to the audio thread: the next block releases them with its decay control.
    releaseRequest.exchange (true);
    midiDraw.clearHeldKeys();
}

void ZintarProcessor::resetToDefault()
{
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ranged->setValueNotifyingHost (ranged->getDefaultValue());

    windowSettings.penColour = 0;
    windowSettings.editTool = EditTool::pen;
    windowSettings.penWidth = qz::kDefaultPenWidth;
    windowSettings.debugOverlay = false;
    windowSettings.spiro = qz::SpiroParams {};
    currentPresetName = {};

    const int theme = themeIndex();
    lastTheme = theme;
    windowSettings.toolset = (theme >= 1 && theme <= 3) ? theme : 0;

    midiPens.clear();
    midiDraw.clearHeldKeys();

    ++document.replacements; // a selection on the board must not outlive the drawing it was made in
    if (! document.composition.strokes.empty() || ! document.grid.cells.empty())
    {
        document.beginEdit(); // the clear is one undo step; an empty drawing makes none
        qz::ZintarDocument::Batch batch (document);
        document.composition.setStrokes ({});
        document.grid.setCells ({});
    }

    lastExport.midiNoteCount = 0;
    lastExport.audioSeconds = 0.0;
    rebuildIndex();
    engine.cutNotesRequest.exchange (true);
    hardResetRequest.exchange (true);
    refreshSavedStateCache();
}
