#pragma once

#include <array>
#include <cstdint>

namespace qz
{

// What the audio thread plays: the drawing cut into time columns, each with a short fixed-size list of
// the pieces that lie in it, plus the longest stroke resampled for Trace mode. It is one plain block of
// memory without pointers, so reading it never allocates, follows a pointer or locks. What does not fit
// is dropped when the index is built. About 0.7 MB: always allocate it on the heap.
struct PlaybackIndex
{
    static constexpr int kColumns = 1024;       // columns per loop; column x covers x/1024 .. (x+1)/1024
    static constexpr int kMaxEntries = 24;      // pieces kept per column; later ones are dropped
    static constexpr int kTracePoints = 1024;   // samples of the Trace path
    static constexpr int kMaxStrokes = 512;     // strokes after these are drawn but silent
    static constexpr int kGridStrokeBase = 512; // a grid run's strokeIndex is this + its top cell's slot
    static constexpr std::uint8_t kGridWidthCode = 48;

    // One piece of drawing inside one column. Heights are board y (0 at the top, 1 at the bottom).
    struct Entry
    {
        std::uint32_t uid = 0;         // stroke uid, or a hash of a grid run's top cell with bit 31 set
        std::uint16_t strokeIndex = 0; // 0..511 for strokes, 512 + slot for grid runs
        std::uint8_t colour = 0;
        std::uint8_t isLine = 0;     // 1 for stroke runs and grid runs, 0 for dots
        std::uint8_t widthCode = 48; // width x 4000, 1..255
        std::uint8_t runIndex = 0;   // which x-monotone run of the stroke made this entry (capped at 255)
        std::uint8_t isGrid = 0;
        std::uint8_t sound = 0; // 0..35
        float yMin = 0.0f;
        float yMax = 0.0f;
        float yIn = 0.0f;  // height where the piece enters the column (its smallest x)
        float yOut = 0.0f; // height where it leaves (its largest x)
    };

    struct Column
    {
        std::int32_t count = 0; // the first `count` entries are valid, in the order written
        std::array<Entry, kMaxEntries> entries {};
    };

    struct TracePath
    {
        std::uint8_t valid = 0;
        std::uint32_t uid = 0;
        std::uint16_t strokeIndex = 0;
        std::uint8_t colour = 0;
        std::uint8_t sound = 0;
        std::array<float, kTracePoints> x {}; // point i lies i/1024 of the way along the traced stroke
        std::array<float, kTracePoints> y {};
    };

    std::array<Column, kColumns> columns {};
    TracePath trace {};

    // Empties the index for a rebuild. Readers never look past a column's count or into an invalid trace,
    // so nothing else needs clearing.
    void clear() noexcept;
};

} // namespace qz
