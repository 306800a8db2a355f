#include "engine/index/IndexBuilder.h"

#include "common/Bits.h"
#include "common/Clamp.h"
#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"
#include "engine/model/Pens.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qz
{
namespace
{
using Entry = PlaybackIndex::Entry;

constexpr float kUntouchedLow = 1.0e9f;   // reset value of the smallest-so-far arrays
constexpr float kUntouchedHigh = -1.0e9f; // reset value of the largest-so-far arrays
constexpr float kDirectionEpsilon = 1.0e-6f;
constexpr float kNarrowColumnSpan = 1.0f / 4096.0f;
constexpr float kDotMaxLength = 0.03f;
constexpr float kDotMaxExtent = 0.025f;
constexpr int kGridColumnsPerCell = PlaybackIndex::kColumns / GridModel::kColumns;

std::uint8_t soundOf (int tool, int colour) noexcept { return static_cast<std::uint8_t> (soundOfPen (tool, colour)); }

// A colour outside 0..8 (possible only through direct edits of a loaded state) would wrap in the
// byte and name a MIDI channel that does not exist; pin it instead.
std::uint8_t colourOf (int colour) noexcept { return static_cast<std::uint8_t> (clampi (colour, 0, kPenColours - 1)); }

Entry strokeEntry (const Stroke& stroke, int strokeIndex) noexcept
{
    Entry e;
    e.uid = stroke.uid;
    e.strokeIndex = static_cast<std::uint16_t> (strokeIndex);
    e.colour = colourOf (stroke.colour);
    e.widthCode = IndexBuilder::widthCodeOf (stroke.width);
    e.sound = soundOf (stroke.tool, stroke.colour);
    return e;
}

bool isDot (const Stroke& stroke) noexcept
{
    if (stroke.points.size() < 3)
        return true;
    return stroke.length < kDotMaxLength && stroke.maxX - stroke.minX < kDotMaxExtent
           && stroke.maxY - stroke.minY < kDotMaxExtent;
}

int directionOf (float dx) noexcept { return dx > kDirectionEpsilon ? 1 : (dx < -kDirectionEpsilon ? -1 : 0); }

bool turnsBack (int direction, float dx) noexcept
{
    return (direction > 0 && dx < -kDirectionEpsilon) || (direction < 0 && dx > kDirectionEpsilon);
}

float distance (const StrokePoint& a, const StrokePoint& b) noexcept
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt (dx * dx + dy * dy);
}
constexpr float kColumnWidth = 1.0f / static_cast<float> (PlaybackIndex::kColumns);

// A segment with its x clamped into 0..1, ordered left to right (the first end when both x are equal),
// and the columns of its ends.
struct Segment
{
    StrokePoint l, r;
    int cL, cR;
    float dx, dy;

    Segment (StrokePoint a, StrokePoint b) noexcept
    {
        a.x = clamp01 (a.x);
        b.x = clamp01 (b.x);
        l = b.x < a.x ? b : a;
        r = b.x < a.x ? a : b;
        cL = IndexBuilder::columnOf (l.x);
        cR = IndexBuilder::columnOf (r.x);
        dx = r.x - l.x;
        dy = r.y - l.y;
    }

    // Where the segment enters and leaves column c (for segments spanning more than one column).
    float entryX (int c) const noexcept { return std::max (static_cast<float> (c) * kColumnWidth, l.x); }
    float exitX (int c) const noexcept { return std::min (static_cast<float> (c + 1) * kColumnWidth, r.x); }
    float entryHeight (int c) const noexcept { return dx > 0.0f ? heightAt (entryX (c)) : l.y; }
    float exitHeight (int c) const noexcept { return dx > 0.0f ? heightAt (exitX (c)) : r.y; }
    float heightAt (float x) const noexcept { return l.y + (x - l.x) / dx * dy; }
};
} // namespace

IndexBuilder::IndexBuilder()
    : minY (kColumns, kUntouchedLow), maxY (kColumns, kUntouchedHigh), yAtMinX (kColumns, 0.0f),
      yAtMaxX (kColumns, 0.0f), minX (kColumns, kUntouchedLow), maxX (kColumns, kUntouchedHigh)
{}

