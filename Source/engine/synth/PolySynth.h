#pragma once

#include "common/HostValues.h"
#include "engine/model/NoteEvent.h"
#include "engine/synth/Instrument.h"
#include "engine/synth/SynthControls.h"
#include "engine/synth/Voice.h"
#include "engine/synth/VoiceLanes.h"

namespace qz
{

// The instrument's sound generator: 48 voices, each playing one note with one of the 36 sounds.
// No locks: every operation runs on the thread that renders it.
struct PolySynth
{
    static constexpr int kNumVoices = 48;
    static constexpr double kDefaultSampleRate = qz::kDefaultSampleRate;

    Voice voices[kNumVoices]; // index order is the order of every search
    double sampleRate = kDefaultSampleRate;
    SynthControls controls;
    int channelSound[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0 }; // for a negative sound
    int lanes = 1;
    VoiceLaneScratch laneScratch;

    PolySynth() noexcept;

    // Sets the rate (a rate that is not a positive finite number falls back to 44100), gives
    // every voice its string buffer and silences all voices. Call before rendering, off the audio path.
    void prepare (double newSampleRate);

    // Starts a note; a negative sound selects channelSound for the channel. A live note is one
    // played on a MIDI keyboard.
    void noteOn (int note, int channel, int velocity, int sound, bool live = false) noexcept;

    void hardKill() noexcept;
    // Silences every voice but those of keys still held on a MIDI keyboard (live and not released).
    void hardKillAllButHeldKeys() noexcept;
    void releaseAll (float decay) noexcept;
    void releaseChannel (int channel, float decay) noexcept; // negative channel: all voices
    void releaseNote (int note, int channel, float decay) noexcept;
    void fadeOutAll (float ms) noexcept;

    // Moves the first held voice playing fromNote on channel to toNote; false when there is none.
    bool glide (int fromNote, int channel, int toNote) noexcept;

    // The voices' side of a scan-engine event: a note-on starts a voice, a note-off or channel-off
    // releases with the given decay, a glide moves the held voice (or starts one when none holds it).
    void play (const NoteEvent& e, float decay) noexcept;

    // Renders every voice in index order, adding into left and right.
    void render (float* left, float* right, int numSamples) noexcept;

    // How many voices may share one vector instruction: 1 renders each voice alone (the reference
    // the lanes are checked against), more uses lanes where the CPU has them. The output is the
    // same either way. Returns the width now in use.
    int setLaneWidth (int width) noexcept;

    int activeVoiceCount() const noexcept;

    // The rate the voices use: sampleRate when it is usable, else the default.
    double effectiveSampleRate() const noexcept;
};

} // namespace qz
