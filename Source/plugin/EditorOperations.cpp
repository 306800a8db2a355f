#include "PluginProcessor.h"

#include "ExportFolder.h"

juce::File ZintarProcessor::exportFile (const juce::String& extension, juce::String* problem)
{
    return exportFileAt (extension, juce::Time::getCurrentTime(), problem);
}

juce::File ZintarProcessor::exportFileAt (const juce::String& extension, juce::Time now, juce::String* problem)
{
    return qz::nameExportFile (qz::exportFolderLocation(), extension, now, problem);
}

bool ZintarProcessor::boolParam (const char* id) const
{
    auto* v = parameters.getRawParameterValue (id);
    return v != nullptr && v->load() > 0.5f;
}

// Both setters open a change gesture even when the value stays, so hosts see every click.
void ZintarProcessor::setChoice (const char* id, int index)
{
    auto* p = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    if (index != p->getIndex())
        p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (index)));
    p->endChangeGesture();
}

void ZintarProcessor::setBool (const char* id, bool value)
{
    auto* p = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (id));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    if (value != p->get())
        p->setValueNotifyingHost (value ? 1.0f : 0.0f);
    p->endChangeGesture();
}

void ZintarProcessor::panic()
{
    engine.cutNotesRequest.exchange (true);
    // The voices belong to the audio thread: the next block releases them with its decay control.
    releaseRequest.exchange (true);
    for (auto& word : heldNotes)
        word.store (0);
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

    const int theme = static_cast<int> (parameters.getRawParameterValue ("theme")->load());
    lastTheme = theme;
    windowSettings.toolset = (theme >= 1 && theme <= 3) ? theme : 0;

    midiPens.clear();
    for (auto& word : heldNotes)
        word.store (0);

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
