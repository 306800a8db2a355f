#pragma once

#include <cstdint>
#include <cstring>

namespace qz
{
// An effect that knows its buffers hold nothing but silence can skip a silent block, and only
// move its indices and phases on. Rather than scanning whole lines, it counts how many of the
// latest samples written into them were zeros: once that run is as long as a line, the line is
// all zeros. Only positive zeros count, the value the effects write in silence, so that a
// skipped block leaves every bit exactly as processing it would have.

inline bool isPositiveZero (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits == 0;
}

// True when every sample of the block is a positive zero.
inline bool isSilentBlock (const float* x, int32_t n) noexcept
{
    uint32_t any = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        any |= bits;
    }
    return any == 0;
}

// How many of the last n samples written into a ring of length len, just before index end,
// are positive zeros; n when all of them are, or when the last len written cover the ring.
inline int32_t zerosWrittenLast (const float* ring, int32_t len, int32_t end, int32_t n) noexcept
{
    const int32_t span = n < len ? n : len;
    int32_t index = end;
    for (int32_t k = 0; k < span; ++k)
    {
        index = index == 0 ? len - 1 : index - 1;
        if (! isPositiveZero (ring[index]))
            return k;
    }
    return n;
}

// The length of the latest run of zeros written into one or more buffers.
struct SilentRun
{
    static constexpr int64_t kAll = INT64_C (1) << 62; // a cleared buffer: zeros as far back as it goes

    int64_t samples = kAll;

    void markSilent() noexcept { samples = kAll; }

    // After a block of n samples whose last `zeros` writes were zeros.
    void update (int32_t zeros, int32_t n) noexcept
    {
        if (zeros < n)
            samples = zeros;
        else
            samples = samples >= kAll - n ? kAll : samples + n;
    }

    bool covers (size_t length) const noexcept { return samples >= static_cast<int64_t> (length); }
};
} // namespace qz
