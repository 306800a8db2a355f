#pragma once

#include "engine/maths/Platform.h"

#include <cstdint>
#include <cstring>

// Two premultiplied ARGB pixels at once, each channel in a 16-bit lane: blue, green, red, alpha of
// the first pixel, then of the second (the byte order of the images' pixels in memory). The stroke
// raster grains and blends its pixels through these, with the framework's per-channel arithmetic.
// Compilers with vector extensions work on all eight lanes at once; the plain path, which every
// compiler builds, gives the same bytes.
namespace qz::pixelpairs
{
namespace plain
{
struct Lanes
{
    std::uint16_t lane[8];
};

// Each channel times m / 256: the first pixel's by m0, the second's by m1.
inline Lanes scaled (Lanes v, std::uint16_t m0, std::uint16_t m1) noexcept
{
    for (int i = 0; i < 8; ++i)
        v.lane[i] = (std::uint16_t) ((v.lane[i] * (i < 4 ? m0 : m1)) >> 8);
    return v;
}

// Blends `src` over the two pixels at `at`, clamped as the framework clamps.
inline void overPair (std::uint8_t* at, Lanes src) noexcept
{
    for (int i = 0; i < 8; ++i)
    {
        const unsigned alpha = src.lane[i < 4 ? 3 : 7];
        const unsigned sum = src.lane[i] + ((at[i] * (256u - alpha)) >> 8);
        at[i] = (std::uint8_t) (sum > 255u ? 255u : sum);
    }
}
} // namespace plain

#if QZ_VECTOR_TYPES
using Lanes = std::uint16_t __attribute__ ((vector_size (16)));
using Bytes = std::uint8_t __attribute__ ((vector_size (8)));

inline Lanes scaled (Lanes v, std::uint16_t m0, std::uint16_t m1) noexcept
{
    return (v * Lanes { m0, m0, m0, m0, m1, m1, m1, m1 }) >> 8;
}

inline void overPair (std::uint8_t* at, Lanes src) noexcept
{
    Bytes bytes;
    std::memcpy (&bytes, at, sizeof bytes);
    const auto dst = __builtin_convertvector(bytes, Lanes);
    const Lanes alphas = __builtin_shufflevector (src, src, 3, 3, 3, 3, 7, 7, 7, 7);
    Lanes sum = src + ((dst * (256 - alphas)) >> 8);
    sum = (sum | (0 - (sum >> 8))) & 0xff;
    bytes = __builtin_convertvector(sum, Bytes);
    std::memcpy (at, &bytes, sizeof bytes);
}
#else
using plain::Lanes;
using plain::overPair;
using plain::scaled;
#endif
} // namespace qz::pixelpairs
