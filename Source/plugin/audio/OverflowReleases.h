#pragma once

#include "common/Bits.h"

#include <array>
#include <cstdint>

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
