#pragma once

#include <cstdint>

namespace qz
{

// The synthesizer's 32-bit linear congruential generator. Every voice draws from it in a fixed
// order, so a note's detune, pan and string excitation repeat exactly for the same note and channel.
inline uint32_t synthRandomStep (uint32_t x) noexcept { return x * 1664525u + 1013904223u; }

// Uniform in [0, 1) from the top 24 bits of a state (exact in single precision).
inline float synthRandomValue (uint32_t x) noexcept { return static_cast<float> (x >> 8) * (1.0f / 16777216.0f); }

// Advances the state and returns the draw of the new state.
inline float synthRandomDraw (uint32_t& state) noexcept
{
    state = synthRandomStep (state);
    return synthRandomValue (state);
}

} // namespace qz
