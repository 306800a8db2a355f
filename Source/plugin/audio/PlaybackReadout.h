#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// What the audio thread publishes after each block, for the window, MIDI drawing and the renders.
struct PlaybackReadout
{
    std::atomic<float> playheadPhase { 0.0f };
    std::atomic<double> lastBlockTimeMs { 0.0 };
    std::atomic<bool> transportPlaying { false };
    std::atomic<double> currentBpm { 120.0 };
    std::atomic<double> songPpq { 0.0 }; // transport position at the end of the last block
    // For the board's debug overlay, at these places: the last note the scan engine started or glided
    // to and its pitch bucket (both -1 before any), and how many notes the engine holds.
    static constexpr size_t kDebugNote = 0, kDebugBucket = 1, kDebugActive = 2;
    std::array<std::atomic<int32_t>, 3> debugValues { { -1, -1, 0 } };
};
