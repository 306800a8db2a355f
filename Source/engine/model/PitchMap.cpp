/*
 * Turns bucket numbers into MIDI notes through the scale tables: the bucket's degree picks an
 * interval, whole cycles of the scale add octaves, and the octave count picks the base. A note
 * outside 0..127 falls back to the nearest end note in the scale.
 */
#include "engine/model/PitchMap.h"

#include "common/Clamp.h"

namespace qz
{
const std::array<Scale, 7> kScales { {
    { "Major", 7, { 0, 2, 4, 5, 7, 9, 11 } },
    { "Natural Minor", 7, { 0, 2, 3, 5, 7, 8, 10 } },
    { "Dorian", 7, { 0, 2, 3, 5, 7, 9, 10 } },
    { "Mixolydian", 7, { 0, 2, 4, 5, 7, 9, 10 } },
    { "Phrygian", 7, { 0, 1, 3, 5, 7, 8, 10 } },
    { "Pentatonic Major", 5, { 0, 2, 4, 7, 9, 0, 0 } },
    { "Pentatonic Minor", 5, { 0, 3, 5, 7, 10, 0, 0 } },
} };

const std::array<const char*, 12> kKeyNames { { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } };

int PitchMap::noteCount() const noexcept
{
    const int n = kScales[static_cast<std::size_t> (clampi (scale, 0, 6))].count;
    return n < 1 ? 1 : n;
}

namespace
{
int64_t floorMod (int64_t a, int64_t n)
{
    const int64_t m = a % n;
    return m < 0 ? m + n : m;
}
// Rounds toward minus infinity, so bucket -1 of a 7-note scale is degree 6 of cycle -1.
int64_t floorDiv (int64_t a, int64_t n) { return (a - floorMod (a, n)) / n; }
} // namespace

int PitchMap::midiForBucket (int bucket) const noexcept
{
    const auto& sc = kScales[static_cast<std::size_t> (clampi (scale, 0, 6))];
    const int64_t n = noteCount();
    const int64_t degree = floorMod (bucket, n);
    const int64_t cycle = floorDiv (bucket, n);
    // Fewer than 4 octaves start at 48, 4 or 5 at 36, more at 24. Key 2, Major, 2 octaves, bucket
    // 9: degree 2, cycle 1, note 2 + 4 + 48 + 12 = 66.
    const int64_t base = octaves < 4 ? 48 : (octaves <= 5 ? 36 : 24);
    // 64-bit throughout: any int bucket and key stay far from overflow here.
    const int64_t note = static_cast<int64_t> (key) + sc.intervals[degree] + base + 12 * cycle;
    if (note >= 0 && note <= 127)
        return static_cast<int> (note);

    auto inScale = [&] (int64_t m) {
        for (int64_t i = 0; i < n; ++i)
            if (floorMod (static_cast<int64_t> (key) + sc.intervals[i], 12) == floorMod (m, 12))
                return true;
        return false;
    };
    // Too high searches down from 127 for the highest pitch in the scale; too low searches up from
    // 0 for the lowest.
    if (note > 127)
    {
        for (int m = 127; m >= 0; --m)
            if (inScale (m))
                return m;
    }
    else
    {
        for (int m = 0; m <= 127; ++m)
            if (inScale (m))
                return m;
    }
    return 0;
}
} // namespace qz
