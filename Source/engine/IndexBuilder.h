#pragma once

#include "engine/PlaybackIndex.h"
#include "engine/Stroke.h"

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
// Cost: the segments of every playable stroke plus, per x-monotone run, the columns that run covers.
// Runs that can only land in columns that are already full are not rasterised at all.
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
    static int columnOf (float x) noexcept;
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

    void resetTouched() noexcept;
    void updateColumn (int c, float px, float py) noexcept;
    void loadOpenColumns (const PlaybackIndex& index) noexcept;
    bool anyOpen (int lo, int hi) const noexcept;
    bool append (PlaybackIndex& index, int column, const PlaybackIndex::Entry& entry) noexcept;

    void addDot (const Stroke& stroke, const PlaybackIndex::Entry& base, PlaybackIndex& index);
    void addLine (const Stroke& stroke, PlaybackIndex::Entry base, PlaybackIndex& index);
    void rasterRun (const std::vector<StrokePoint>& points, int first, int last, int lo, int hi,
                    const PlaybackIndex::Entry& base, PlaybackIndex& index);
    static void writeTrace (const Stroke& stroke, int strokeIndex, PlaybackIndex::TracePath& trace);
};
} // namespace qz
