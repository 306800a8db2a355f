#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace qz
{
// One note message on its way from the audio thread to MIDI drawing, with the song time it came at,
// so that drawing follows the music also when the host renders faster than real time.
struct MidiDrawEvent
{
    uint8_t isNoteOn;
    uint8_t note;
    uint8_t velocity;
    uint8_t playing; // the transport rolled: ppq is the event's song time
    double ppq;
};

// What the audio thread hands MIDI drawing: the keys held on the MIDI input (bits set and cleared by
// the audio thread, cleared by the message thread on a reset) and the single-producer ring of their
// note messages. MIDI drawing reads the bits before the ring.
struct MidiDrawFeed
{
    static constexpr int kCapacity = 512;

    std::array<std::atomic<uint64_t>, 2> heldNotes { { 0, 0 } };
    juce::AbstractFifo fifo { kCapacity };
    std::array<MidiDrawEvent, kCapacity> events;

    void clearHeldKeys() noexcept
    {
        for (auto& word : heldNotes)
            word.store (0);
    }
};
} // namespace qz
