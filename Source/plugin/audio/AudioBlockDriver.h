#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/model/NoteEvent.h"
#include "engine/scan/TransportFollower.h"
#include "plugin/audio/LiveNoteTable.h"
#include "plugin/audio/OverflowReleases.h"

#include <array>
#include <atomic>
#include <cstdint>

struct PlaybackReadout;
struct WindowSettings;

namespace qz
{
class HostParameters;
class IndexPublisher;
class OutputChain;
class ScanEngine;
struct MidiDrawFeed;
struct PlaybackIndex;
struct PolySynth;

// The audio thread's side of the processor: plays each block the host hands over. It takes the
// newest playback index, reads the parameters, the host's transport and the live MIDI, has the scan
// engine turn the drawing into notes, merges them with the live ones sample by sample into the
// synthesizer and the MIDI output, runs the effects chain and publishes the playhead. The engines,
// the parameters and the hand-overs belong to the processor, which gives them at construction; the
// bookkeeping from block to block and the scratch are the driver's own. prepare and reset are
// called while no block plays; otherwise only the audio thread calls it.
class AudioBlockDriver
{
public:
    AudioBlockDriver (const HostParameters& hostParameters, const WindowSettings& window, ScanEngine& scanEngine,
                      PolySynth& voices, OutputChain& effects, IndexPublisher& indexes, std::atomic<bool>& panicAsked,
                      std::atomic<bool>& releaseAsked, MidiDrawFeed& drawFeed, PlaybackReadout& playback,
                      bool standaloneProgram);

    // Sizes the voices, the effects, the scratch and the MIDI storage for blocks of up to
    // maximumBlockSize samples and starts from silence with a fresh transport. Allocates.
    void prepare (double sampleRate, int maximumBlockSize);

    // Everything sounding stops at once and the transport bookkeeping starts afresh, so one instance
    // renders the same audio every time.
    void reset();

    // One block: the host's buffer, its MIDI (live input in, the notes played out), where its play
    // head stands and its sample rate. Neither locks nor allocates after the first block.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostPosition& host,
                  double sampleRate);

private:
    friend struct AudioBlockDriverProbe;

    static constexpr int kMaxEvents = 512;

    // One live MIDI event of the current block.
    struct LiveEvent
    {
        enum Kind : int32_t
        {
            noteOff = 0,
            noteOn = 1,
            allNotesOff = 2 // controller 123
        };
        int32_t samplePos;
        Kind kind;
        uint8_t note;
        uint8_t velocity;
        uint8_t channel; // voice channel 1..9
    };

    // The steps of a piece of a block, run in this order.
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

    void processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiOutBuffer, int offset, int n);
    void serveHardReset();
    const PlaybackIndex* takeIndex();
    float applySettings();
    BlockTransport readTransport (const BlockSpan& span);
    LiveInput readLiveMidi (const BlockSpan& span, const BlockTransport& transport);
    static LiveKey liveKeyOf (const juce::MidiMessageMetadata& meta, const BlockSpan& span) noexcept;
    void storeLive (LiveBlock& live, int pos, LiveEvent::Kind kind, uint8_t note, uint8_t velocity,
                    uint8_t channel) noexcept;
    void writeDrawEvent (const LiveBlock& live, bool isNoteOn, const LiveKey& key) noexcept;
    void liveAllNotesOff (LiveBlock& live, const LiveKey& key) noexcept;
    void liveNoteOn (LiveBlock& live, const LiveKey& key) noexcept;
    void liveNoteOff (LiveBlock& live, const LiveKey& key) noexcept;
    int scan (const PlaybackIndex* idx, const BlockTransport& transport, int n);
    void handleTransportStop (const BlockTransport& transport, int n);
    OutputSwitches handleSwitchOffs (int offset, juce::MidiBuffer& midiOutBuffer);
    StereoOut outputFor (juce::AudioBuffer<float>& buffer, const BlockSpan& span);
    void mergeAndRender (const BlockSpan& span, const StereoOut& out, int scanCount, const LiveInput& live,
                         const OutputSwitches& switches, float decay, juce::MidiBuffer& midiOutBuffer);
    void applyEffects (juce::AudioBuffer<float>& buffer, const BlockSpan& span, const StereoOut& out,
                       const OutputSwitches& switches, double bpm);
    void publish (const BlockTransport& transport, const BlockSpan& span);

    void applyLiveEvent (const LiveEvent& e, int liveSound, float decay);
    void applyScanEvent (const NoteEvent& e, int pos, bool midiOut, float decay, juce::MidiBuffer& out);
    void renderVoices (float* left, float* right, int from, int to);
    void playKeysOnly();
    void takeHostMidi (juce::MidiBuffer& hostMidi) noexcept;
    void giveHostMidi (juce::MidiBuffer& hostMidi) noexcept;
    // Stop timer, last playing flag, free-running clock and the host's last known transport back
    // to a fresh instance's.
    void resetTransportBookkeeping() noexcept;

    // What the processor gives.
    const HostParameters& parameters;
    const WindowSettings& windowSettings; // the pen live MIDI plays with
    ScanEngine& engine;
    PolySynth& synth;
    OutputChain& outputChain;
    IndexPublisher& publisher;
    std::atomic<bool>& hardResetRequest; // a panic asked for by the message thread
    std::atomic<bool>& releaseRequest;   // voice releases asked for by the message thread
    MidiDrawFeed& midiDraw;
    PlaybackReadout& readout;
    const bool standalone; // the Standalone program always runs on its own clock

    std::array<NoteEvent, kMaxEvents> noteEvents {};

    TransportFollower hostTransport;
    TransportState hostBlock;    // the host's transport for the block being processed
    double hostSampleRate = 0.0; // the host's rate for the block being processed
    double freePpq = 0.0;
    bool lastMidiOut = true;
    bool lastSound = true;
    bool lastPlaying = false;
    double stoppedSeconds = 0.0;
    juce::AudioBuffer<float> monoScratch;
    std::array<LiveEvent, kMaxEvents> liveEvents;
    LiveNoteTable liveNotes;
    OverflowReleases overflowReleases;

    // Scratch, sized in prepare: the host's MIDI input is copied into midiIn, and the output is
    // written into midiOutgoing, whose storage is then lent to the host's buffer in exchange for the
    // host's own (which may never have been reserved). midiLentToHost remembers the storage lent, so
    // that the next block can take it back from a host that keeps its buffer.
    juce::MidiBuffer midiIn, midiOutgoing;
    const juce::uint8* midiLentToHost = nullptr;
    static constexpr int kMidiInBytes = kMaxEvents * 16;
    static constexpr int kMidiOutBytes = kMaxEvents * 32;
    int preparedBlockSize = 512;

    JUCE_DECLARE_NON_COPYABLE (AudioBlockDriver)
};
} // namespace qz