std::uint8_t IndexBuilder::widthCodeOf (float width) noexcept
{
    // Single precision on purpose: the widest pen, 0.036, must give 144.
    return static_cast<std::uint8_t> (clampf (width * 4000.0f, 1.0f, 255.0f));
}

std::uint32_t IndexBuilder::gridUid (int column, int row) noexcept
{
    const auto c = static_cast<std::uint32_t> (column) * 73856093u;
    const auto r = static_cast<std::uint32_t> (row) * 19349663u;
    return (c ^ r) | 0x80000000u;
}

void IndexBuilder::build (const CompositionModel& composition, const GridModel& grid, PlaybackIndex& index)
{
    index.clear();
    buildStrokes (composition, index);
    buildGridInto (grid, index);
}

// --- scratch values --------------------------------------------------------------------------

inline void IndexBuilder::resetColumn (int c) noexcept
{
    const auto i = static_cast<size_t> (c);
    minY[i] = kUntouchedLow;
    maxY[i] = kUntouchedHigh;
    minX[i] = kUntouchedLow;
    maxX[i] = kUntouchedHigh;
}

void IndexBuilder::resetTouched() noexcept
{
    for (int c = touchedLo; c <= touchedHi; ++c)
        resetColumn (c);
    touchedLo = kColumns;
    touchedHi = -1;
}

// One column's scratch values, held in registers while a segment updates them twice: the six arrays
// may alias as far as the compiler knows, so updating them in place would reload after every store.
struct IndexBuilder::ColumnScratch
{
    float minY, maxY, yAtMinX, yAtMaxX, minX, maxX;

    // NaN heights leave the heights alone; on equal x the later point wins.
    void add (float px, float py) noexcept
    {
        minY = py < minY ? py : minY;
        maxY = py > maxY ? py : maxY;
        const bool leftmost = px <= minX;
        minX = leftmost ? px : minX;
        yAtMinX = leftmost ? py : yAtMinX;
        const bool rightmost = px >= maxX;
        maxX = rightmost ? px : maxX;
        yAtMaxX = rightmost ? py : yAtMaxX;
    }
};

inline void IndexBuilder::updateColumn (int c, float x0, float y0, float x1, float y1) noexcept
{
    const auto i = static_cast<size_t> (c);
    ColumnScratch s { minY[i], maxY[i], yAtMinX[i], yAtMaxX[i], minX[i], maxX[i] };
    s.add (x0, y0);
    s.add (x1, y1);
    minY[i] = s.minY;
    maxY[i] = s.maxY;
    yAtMinX[i] = s.yAtMinX;
    yAtMaxX[i] = s.yAtMaxX;
    minX[i] = s.minX;
    maxX[i] = s.maxX;
}

// --- column capacity -------------------------------------------------------------------------

void IndexBuilder::loadOpenColumns (const PlaybackIndex& index) noexcept
{
    open.fill (0);
    openColumns = 0;
    for (int c = 0; c < kColumns; ++c)
        if (index.columns[(size_t) c].count < PlaybackIndex::kMaxEntries)
        {
            open[(size_t) (c >> 6)] |= std::uint64_t { 1 } << (c & 63);
            ++openColumns;
        }
}

inline std::uint64_t IndexBuilder::openBits (int word, int lo, int hi) const noexcept
{
    std::uint64_t bits = open[(size_t) word];
    if (word == lo >> 6)
        bits &= ~std::uint64_t { 0 } << (lo & 63);
    if (word == hi >> 6 && (hi & 63) != 63)
        bits &= (std::uint64_t { 1 } << ((hi & 63) + 1)) - 1;
    return bits;
}

bool IndexBuilder::findOpen (int lo, int hi, int& first, int& last) const noexcept
{
    int word = lo >> 6;
    for (; word <= hi >> 6; ++word)
        if (const auto bits = openBits (word, lo, hi))
        {
            first = word * 64 + lowestBit (bits);
            break;
        }
    if (word > hi >> 6)
        return false;
    for (word = hi >> 6;; --word)
        if (const auto bits = openBits (word, lo, hi))
        {
            last = word * 64 + highestBit (bits);
            return true;
        }
}

