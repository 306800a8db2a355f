#pragma once

#include <cstdint>

namespace qz
{
// Clamps that also catch NaN: a plain std::clamp passes NaN through, and a NaN that reaches an
// integer conversion is undefined behaviour. NaN goes to the low end.
inline float clampf (float v, float lo, float hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

inline double clampd (double v, double lo, double hi) noexcept { return v > lo ? (v < hi ? v : hi) : lo; }

inline float clamp01 (float v) noexcept { return clampf (v, 0.0f, 1.0f); }

// Converts after clamping in floating point, so the result is always in lo..hi.
inline int clampToInt (double v, int lo, int hi) noexcept
{
    return static_cast<int> (clampd (v, static_cast<double> (lo), static_cast<double> (hi)));
}

constexpr int clampi (int v, int lo, int hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace qz
