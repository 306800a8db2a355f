#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/effects/OutputChain.h"
#include "engine/index/IndexPublisher.h"
#include "engine/model/ZintarDocument.h"
#include "engine/scan/ScanEngine.h"
#include "engine/scan/TransportFollower.h"
#include "engine/synth/PolySynth.h"
#include "plugin/audio/AudioBlockDriver.h"
#include "plugin/HostParameters.h"
#include "plugin/drawing/MidiDrawFeed.h"
#include "plugin/audio/PlaybackReadout.h"
#include "plugin/WindowSettings.h"

#include <array>
#include <atomic>
#include <limits>
#include <vector>

// The instrument as the host sees it: built on its host parameters, it owns the drawing, the
// playback-index hand-over, the scan engine, the synthesizer and the effects chain, which its block
// driver plays from the audio callback, and it saves and restores the whole with the host's project.
class ZintarProcessor : public juce::AudioProcessor,
                        public qz::HostParameters,
                        private juce::Timer
{
public:
    // A MIDI key that is drawing a stroke.
    struct MidiPen
    {
        int32_t note = 0;
        uint32_t strokeUid = 0;
        float lastPhase = 0.0f;
        // Song time the stroke has been drawn up to; not a number while it follows the idle clock.
        double lastPpq = std::numeric_limits<double>::quiet_NaN();
        bool fresh = false; // started in the current drain
    };

    ZintarProcessor();
    ~ZintarProcessor() override;

    // Framework operations.
    const juce::String getName() const override { return "Pelivorn Zintar"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 3.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override; // defined with the window
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // Loads a state block saved to a file (the Standalone's menu). Message thread. A file that is
    // not a regular file, too large or not a saved state changes nothing; the result says why.
    juce::Result loadStateFile (const juce::File& file);
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // Saved state.
    juce::ValueTree buildState();
    // False, changing nothing, when the state cannot be read as a whole.
    bool applyState (const juce::ValueTree& state, bool applyParameters);
    void applyParameterState (const juce::ValueTree& state);

    // Playback index: rebuilt from the document and published for the audio thread.
    void rebuildIndex();

    // MIDI drawing.
    // Draws what the MIDI keys played since the last call; true when there was any, or a key draws.
    bool drainMidiDrawing();
    float interpolatedPhase() const;

    // Editor-facing operations.
    // A fresh path in the export folder; an empty File when there is none, `problem` then says why.
    juce::File exportFile (const juce::String& extension, juce::String* problem = nullptr);
    void panic();
    void resetToDefault();

    // The playback index the audio thread plays now (the board shows its notes).
    const qz::PlaybackIndex* latestIndex() const noexcept { return publisher.latestIndex.load(); }
    // Whether the scan engine sounds the stroke at this index of the playing index.
    bool strokeSounding (int strokeIndex) const noexcept { return engine.strokeSounding (strokeIndex); }

    // The "theme" choice (one atomic load): the window and the board follow it at every tick.
    int themeIndex() const noexcept { return (int) themeValue->load (std::memory_order_relaxed); }

    // The name of the preset the drawing came from; empty for an untitled drawing. Message thread.
    const juce::String& presetName() const noexcept { return currentPresetName; }
    void setPresetName (const juce::String& name) { currentPresetName = name; }

    // What the last exports came to (the window's badges show them). Message thread.
    struct ExportFigures
    {
        int32_t midiNoteCount = 0;
        double audioSeconds = 0.0;
    };

    //==============================================================================
    qz::ZintarDocument document;
    WindowSettings windowSettings;
    PlaybackReadout readout;
    ExportFigures lastExport;

private:
    friend struct ZintarProcessorProbe;
    qz::IndexPublisher publisher;

    // A state a host set from another thread, applied to the parameters and to playback at once and
    // waiting for the message thread to become the document. pendingLock guards it and every
    // publication of the playback index, so that a restored drawing's index, once out, is never
    // replaced by one built from the document it is about to replace.
    juce::ValueTree pendingState;
    juce::CriticalSection pendingLock;
    juce::String currentPresetName;

    qz::ScanEngine engine;
    qz::PolySynth synth;
    qz::OutputChain outputChain;

    // A panic asked for by the message thread; served by the next audio block.
    std::atomic<bool> hardResetRequest { false };
    // Voice releases asked for by the message thread; served by the next audio block.
    std::atomic<bool> releaseRequest { false };
    int32_t lastTheme = -1; // the theme the pen kind was last set from (message thread)
    // The "theme" parameter's value, kept (it is not among the audio thread's raw values).
    std::atomic<float>* const themeValue = parameters.getRawParameterValue ("theme");

    // MIDI drawing: what the audio thread hands it (the keys held and the ring of their note
    // messages), and the keys drawing strokes with the idle clock they follow (message thread).
    qz::MidiDrawFeed midiDraw;
    std::vector<MidiPen> midiPens;
    double lastDrainTimeMs = 0.0;
    float idleDrawPhase = 0.0f;

    qz::AudioBlockDriver driver { *this,
                                  windowSettings,
                                  engine,
                                  synth,
                                  outputChain,
                                  publisher,
                                  hardResetRequest,
                                  releaseRequest,
                                  midiDraw,
                                  readout,
                                  wrapperType == wrapperType_Standalone };

public:
    // The tree of a saved state's XML text (a preset file), read as outside input: invalid for text
    // that is too large, nested too deeply, not plain XML, or whose root is not "STATE".
    static juce::ValueTree stateFromText (const juce::String& xmlText);

    // Brings the copy of the drawing and the window settings that getStateInformation hands to a
    // host asking from another thread up to date. Message thread; called by the housekeeping timer.
    // True when it changed.
    bool refreshSavedStateCache();

    // exportFile at a given time of day (the clock exportFile reads).
    juce::File exportFileAt (const juce::String& extension, juce::Time now, juce::String* problem = nullptr);

private:
    struct LoadedDrawing;
    bool readState (const juce::ValueTree& state, LoadedDrawing& drawing) const;
    // Applies a host's or a file's state from any thread; false (nothing changed) when unusable.
    bool restoreState (const juce::ValueTree& state);
    void commitState (const juce::ValueTree& state, bool applyParameters, LoadedDrawing& drawing, bool restartPlayback);
    void applyLiveSettings (const juce::ValueTree& settings);
    bool restorePending();
    juce::ValueTree composePendingState (const juce::ValueTree& pending);
    juce::ValueTree makeDocumentTree();
    juce::ValueTree makeSettingsTree() const;
    juce::ValueTree composeState (const juce::ValueTree& documentTree, const juce::ValueTree& settingsTree);
    void applyPendingState();
    // Set while the message thread takes a restored state over as the document: that drawing's index
    // is already playing and must not be published again. Message thread.
    bool adoptingRestore = false;

    void handleMidiDrawEvent (const qz::MidiDrawEvent& e, bool enabled, const qz::PitchMap& map, float idlePhase);
    void growMidiPen (MidiPen& pen, double targetPpq);
    void wrapMidiPen (MidiPen& pen, int loops);
    void endMidiPen (size_t index);
    uint32_t appendMutedStroke (float x, float y, float width);
    qz::Stroke* findStroke (uint32_t uid) noexcept;
    void announceStrokes();
    void unmuteStrokesNoKeyDraws();

    // Each stroke's saved "points" text, kept so that saving again after a small change formats
    // only the strokes that changed. Message thread.
    struct SavedPointsText
    {
        std::vector<qz::StrokePoint> points;
        juce::String text;
        bool used = false;
    };
    std::unordered_map<uint32_t, SavedPointsText> savedPointsTexts;

    // The drawing and window settings as last saved on the message thread, for hosts that ask for
    // the state from another thread while the drawing may be changing. Guarded by savedStateLock;
    // a stored tree is never changed, only replaced.
    juce::CriticalSection savedStateLock;
    juce::ValueTree savedDocument { makeDocumentTree() };
    juce::ValueTree savedSettings { makeSettingsTree() };
    int32_t savedRevision { document.revision };

    // The window settings as the cache last read them: a tick that finds them and the drawing as
    // they were builds nothing (the housekeeping timer asks 60 times a second).
    struct SettingsSeen
    {
        int colour = -1, tool = -1, toolset = -1;
        float width = -1.0f;
        bool debug = false;
        juce::String preset;
        bool operator== (const SettingsSeen& o) const noexcept
        {
            return colour == o.colour && tool == o.tool && toolset == o.toolset && width == o.width && debug == o.debug
                   && preset == o.preset;
        }
    };
    SettingsSeen settingsSeen;

    // Lets a state application posted to the message thread find out whether the processor still
    // exists. Declared last so it is the first member destroyed; its destructor waits for a running
    // application to finish.
    struct LifeToken
    {
        juce::CriticalSection lock;
        ZintarProcessor* owner = nullptr;
    };
    struct LifeTokenHolder
    {
        explicit LifeTokenHolder (ZintarProcessor* p);
        ~LifeTokenHolder();
        std::shared_ptr<LifeToken> token;
    };
    LifeTokenHolder lifeToken { this };

private:
    // The housekeeping timer: follows the theme into the pen kind, draws from MIDI and keeps the
    // saved-state cache current. It ticks every kBusyTickMs while any of that has work, and every
    // kIdleTickMs once nothing has for kTicksBeforeIdle ticks (a first MIDI key then starts drawing
    // within that time, from the song time it was played at).
    static constexpr int kBusyTickMs = 16;
    static constexpr int kIdleTickMs = 100;
    static constexpr int kTicksBeforeIdle = 30;
    int idleTicks = 0;
    void timerCallback() override;
    bool followTheme();
    void paceHousekeeping (bool busy);
    qz::HostPosition readHostPosition() const;

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free
                   && std::atomic<bool>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);


    JUCE_DECLARE_WEAK_REFERENCEABLE (ZintarProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZintarProcessor)
};
