#include "plugin/PluginProcessor.h"

#include "plugin/state/LayerValueTrees.h"
#include "plugin/state/StateNumbers.h"
#include "plugin/state/StateText.h"
#include "plugin/state/UserFile.h"
#include "common/Clamp.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

// A state that arrives is read completely into a drawing of its own before anything changes. Only
// a state that cannot be read safely at all (see StateText.h) is ignored as a whole; a damaged item
// inside a readable one costs that item only, so one bad number never empties a project.
struct ZintarProcessor::LoadedDrawing
{
    qz::CompositionModel composition;
    qz::GridModel grid;
};

namespace
{
struct StateIds
{
    juce::Identifier state { "STATE" }, document { "DOCUMENT" }, composition { "COMPOSITION" };
    juce::Identifier grid { "GRID" }, zintar { "ZINTAR" }, param { "PARAM" };
    juce::Identifier id { "id" }, value { "value" }, version { "version" };
    juce::Identifier colour { "colour" }, tool { "tool" }, width { "width" }, debug { "debug" };
    juce::Identifier preset { "preset" }, toolset { "toolset" }, fxver { "fxver" };
};

const StateIds& ids()
{
    static const StateIds instance;
    return instance;
}

struct StateParts
{
    juce::ValueTree composition, grid, zintar;
};

// The drawing sits in "DOCUMENT"; states without one keep it directly under the root.
StateParts partsOf (const juce::ValueTree& state)
{
    const auto document = state.getChildWithName (ids().document);
    const auto& holder = document.isValid() ? document : state;
    return { holder.getChildWithName (ids().composition), holder.getChildWithName (ids().grid),
             state.getChildWithName (ids().zintar) };
}

// Bitwise, so that any change of a point counts, even between two values that compare equal.
bool samePoints (const std::vector<qz::StrokePoint>& a, const std::vector<qz::StrokePoint>& b) noexcept
{
    return a.size() == b.size()
           && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (qz::StrokePoint)) == 0);
}

void removeFirstChildOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    const auto child = tree.getChildWithName (type);
    if (child.isValid())
        tree.removeChild (child, nullptr);
}

// The parameter tree binds any child whose "id" names a parameter and reads its "value". A value
// that is not a finite number is dropped, so that parameter takes its default like one the state
// does not mention, and every other parameter still loads.
// The parameters read the first entry with their ID and never write to a later one, so a later
// copy would ride along unread in every save: keep the first readable entry of each parameter.
void dropUnusableParameterEntries (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    juce::StringArray seen;
    for (int i = 0; i < state.getNumChildren();)
    {
        const auto child = state.getChild (i);
        const auto id = child[ids().id].toString();
        if (id.isEmpty() || parameters.getParameter (id) == nullptr)
        {
            ++i;
            continue;
        }
        const bool readable = child.hasProperty (ids().value) && qz::floatOf (child[ids().value], 0.0f).has_value();
        if (! readable || seen.contains (id))
        {
            state.removeChild (i, nullptr); // a parameter left without an entry takes its default below
            continue;
        }
        seen.add (id);
        ++i;
    }
}

// States saved before the effects controls were rescaled stored tone and delay around 0.5 and a
// different space default.
void migrateEffectsValues (juce::ValueTree& state)
{
    for (auto child : state)
    {
        if (! child.hasType (ids().param))
            continue;
        const auto id = child[ids().id].toString();
        const float v = qz::floatOf (child[ids().value], 0.0f).value_or (0.0f);
        if (id == "tone" || id == "decay")
            child.setProperty (ids().value, qz::clampf ((v - 0.5f) * 2.0f, 0.0f, 1.0f), nullptr);
        else if (id == "space" && std::abs (v - 0.35f) < 1e-6f)
            child.setProperty (ids().value, 0.0f, nullptr);
    }
}
} // namespace

ZintarProcessor::LifeTokenHolder::LifeTokenHolder (ZintarProcessor* p) : token (std::make_shared<LifeToken>())
{
    token->owner = p;
}

ZintarProcessor::LifeTokenHolder::~LifeTokenHolder()
{
    const juce::ScopedLock sl (token->lock);
    token->owner = nullptr;
}

