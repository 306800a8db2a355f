#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/index/IndexPublisher.h"
#include "engine/model/NoteEvent.h"
#include "engine/effects/OutputChain.h"
#include "engine/synth/PolySynth.h"
#include "engine/scan/ScanEngine.h"
#include "engine/scan/TransportFollower.h"
#include "engine/model/Spirograph.h"
#include "engine/model/ZintarDocument.h"
#include "plugin/AudioBlockDriver.h"
#include "plugin/PlaybackReadout.h"
#include "plugin/WindowSettings.h"

#include <array>
#include <atomic>
#include <limits>
#include <vector>

// The instrument as the host sees it: owns the parameters, the drawing, the playback-index hand-over,
// the scan engine, the synthesizer and the effects chain, and drives them from the audio callback.
class ZintarProcessor : public juce::AudioProcessor,
                        private juce::Timer
{
public:
    // One note message on its way from the audio thread to MIDI drawing, with the song time it
    // came at, so that drawing follows the music also when the host renders faster than real time.
    struct MidiDrawEvent
    {
        uint8_t isNoteOn;
        uint8_t note;
        uint8_t velocity;
        uint8_t playing; // the transport rolled: ppq is the event's song time
        double ppq;
    };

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

    using LiveEvent = AudioBlockDriver::LiveEvent;

    static constexpr int kMaxEvents = AudioBlockDriver::kMaxEvents;
    static constexpr int kNumRawParams = 19;
    enum RawParam
    {
        pKey,
        pScale,
        pOctaves,
        pLoop,
        pQuant,
        pSync,
        pMidiOut,
        pSound,
        pMode,
        pPlay,
        pTone,
        pDecay,
        pSpace,
        pOutput,
        pChorus,
        pCanvas,
        pArtic,
        pPenVolume,
        pMidiDraw
    };

    ZintarProcessor();
    ~ZintarProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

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
    void drainMidiDrawing();
    float interpolatedPhase() const;

    // Editor-facing operations.
    // A fresh path in the export folder; an empty File when there is none, `problem` then says why.
    juce::File exportFile (const juce::String& extension, juce::String* problem = nullptr);
    bool boolParam (const char* id) const;
    void setChoice (const char* id, int index);
    void setBool (const char* id, bool value);
    void panic();
    void resetToDefault();

    // Loop length in quarter notes for a "loop" choice index.
    static double loopPpqFor (int loopIndex) noexcept
    {
        static constexpr double bars[] = { 1.0, 2.0, 4.0, 8.0 };
        return bars[juce::jlimit (0, 3, loopIndex)] * 4.0;
    }
    double loopPpq() const noexcept { return loopPpqFor (choiceIndex (pLoop)); }

    // Writes the scan engine's per-block settings from the parameters (shared with the renders).
    void writeEngineSettings (qz::ScanEngine& target) const;

    // The synthesizer's and the effects chain's controls from the parameters (shared with the renders).
    qz::SynthControls synthControls() const noexcept;
    qz::ChainControls chainControls (double bpm) const noexcept;

    // Parameter value helpers for the audio thread and the window (one atomic load each).
    float raw (RawParam p) const noexcept { return rawParams[(size_t) p]->load (std::memory_order_relaxed); }
    int choiceIndex (RawParam p) const noexcept { return (int) raw (p); }
    bool isOn (RawParam p) const noexcept { return raw (p) > 0.5f; }

    // The playback index the audio thread plays now (the board shows its notes).
    const qz::PlaybackIndex* latestIndex() const noexcept { return publisher.latestIndex.load(); }
    // Whether the scan engine sounds the stroke at this index of the playing index.
    bool strokeSounding (int strokeIndex) const noexcept { return engine.strokeSounding (strokeIndex); }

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
    juce::AudioProcessorValueTreeState parameters;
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
    AudioBlockDriver driver;

    // A panic asked for by the message thread; served by the next audio block.
    std::atomic<bool> hardResetRequest { false };
    // Voice releases asked for by the message thread; served by the next audio block.
    std::atomic<bool> releaseRequest { false };
    int32_t lastTheme = -1; // the theme the pen kind was last set from (message thread)

    // MIDI drawing: the keys held (bits set and cleared by the audio thread), the ring of their note
    // messages, and the keys drawing strokes with the idle clock they follow (message thread).
    std::array<std::atomic<uint64_t>, 2> heldNotes { { 0, 0 } };
    juce::AbstractFifo midiDrawFifo { kMaxEvents };
    std::array<MidiDrawEvent, kMaxEvents> midiDrawEvents;
    std::vector<MidiPen> midiPens;
    double lastDrainTimeMs = 0.0;
    float idleDrawPhase = 0.0f;
    std::array<std::atomic<float>*, kNumRawParams> rawParams {};

public:
    // The tree of a saved state's XML text (a preset file), read as outside input: invalid for text
    // that is too large, nested too deeply, not plain XML, or whose root is not "STATE".
    static juce::ValueTree stateFromText (const juce::String& xmlText);

    // Brings the copy of the drawing and the window settings that getStateInformation hands to a
    // host asking from another thread up to date. Message thread; called by the timer every tick.
    void refreshSavedStateCache();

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

    void handleMidiDrawEvent (const MidiDrawEvent& e, bool enabled, const qz::PitchMap& map, float idlePhase);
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
    void timerCallback() override;
    void applyLiveEvent (const LiveEvent& e, int liveSound, float decay);
    void applyScanEvent (const qz::NoteEvent& e, int pos, bool midiOut, float decay, juce::MidiBuffer& out);
    void renderVoices (float* left, float* right, int from, int to);
    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int n);
    qz::HostPosition readHostPosition() const;
    // Stop timer, last playing flag, free-running clock and the host's last known transport back
    // to a fresh instance's, so one instance renders the same audio every time.
    void resetTransportBookkeeping() noexcept;
    void takeHostMidi (juce::MidiBuffer& hostMidi) noexcept;
    void giveHostMidi (juce::MidiBuffer& hostMidi) noexcept;
    void playKeysOnly();

    // The block driver's steps, run in this order for each piece of a block.
    struct BlockSpan
    {
        int offset, n, last; // where the piece starts in the block, its length, its last sample
        bool first, lastOfBlock;
    };
    struct BlockTransport
    {
        double sampleRate, bpm, ppqPerSample, start;
        bool playing;
    };
    struct LiveInput
    {
        int count; // events in liveEvents
        int sound; // the sound the current pen plays them with
    };
    struct OutputSwitches
    {
        bool midiOut, sound;
    };
    struct StereoOut
    {
        float* left;
        float* right;
    };
    void serveHardReset();
    const qz::PlaybackIndex* takeIndex();
    float applySettings();
    BlockTransport readTransport (const BlockSpan& span);
    LiveInput readLiveMidi (const BlockSpan& span, const BlockTransport& transport);
    // One live message of a piece: what it does, where, from which input, and its bytes.
    struct LiveKey
    {
        enum Kind
        {
            other,
            noteOn,
            noteOff,
            allNotesOff
        } kind = other;
        int pos = 0;
        int input = 0;
        uint8_t data1 = 0; // the key as sent
        uint8_t note = 0;  // the key, at most 127
        uint8_t velocity = 0;
    };
    // The live events of a piece so far, and the channel the current pen plays them on.
    struct LiveBlock
    {
        const BlockTransport& transport;
        uint8_t channel;
        int count;
    };
    static LiveKey liveKeyOf (const juce::MidiMessageMetadata& meta, const BlockSpan& span) noexcept;
    void storeLive (LiveBlock& live, int pos, LiveEvent::Kind kind, uint8_t note, uint8_t velocity,
                    uint8_t channel) noexcept;
    void writeDrawEvent (const LiveBlock& live, bool isNoteOn, const LiveKey& key) noexcept;
    void liveAllNotesOff (LiveBlock& live, const LiveKey& key) noexcept;
    void liveNoteOn (LiveBlock& live, const LiveKey& key) noexcept;
    void liveNoteOff (LiveBlock& live, const LiveKey& key) noexcept;
    int scan (const qz::PlaybackIndex* idx, const BlockTransport& transport, int n);
    void handleTransportStop (const BlockTransport& transport, int n);
    OutputSwitches handleSwitchOffs (int offset, juce::MidiBuffer& midiOutBuffer);
    StereoOut outputFor (juce::AudioBuffer<float>& buffer, const BlockSpan& span);
    void mergeAndRender (const BlockSpan& span, const StereoOut& out, int scanCount, const LiveInput& live,
                         const OutputSwitches& switches, float decay, juce::MidiBuffer& midiOutBuffer);
    void applyEffects (juce::AudioBuffer<float>& buffer, const BlockSpan& span, const StereoOut& out,
                       const OutputSwitches& switches, double bpm);
    void publish (const BlockTransport& transport, const BlockSpan& span);

    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free
                   && std::atomic<bool>::is_always_lock_free && std::atomic<uint64_t>::is_always_lock_free);


    JUCE_DECLARE_WEAK_REFERENCEABLE (ZintarProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZintarProcessor)
};
