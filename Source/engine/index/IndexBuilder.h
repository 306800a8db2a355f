#pragma once

#include "common/Clamp.h"
#include "engine/index/PlaybackIndex.h"
#include "engine/model/Stroke.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qz
{
class CompositionModel;
class GridModel;

// Writes the drawing into a PlaybackIndex on the message thread. Its scratch arrays are allocated
// once, so a build allocates nothing. A build only appends to the index; `build` empties it first.
//
// Cost: the segments of every playable stroke plus, per x-monotone run, the columns it covers that can
// still take an entry. Full columns are never rasterised, and a run that reaches only full columns is
// skipped whole; the result is the same as rasterising every column.
class IndexBuilder
{
public:
    IndexBuilder();

    // The full build: empty the index, add the strokes (and the Trace path), then the grid runs.
    void build (const CompositionModel& composition, const GridModel& grid, PlaybackIndex& index);

    void buildStrokes (const CompositionModel& composition, PlaybackIndex& index);
    void buildGridInto (const GridModel& grid, PlaybackIndex& index);

    // Accumulates one segment of the current run into the per-column scratch values.
    void rasterSegment (StrokePoint a, StrokePoint b);

    // Per-column scratch values of the run being rasterised (read by tests).
    const std::vector<float>& smallestY() const noexcept { return minY; }
    const std::vector<float>& largestY() const noexcept { return maxY; }
    const std::vector<float>& yAtSmallestX() const noexcept { return yAtMinX; }
    const std::vector<float>& yAtLargestX() const noexcept { return yAtMaxX; }
    const std::vector<float>& smallestX() const noexcept { return minX; }
    const std::vector<float>& largestX() const noexcept { return maxX; }

    // The column of board x: NaN and anything below 0 give column 0, 1 and above give the last.
    static int columnOf (float x) noexcept
    {
        const int c = static_cast<int> (clamp01 (x) * static_cast<float> (kColumns));
        return c < kColumns ? c : kColumns - 1;
    }
    static std::uint8_t widthCodeOf (float width) noexcept;
    static std::uint32_t gridUid (int column, int row) noexcept;

private:
    static constexpr int kColumns = PlaybackIndex::kColumns;
    static constexpr int kOpenWords = kColumns / 64;

    std::vector<float> minY, maxY, yAtMinX, yAtMaxX, minX, maxX;

    // Columns written since the last reset of the scratch values; empty when touchedLo > touchedHi.
    int touchedLo = kColumns;
    int touchedHi = -1;

    // One bit per index column that can still take an entry, for the index being built.
    std::array<std::uint64_t, kOpenWords> open {};
    int openColumns = 0;

    struct ColumnScratch;
    inline void resetColumn (int c) noexcept;
    void resetTouched() noexcept;

    // Hot per-column helpers, defined inline in the builder's source (used only there).
    // Updating column c with (x0, y0) and then with (x1, y1).
    inline void updateColumn (int c, float x0, float y0, float x1, float y1) noexcept;
    void loadOpenColumns (const PlaybackIndex& index) noexcept;
    inline std::uint64_t openBits (int word, int lo, int hi) const noexcept;
    bool findOpen (int lo, int hi, int& first, int& last) const noexcept;
    inline bool anyOpen (int lo, int hi) const noexcept;
    inline bool isOpen (int c) const noexcept;
    // Calls fn (from, to) for each stretch of consecutive open columns within lo..hi, left to right
    // (a stretch may be cut at a multiple of 64). Each 64-column word is read before its first call.
    template <typename Fn> inline void forEachOpenSpan (int lo, int hi, Fn&& fn) const;
    inline void rasterOpenColumns (StrokePoint a, StrokePoint b, int lo, int hi) noexcept;
    inline bool append (PlaybackIndex& index, int column, const PlaybackIndex::Entry& entry) noexcept;

    void addDot (const Stroke& stroke, const PlaybackIndex::Entry& base, PlaybackIndex& index);
    void addLine (const Stroke& stroke, PlaybackIndex::Entry base, PlaybackIndex& index);
    void rasterRun (const std::vector<StrokePoint>& points, int first, int last, int lo, int hi,
                    const PlaybackIndex::Entry& base, PlaybackIndex& index);
    static void writeTrace (const Stroke& stroke, int strokeIndex, PlaybackIndex::TracePath& trace);
};
} // namespace qz
