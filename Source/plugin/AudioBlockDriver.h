#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/model/NoteEvent.h"
#include "engine/scan/TransportFollower.h"
#include "plugin/LiveNoteTable.h"

#include <array>
#include <cstdint>

// The audio thread's bookkeeping from block to block and its scratch, owned by the processor, whose
// block steps (AudioBlockDriver.cpp) work on it. prepareToPlay and reset set it up; otherwise only
// the audio thread touches it.
struct AudioBlockDriver
{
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

    std::array<qz::NoteEvent, kMaxEvents> noteEvents {};

    qz::TransportFollower hostTransport;
    qz::TransportState hostBlock; // the host's transport for the block being processed
    double freePpq = 0.0;
    bool lastMidiOut = true;
    bool lastSound = true;
    bool lastPlaying = false;
    double stoppedSeconds = 0.0;
    juce::AudioBuffer<float> monoScratch;
    std::array<LiveEvent, kMaxEvents> liveEvents;
    LiveNoteTable liveNotes;
    OverflowReleases overflowReleases;

    // Scratch, sized in prepareToPlay: the host's MIDI input is copied into midiIn, and the output is
    // written into midiOutgoing, whose storage is then lent to the host's buffer in exchange for the
    // host's own (which may never have been reserved). midiLentToHost remembers the storage lent, so
    // that the next block can take it back from a host that keeps its buffer.
    juce::MidiBuffer midiIn, midiOutgoing;
    const juce::uint8* midiLentToHost = nullptr;
    static constexpr int kMidiInBytes = kMaxEvents * 16;
    static constexpr int kMidiOutBytes = kMaxEvents * 32;
    int preparedBlockSize = 512;
};