inline bool IndexBuilder::anyOpen (int lo, int hi) const noexcept
{
    for (int word = lo >> 6; word <= hi >> 6; ++word)
        if (openBits (word, lo, hi) != 0)
            return true;
    return false;
}

inline bool IndexBuilder::isOpen (int c) const noexcept { return (open[(size_t) (c >> 6)] >> (c & 63)) & 1u; }

template <typename Fn> inline void IndexBuilder::forEachOpenSpan (int lo, int hi, Fn&& fn) const
{
    for (int word = lo >> 6; word <= hi >> 6; ++word)
    {
        std::uint64_t bits = openBits (word, lo, hi);
        while (bits != 0)
        {
            const int start = lowestBit (bits);
            const std::uint64_t fromStart = ~(bits >> start); // zero at each open column from start on
            const int length = fromStart == 0 ? 64 : lowestBit (fromStart);
            fn (word * 64 + start, word * 64 + start + length - 1);
            if (start + length >= 64)
                break;
            bits &= ~std::uint64_t { 0 } << (start + length);
        }
    }
}

inline bool IndexBuilder::append (PlaybackIndex& index, int column, const Entry& entry) noexcept
{
    auto& col = index.columns[(size_t) column];
    if (col.count >= PlaybackIndex::kMaxEntries)
        return false;
    col.entries[(size_t) col.count++] = entry;
    if (col.count >= PlaybackIndex::kMaxEntries)
    {
        open[(size_t) (column >> 6)] &= ~(std::uint64_t { 1 } << (column & 63));
        --openColumns;
    }
    return true;
}

// --- rasterising ---------------------------------------------------------------------------

// The plain form: every column from the left end's to the right end's. Builds use
// rasterOpenColumns, which gives the same values in the columns that can still take an entry.
void IndexBuilder::rasterSegment (StrokePoint a, StrokePoint b)
{
    const Segment seg (a, b);
    touchedLo = std::min (touchedLo, seg.cL);
    touchedHi = std::max (touchedHi, seg.cR);
    if (seg.cL == seg.cR)
    {
        updateColumn (seg.cL, seg.l.x, seg.l.y, seg.r.x, seg.r.y);
        return;
    }
    // A column's exit point is the next column's entry point, so each boundary height is computed once.
    float y0 = seg.entryHeight (seg.cL);
    for (int c = seg.cL; c <= seg.cR; ++c)
    {
        const float y1 = seg.exitHeight (c);
        updateColumn (c, seg.entryX (c), y0, seg.exitX (c), y1);
        y0 = y1;
    }
}

// Only the open columns within lo..hi. Columns do not influence each other, so leaving out those
// that cannot take an entry changes nothing in the result.
inline void IndexBuilder::rasterOpenColumns (StrokePoint a, StrokePoint b, int lo, int hi) noexcept
{
    const Segment seg (a, b);
    const int first = std::max (seg.cL, lo);
    const int last = std::min (seg.cR, hi);
    if (first > last)
        return;
    touchedLo = std::min (touchedLo, first);
    touchedHi = std::max (touchedHi, last);
    if (seg.cL == seg.cR)
    {
        if (isOpen (seg.cL))
            updateColumn (seg.cL, seg.l.x, seg.l.y, seg.r.x, seg.r.y);
        return;
    }
    // A column's exit point is the next column's entry point, so each boundary height is computed once.
    int previous = -2;
    float previousExit = 0.0f;
    forEachOpenSpan (first, last, [&] (int from, int to) {
        float y0 = from == previous + 1 ? previousExit : seg.entryHeight (from);
        for (int c = from; c <= to; ++c)
        {
            const float y1 = seg.exitHeight (c);
            updateColumn (c, seg.entryX (c), y0, seg.exitX (c), y1);
            y0 = y1;
        }
        previous = to;
        previousExit = y0;
    });
}

// --- strokes ---------------------------------------------------------------------------------

