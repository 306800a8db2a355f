#pragma once

#include <cmath>

namespace qz
{
// What a host hands over (sample rate, tempo, position) can be missing, zero, negative or not a
// number at all. Every reader of such a value goes through these, so a bad value has one meaning
// everywhere: the live instrument falls back to 44.1 kHz and 120 BPM; the renders name their own
// fallbacks where theirs differ.
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kDefaultBpm = 120.0;

inline bool usableSampleRate (double rate) noexcept { return rate > 0.0 && std::isfinite (rate); }

// A positive finite rate as given; anything else is `fallback`.
inline double saneSampleRate (double rate, double fallback = kDefaultSampleRate) noexcept
{
    return usableSampleRate (rate) ? rate : fallback;
}

// No real host goes faster. Beyond it the scan's work per block would grow with the tempo without
// bound (a fuzzed 1e9 bpm would never finish a block).
constexpr double kMaxBpm = 999.0;

// A positive finite tempo as given, clamped to kMaxBpm; anything else is `fallback`.
inline double saneBpm (double bpm, double fallback = kDefaultBpm) noexcept
{
    return (bpm > 0.0 && std::isfinite (bpm)) ? (bpm < kMaxBpm ? bpm : kMaxBpm) : fallback;
}

// A finite tempo of at least `minBpm` as given; anything else (slower, NaN, infinite) is `minBpm`.
// For code that must never wait or divide by nearly zero on a crawling tempo.
inline double bpmAtLeast (double bpm, double minBpm) noexcept
{
    return (bpm >= minBpm && std::isfinite (bpm)) ? bpm : minBpm;
}

// A finite position in quarter notes as given; anything else is the start.
inline double sanePosition (double ppq) noexcept { return std::isfinite (ppq) ? ppq : 0.0; }
} // namespace qz
