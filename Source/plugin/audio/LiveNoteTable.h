#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The keys that are down on the MIDI input, one entry per input channel and note, each holding the
// voice channel its note-on started. Two controllers (or a multi-channel keyboard) can hold the
// same note at once, each with its own pen, and each key's note-off must release what its own
// note-on started. Audio thread only; fixed size, no allocation.
class LiveNoteTable
{
public:
    static constexpr int kInputChannels = 16;
    static constexpr int kNotes = 128;

    // The voice channel that the key (input channel, note) started, or 0 when it is up.
    uint8_t channelOf (int input, int note) const noexcept { return keys[index (input, note)]; }

    void press (int input, int note, uint8_t voiceChannel) noexcept { keys[index (input, note)] = voiceChannel; }
    void lift (int input, int note) noexcept { keys[index (input, note)] = 0; }

    // Whether a key of another input channel holds `note` on `voiceChannel`.
    bool heldElsewhere (int input, int note, uint8_t voiceChannel) const noexcept
    {
        for (int c = 0; c < kInputChannels; ++c)
            if (c != (input & 15) && keys[index (c, note)] == voiceChannel)
                return true;
        return false;
    }

    // Whether `note` is down on any input channel.
    bool isDown (int note) const noexcept
    {
        for (int c = 0; c < kInputChannels; ++c)
            if (keys[index (c, note)] != 0)
                return true;
        return false;
    }

    void clear() noexcept { keys.fill (0); }

private:
    static size_t index (int input, int note) noexcept
    {
        return static_cast<size_t> ((input & 15) * kNotes + (note & 127));
    }

    std::array<uint8_t, kInputChannels * kNotes> keys {};
};