void IndexBuilder::buildStrokes (const CompositionModel& composition, PlaybackIndex& index)
{
    loadOpenColumns (index);

    const auto& strokes = composition.strokes;
    const int playable = std::min (static_cast<int> (strokes.size()), PlaybackIndex::kMaxStrokes);
    int traced = -1;

    for (int i = 0; i < playable; ++i)
    {
        const Stroke& stroke = strokes[(size_t) i];
        if (stroke.muted || stroke.points.empty())
            continue;
        if (traced < 0 || stroke.length > strokes[(size_t) traced].length)
            traced = i;
        if (openColumns == 0)
            continue; // every column is full: the stroke is silent but can still be the Trace path

        const Entry base = strokeEntry (stroke, i);
        if (isDot (stroke))
            addDot (stroke, base, index);
        else
            addLine (stroke, base, index);
    }

    if (traced >= 0 && strokes[(size_t) traced].points.size() >= 2)
        writeTrace (strokes[(size_t) traced], traced, index.trace);
}

void IndexBuilder::addDot (const Stroke& stroke, const Entry& base, PlaybackIndex& index)
{
    Entry e = base;
    e.isLine = 0;
    e.runIndex = 0;
    e.isGrid = 0;
    const float y = (stroke.minY + stroke.maxY) / 2.0f;
    e.yMin = e.yMax = e.yIn = e.yOut = y;
    append (index, columnOf ((stroke.minX + stroke.maxX) / 2.0f), e);
}

// Cuts the line into runs that move one way along x; consecutive runs share their turning point.
void IndexBuilder::addLine (const Stroke& stroke, Entry base, PlaybackIndex& index)
{
    const auto& points = stroke.points;
    const int last = static_cast<int> (points.size()) - 1;
    base.isLine = 1;
    base.isGrid = 0;

    int run = 0;
    for (int start = 0; start < last; ++run)
    {
        const int direction = directionOf (points[(size_t) start + 1].x - points[(size_t) start].x);
        float xLo = clamp01 (points[(size_t) start].x);
        float xHi = xLo;
        int end = start + 1;
        for (;; ++end)
        {
            const float x = clamp01 (points[(size_t) end].x);
            xLo = std::min (xLo, x);
            xHi = std::max (xHi, x);
            if (end == last || turnsBack (direction, points[(size_t) end + 1].x - points[(size_t) end].x))
                break;
        }

        // Every column the run can write lies between its points' columns. Only the stretch from the
        // first to the last of those that can still take an entry is rasterised; a run that can reach
        // no such column is skipped.
        int openLo = 0, openHi = -1;
        if (findOpen (columnOf (xLo), columnOf (xHi), openLo, openHi))
        {
            base.runIndex = static_cast<std::uint8_t> (std::min (run, 255));
            rasterRun (points, start, end, openLo, openHi, base, index);
        }
        start = end;
    }
}

void IndexBuilder::rasterRun (const std::vector<StrokePoint>& points, int first, int last, int lo, int hi,
                              const Entry& base, PlaybackIndex& index)
{
    resetTouched(); // only ever non-empty after direct rasterSegment calls
    int column = columnOf (points[(size_t) first].x);
    for (int i = first; i < last; ++i)
    {
        // Once the board fills up, most segments lie only in full columns: pass them by without the
        // clipping arithmetic.
        const int next = columnOf (points[(size_t) i + 1].x);
        const int from = std::max (std::min (column, next), lo);
        const int to = std::min (std::max (column, next), hi);
        if (from <= to && anyOpen (from, to))
            rasterOpenColumns (points[(size_t) i], points[(size_t) i + 1], lo, hi);
        column = next;
    }

    // Only open columns were written: emit those the run touched and reset each one, which leaves
    // every column reset for the next run. The set of open columns is read before any append.
    const int from = touchedLo;
    const int to = touchedHi;
    forEachOpenSpan (from, to, [&] (int spanFrom, int spanTo) {
        for (int c = spanFrom; c <= spanTo; ++c)
        {
            const auto i = static_cast<size_t> (c);
            if (maxY[i] >= minY[i])
            {
                Entry e = base;
                e.yMin = minY[i];
                e.yMax = maxY[i];
                if (maxX[i] - minX[i] < kNarrowColumnSpan)
                    e.yIn = e.yOut = (e.yMin + e.yMax) / 2.0f;
                else
                {
                    e.yIn = yAtMinX[i];
                    e.yOut = yAtMaxX[i];
                }
                append (index, c, e);
            }
            resetColumn (c);
        }
    });
    touchedLo = kColumns;
    touchedHi = -1;
}

