#pragma once

#include "common/Bits.h"

#include <array>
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

// Releases that did not fit into a block's live-event list. They come after every event that did
// fit, so they are applied once the block's events are played: a key that came up never stays held.
class OverflowReleases
{
public:
    void add (uint8_t voiceChannel, int note) noexcept
    {
        const auto c = static_cast<size_t> (voiceChannel & 15);
        const auto n = static_cast<unsigned> (note & 127);
        bits[c][n / 64] |= uint64_t { 1 } << (n % 64);
        any = true;
    }

    void addAll() noexcept
    {
        all = true;
        any = true;
    }

    bool empty() const noexcept { return ! any; }

    // Calls releaseAll() once if an all-notes-off overflowed, then release (note, channel) for each
    // overflowed note-off, and empties the set.
    template <typename ReleaseAll, typename Release> void drain (ReleaseAll&& releaseAll, Release&& release) noexcept
    {
        if (! any)
            return;
        if (all)
            releaseAll();
        for (size_t c = 0; c < bits.size(); ++c)
            for (size_t w = 0; w < 2; ++w)
                for (uint64_t b = bits[c][w]; b != 0; b &= b - 1)
                    release (static_cast<int> (w * 64) + qz::lowestBit (b), static_cast<int> (c));
        *this = {};
    }

private:
    std::array<std::array<uint64_t, 2>, 16> bits {};
    bool all = false;
    bool any = false;
};