juce::ValueTree ZintarProcessor::stateFromText (const juce::String& xmlText) { return qz::statetext::parse (xmlText); }

//==============================================================================
juce::ValueTree ZintarProcessor::makeDocumentTree()
{
    for (auto& entry : savedPointsTexts)
        entry.second.used = false;
    const auto pointsTextOf = [this] (const qz::Stroke& s) {
        auto& saved = savedPointsTexts[s.uid];
        if (saved.text.isEmpty() || ! samePoints (saved.points, s.points))
        {
            saved.points = s.points;
            saved.text = qz::pointsText (s.points);
        }
        saved.used = true;
        return saved.text;
    };

    juce::ValueTree tree (ids().document);
    tree.setProperty (ids().version, 2, nullptr);
    tree.appendChild (qz::compositionToValueTree (document.composition, pointsTextOf), nullptr);
    tree.appendChild (qz::gridToValueTree (document.grid), nullptr);

    for (auto it = savedPointsTexts.begin(); it != savedPointsTexts.end();)
        it = it->second.used ? std::next (it) : savedPointsTexts.erase (it);
    return tree;
}

juce::ValueTree ZintarProcessor::makeSettingsTree() const
{
    juce::ValueTree tree (ids().zintar);
    tree.setProperty (ids().colour, windowSettings.penColour.load(), nullptr);
    tree.setProperty (ids().tool, static_cast<int> (windowSettings.editTool), nullptr);
    tree.setProperty (ids().width, qz::fixedText (windowSettings.penWidth, 4), nullptr);
    tree.setProperty (ids().debug, windowSettings.debugOverlay, nullptr);
    tree.setProperty (ids().preset, currentPresetName, nullptr);
    tree.setProperty (ids().toolset, windowSettings.toolset.load(), nullptr);
    tree.setProperty (ids().fxver, 2, nullptr);
    return tree;
}

juce::ValueTree ZintarProcessor::composeState (const juce::ValueTree& documentTree, const juce::ValueTree& settingsTree)
{
    auto state = parameters.copyState();
    for (const auto* type : { &ids().composition, &ids().zintar, &ids().grid, &ids().document })
        removeFirstChildOfType (state, *type);
    state.appendChild (documentTree, nullptr);
    state.appendChild (settingsTree, nullptr);
    return state;
}

juce::ValueTree ZintarProcessor::buildState() { return composeState (makeDocumentTree(), makeSettingsTree()); }

bool ZintarProcessor::refreshSavedStateCache()
{
    const bool drawingChanged = document.revision != savedRevision;
    const SettingsSeen seen { windowSettings.penColour.load(), static_cast<int> (windowSettings.editTool),
                              windowSettings.toolset.load(),   windowSettings.penWidth,
                              windowSettings.debugOverlay,     currentPresetName };
    if (! drawingChanged && seen == settingsSeen)
        return false;
    settingsSeen = seen;
    auto settings = makeSettingsTree();
    if (! drawingChanged && settings.isEquivalentTo (savedSettings))
        return false;
    auto drawing = drawingChanged ? makeDocumentTree() : savedDocument;
    {
        const juce::ScopedLock sl (savedStateLock);
        std::swap (savedDocument, drawing);
        std::swap (savedSettings, settings);
    }
    savedRevision = document.revision;
    return true;
}

void ZintarProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree pending;
    {
        const juce::ScopedLock sl (pendingLock);
        pending = pendingState;
    }
    if (pending.isValid())
    {
        // A state the host set that is not the document yet: its drawing and window settings with
        // the parameters as they are now (the host may have changed some since).
        if (const auto xml = composePendingState (pending).createXml())
            copyXmlToBinary (*xml, destData);
        return;
    }

    juce::ValueTree state;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        state = buildState();
    }
    else
    {
        // The message thread may be changing the drawing right now: use its last saved copy.
        juce::ValueTree drawing, settings;
        {
            const juce::ScopedLock sl (savedStateLock);
            drawing = savedDocument;
            settings = savedSettings;
        }
        state = composeState (drawing.createCopy(), settings.createCopy());
    }
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree ZintarProcessor::composePendingState (const juce::ValueTree& pending)
{
    auto state = parameters.copyState();
    for (const auto* type : { &ids().composition, &ids().zintar, &ids().grid, &ids().document })
        removeFirstChildOfType (state, *type);

    const auto drawing = pending.getChildWithName (ids().document);
    if (drawing.isValid())
    {
        state.appendChild (drawing.createCopy(), nullptr);
    }
    else
    {
        for (const auto* type : { &ids().composition, &ids().grid })
            if (const auto layer = pending.getChildWithName (*type); layer.isValid())
                state.appendChild (layer.createCopy(), nullptr);
    }

    // The parameters are in today's effects scale whatever scale the pending state used: say so, or
    // loading this save would convert them a second time.
    const auto settings = pending.getChildWithName (ids().zintar);
    auto savedSettingsTree = settings.isValid() ? settings.createCopy() : juce::ValueTree (ids().zintar);
    savedSettingsTree.setProperty (ids().fxver, 2, nullptr);
    state.appendChild (savedSettingsTree, nullptr);
    return state;
}

//==============================================================================
bool ZintarProcessor::readState (const juce::ValueTree& state, LoadedDrawing& drawing) const
{
    if (! state.isValid())
        return false;
    const auto parts = partsOf (state);
    qz::readComposition (drawing.composition, parts.composition);
    qz::readGrid (drawing.grid, parts.grid);
    return true;
}

void ZintarProcessor::applyParameterState (const juce::ValueTree& state)
{
    if (! state.isValid())
        return;

    // A deep copy: the caller's tree (the pending state among them) must keep its drawing.
    juce::ValueTree copy (ids().state);
    if (state.hasType (ids().state))
        copy = state.createCopy();
    else
        copy.copyPropertiesAndChildrenFrom (state, nullptr);

    const auto settings = copy.getChildWithName (ids().zintar);
    for (const auto* type : { &ids().document, &ids().composition, &ids().grid, &ids().zintar })
        removeFirstChildOfType (copy, *type);

    dropUnusableParameterEntries (copy, parameters);
    if (! settings.isValid() || qz::integerOf (settings[ids().fxver], 1) <= 1)
        migrateEffectsValues (copy);

    // A state saved before a parameter existed gives that parameter its default.
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || copy.getChildWithProperty (ids().id, ranged->paramID).isValid())
            continue;
        juce::ValueTree child (ids().param);
        child.setProperty (ids().id, ranged->paramID, nullptr);
        child.setProperty (ids().value, ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
        copy.appendChild (child, nullptr);
    }

    parameters.replaceState (copy);
}

// The window settings that live MIDI plays by (the pen colour and kind a key sounds with).
void ZintarProcessor::applyLiveSettings (const juce::ValueTree& z)
{
    if (! z.isValid())
        return;
    const int theme = themeIndex();
    windowSettings.penColour = qz::integerOf (z[ids().colour], windowSettings.penColour.load(), 0, 8);
    windowSettings.toolset = qz::integerOf (z[ids().toolset], (theme >= 1 && theme <= 3) ? theme : 0, 0, 3);
}

bool ZintarProcessor::restorePending()
{
    const juce::ScopedLock sl (pendingLock);
    return pendingState.isValid();
}

void ZintarProcessor::commitState (const juce::ValueTree& state, bool applyParameters, LoadedDrawing& drawing,
                                   bool restartPlayback)
{
    if (applyParameters)
        applyParameterState (state);

    const auto parts = partsOf (state);
    const int theme = themeIndex();
    if (parts.zintar.isValid())
    {
        const auto& z = parts.zintar;
        applyLiveSettings (z);
        windowSettings.editTool = static_cast<EditTool> (qz::integerOf (z[ids().tool], 0, 0, 2));
        windowSettings.penWidth =
            qz::clampf (qz::floatOf (z[ids().width], qz::kDefaultPenWidth).value_or (qz::kDefaultPenWidth),
                        qz::kMinPenWidth, qz::kMaxPenWidth);
        windowSettings.debugOverlay = qz::switchOf (z[ids().debug], false);
        currentPresetName = z[ids().preset].toString();
    }

    midiPens.clear();
    midiDraw.clearHeldKeys();
    lastTheme = theme;

    {
        // One change notice for both layers; closing the batch rebuilds and publishes the index.
        ++document.replacements;
        qz::ZintarDocument::Batch batch (document);
        document.composition.strokes = std::move (drawing.composition.strokes);
        if (parts.composition.hasType (ids().composition))
            document.composition.nextUid = drawing.composition.nextUid;
        if (document.composition.onChange)
            document.composition.onChange();
        document.grid.cells = std::move (drawing.grid.cells);
        document.grid.bump();
    }
    document.undoStack.clear();
    document.redoStack.clear();

    if (restartPlayback)
    {
        engine.cutNotesRequest.exchange (true);
        hardResetRequest.exchange (true);
    }
    refreshSavedStateCache();
}

