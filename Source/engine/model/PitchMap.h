#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz
{
struct Scale
{
    const char* name;
    int32_t count;
    int32_t intervals[7]; // semitones above the key, ascending; unused entries 0
};

extern const std::array<Scale, 7> kScales;
extern const std::array<const char*, 12> kKeyNames;

// Maps pitch rows ("buckets", counted from the bottom of the board) to MIDI notes. The board
// holds count * octaves + 1 buckets, one per scale degree.
struct PitchMap
{
    int32_t key = 0;     // tonic pitch class 0..11
    int32_t scale = 0;   // index into kScales
    int32_t octaves = 2; // 2..8

    int noteCount() const noexcept;
    int bucketCount() const noexcept { return noteCount() * octaves + 1; }
    int midiForBucket (int bucket) const noexcept;
};
} // namespace qz