// --- Trace path ------------------------------------------------------------------------------

void IndexBuilder::writeTrace (const Stroke& stroke, int strokeIndex, PlaybackIndex::TracePath& trace)
{
    trace.valid = 1;
    trace.uid = stroke.uid;
    trace.strokeIndex = static_cast<std::uint16_t> (strokeIndex);
    trace.colour = colourOf (stroke.colour);
    trace.sound = soundOf (stroke.tool, stroke.colour);

    const auto& points = stroke.points;
    const int n = static_cast<int> (points.size());
    const bool closed = n >= 8 && distance (points.front(), points.back()) < 0.06f && stroke.length > 0.2f;
    const int segments = closed ? n : n - 1;
    auto segmentStart = [&] (int s) -> const StrokePoint& { return points[(size_t) s]; };
    auto segmentEnd = [&] (int s) -> const StrokePoint& { return points[(size_t) ((s + 1) % n)]; };
    auto segmentLength = [&] (int s) { return distance (segmentStart (s), segmentEnd (s)); };

    float total = 0.0f;
    for (int s = 0; s < segments; ++s)
        total += segmentLength (s);

    if (! (total > 0.0f))
    {
        trace.x.fill (points.front().x);
        trace.y.fill (points.front().y);
        return;
    }

    int s = 0;
    float acc = 0.0f;
    float len = segmentLength (0);
    for (int i = 0; i < PlaybackIndex::kTracePoints; ++i)
    {
        const float target = static_cast<float> (i) * total / static_cast<float> (PlaybackIndex::kTracePoints);
        while (s < segments - 1 && target > acc + len)
        {
            acc += len;
            len = segmentLength (++s);
        }
        const float u = len > 0.0f ? clamp01 ((target - acc) / len) : 0.0f;
        const StrokePoint& a = segmentStart (s);
        const StrokePoint& b = segmentEnd (s);
        trace.x[(size_t) i] = a.x + u * (b.x - a.x);
        trace.y[(size_t) i] = a.y + u * (b.y - a.y);
    }
}

// --- grid ------------------------------------------------------------------------------------

void IndexBuilder::buildGridInto (const GridModel& grid, PlaybackIndex& index)
{
    loadOpenColumns (index);
    const auto& cells = grid.cells;

    for (auto it = cells.begin(); it != cells.end(); ++it)
    {
        const std::int64_t key = it->first;
        const int value = it->second;
        if (! GridModel::keyInGrid (key))
            continue;
        const int column = GridModel::columnOf (key);
        const int top = GridModel::rowOf (key);

        // Inside a run: the top of the run is indexed instead.
        if (top > 0)
        {
            const auto above = cells.find (GridModel::keyFor (column, top - 1));
            if (above != cells.end() && above->second == value)
                continue;
        }

        int bottom = top;
        for (auto next = std::next (it); next != cells.end(); ++next)
        {
            if (next->first != GridModel::keyFor (column, bottom + 1) || next->second != value)
                break;
            ++bottom;
        }

        const auto slot = grid.cellSlots.find (key);
        if (slot == grid.cellSlots.end())
            continue;

        // A value outside the sound table (only through direct edits) would index past it.
        const int sound = clampi (value, 0, kSounds - 1);
        Entry e;
        e.uid = gridUid (column, top);
        e.strokeIndex = static_cast<std::uint16_t> (PlaybackIndex::kGridStrokeBase + slot->second);
        e.colour = static_cast<std::uint8_t> (sound % kPenColours);
        e.isLine = 1;
        e.widthCode = PlaybackIndex::kGridWidthCode;
        e.runIndex = 0;
        e.isGrid = 1;
        e.sound = static_cast<std::uint8_t> (sound);
        e.yMin = (static_cast<float> (top) + 0.5f) / static_cast<float> (GridModel::kRows);
        e.yMax = (static_cast<float> (bottom) + 0.5f) / static_cast<float> (GridModel::kRows);
        e.yIn = e.yOut = (e.yMin + e.yMax) / 2.0f;

        const int first = column * kGridColumnsPerCell;
        for (int c = first; c < first + kGridColumnsPerCell; ++c)
            append (index, c, e);
    }
}
} // namespace qz