bool ZintarProcessor::applyState (const juce::ValueTree& state, bool applyParameters)
{
    LoadedDrawing drawing;
    if (! readState (state, drawing))
        return false;
    // The newest state wins: one the host set earlier from another thread is not adopted after this.
    {
        const juce::ScopedLock sl (pendingLock);
        pendingState = juce::ValueTree();
    }
    commitState (state, applyParameters, drawing, true);
    return true;
}

void ZintarProcessor::applyPendingState()
{
    juce::ValueTree taken;
    {
        const juce::ScopedLock sl (pendingLock);
        taken = pendingState;
    }
    LoadedDrawing drawing;
    if (! readState (taken, drawing))
        return;

    // The parameters, the playback index and the voice reset took effect when the state arrived;
    // only the document and the window settings change now.
    adoptingRestore = true;
    commitState (taken, false, drawing, false);
    adoptingRestore = false;

    // Saves from other threads read the pending state until the saved copy holds its drawing; a
    // newer state that arrived meanwhile stays pending for the next posted call.
    const juce::ScopedLock sl (pendingLock);
    if (pendingState == taken)
        pendingState = juce::ValueTree();
}

void ZintarProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (qz::statetext::fromBlock (data, sizeInBytes));
}

juce::Result ZintarProcessor::loadStateFile (const juce::File& file)
{
    const auto name = "The file " + file.getFullPathName() + " ";
    // The framework's block: four bytes of magic and four of length before the text, and a closing
    // zero after it.
    constexpr size_t blockFramingBytes = 9;
    const auto read = qz::readUserFile (file, qz::statetext::kMaxTextBytes + blockFramingBytes);
    if (! read.ok())
        return juce::Result::fail (name + qz::describe (read.refusal));
    // The limit keeps the size well within an int.
    if (! restoreState (qz::statetext::fromBlock (read.bytes.getData(), static_cast<int> (read.bytes.getSize()))))
        return juce::Result::fail (name + "is not a saved state of Pelivorn Zintar, or it is damaged.");
    return juce::Result::ok();
}

bool ZintarProcessor::restoreState (const juce::ValueTree& state)
{
    LoadedDrawing drawing;
    if (! readState (state, drawing))
        return false;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const juce::ScopedLock sl (pendingLock);
            pendingState = juce::ValueTree();
        }
        commitState (state, true, drawing, true);
        return true;
    }

    // Another thread: a host restoring from its own or its render thread expects the blocks after
    // this call to play the state, so everything playback reads changes now. The document belongs to
    // the message thread, which may be busy or blocked on this very host: it takes the drawing over
    // later, without waiting here. Until then the index built here from the same drawing plays, and
    // a newer state replaces the pending one (the first posted call adopts whatever is pending then).
    applyParameterState (state);
    applyLiveSettings (partsOf (state).zintar);
    {
        const juce::ScopedLock sl (pendingLock);
        publisher.rebuild (drawing.composition, drawing.grid);
        pendingState = state;
    }
    engine.cutNotesRequest.exchange (true);
    hardResetRequest.exchange (true);

    juce::MessageManager::callAsync ([token = lifeToken.token] {
        const juce::ScopedLock sl (token->lock);
        if (token->owner != nullptr)
            token->owner->applyPendingState();
    });
    return true;
}
