#include "editor/board/StrokeRaster.h"

#include "common/Bits.h"
#include "editor/board/PixelPairs.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <optional>

namespace qz
{
namespace
{
// Premultiplied ARGB pixels with each channel in a 16-bit lane of a 64-bit word, so that the
// framework's per-channel blending arithmetic takes one multiply for all four channels. Products
// of a channel (at most 255) and a factor (at most 256) fit a lane.
constexpr std::uint64_t kLanes = 0x00ff00ff00ff00ffull;

constexpr std::uint64_t spread (juce::uint32 argb) noexcept
{
    return ((std::uint64_t) (argb & 0xff000000u) << 24) | ((std::uint64_t) (argb & 0x00ff0000u) << 16)
           | ((std::uint64_t) (argb & 0x0000ff00u) << 8) | (std::uint64_t) (argb & 0x000000ffu);
}

using pixelpairs::Lanes;
using pixelpairs::overPair;

// Where one row's pixels go: its first pixel in the image, and the grain row it takes.
struct RowTarget
{
    juce::uint8* dest = nullptr;
    int pixelStride = 0;
    const juce::uint8* grainRow = nullptr;
    int grainStride = 0;
    int left = 0; // the row's first pixel's x in the image, which picks the grain
};

// The first block from `b` on whose touched bit is set, or -1 when the row holds no more steps.
inline int nextStepBlock (const std::uint64_t* bits, int b, int blockWords) noexcept
{
    int word = b >> 6;
    std::uint64_t pending = bits[word] & (~std::uint64_t { 0 } << (b & 63));
    while (pending == 0 && ++word < blockWords)
        pending = bits[word];
    return pending == 0 ? -1 : word * 64 + lowestBit (pending);
}

// Adds a block's steps to the running sums, pixel by pixel, leaving its cells at zero, and writes
// each pixel's colour to `block`. Returns whether any pixel holds colour.
template <int numPasses, typename Compose> inline bool
sweepBlock (std::int32_t* cell, int count, std::int32_t* sums, std::uint64_t* block, const Compose& compose) noexcept
{
    std::uint64_t pixel = compose (sums), any = 0;
    for (int x = 0; x < count; ++x, cell += numPasses)
    {
        std::int32_t changed = 0;
        for (int k = 0; k < numPasses; ++k)
        {
            changed |= cell[k];
            sums[k] += cell[k];
            cell[k] = 0;
        }
        if (changed != 0)
            pixel = compose (sums);
        block[x] = pixel;
        any |= pixel;
    }
    return any != 0;
}

// Grains the block's first `count` pixels and blends them over the row from `x0`, two at a time.
// `block` has room for one more pixel, the partner of an odd last one.
inline void putBlock (const RowTarget& row, std::uint64_t* block, int x0, int count) noexcept
{
    if (count <= 0)
        return;
    block[count] = 0; // the partner of an odd last pixel: blends nothing
    for (int i = 0; i < count; i += 2)
    {
        Lanes src;
        std::memcpy (&src, block + i, sizeof src);
        if (row.grainRow != nullptr)
        {
            // Each premultiplied channel times (t + 1) / 256, as the renderer's grain does.
            const int gx = row.left + x0 + i;
            const auto m0 = (std::uint16_t) (row.grainRow[(gx & 255) * row.grainStride] + 1);
            const auto m1 = (std::uint16_t) (row.grainRow[((gx + 1) & 255) * row.grainStride] + 1);
            src = pixelpairs::scaled (src, m0, m1);
        }
        juce::uint8* at = row.dest + (size_t) (x0 + i) * (size_t) row.pixelStride;
        if (i + 1 < count)
        {
            overPair (at, src);
        }
        else
        {
            juce::uint8 pair[8] = {};
            std::memcpy (pair, at, 4);
            overPair (pair, src);
            std::memcpy (at, pair, 4);
        }
    }
}
} // namespace

void StrokeRaster::begin (juce::Rectangle<int> newArea, int numPasses)
{
    area = newArea.isEmpty() ? juce::Rectangle<int>() : newArea;
    passes = std::clamp (numPasses, 0, kMaxPasses);
    stride = area.getWidth() + 1;
    blockWords = ((stride + kBlock - 1) / kBlock + 63) / 64;
    edges.clear();
    constexpr int bandCells = 1 << 16; // 256 KB of cells
    bandRows = std::clamp (bandCells / std::max (stride * passes, 1), 1, std::max (area.getHeight(), 1));
    const size_t needed = (size_t) bandRows * (size_t) passes * (size_t) stride;
    if (cells.size() < needed)
        cells.resize (needed, 0); // new cells start at zero; the old ones were left zeroed
    touched.assign ((size_t) bandRows * (size_t) blockWords, 0);
}

void StrokeRaster::setOutline (const juce::Path& outline)
{
    outlineLines.clear();
    outlineBounds = outline.getBounds();
    // The framework flattens a translated outline the same way, moving each point by the offset
    // in single precision, which addPass does to the lines.
    juce::PathFlatteningIterator iter (outline);
    while (iter.next())
        outlineLines.emplace_back (iter.x1, iter.y1, iter.x2, iter.y2);
}

void StrokeRaster::addPass (int pass, juce::Point<float> offset)
{
    if (pass < 0 || pass >= passes || area.isEmpty() || outlineLines.empty())
        return;
    if (! outlineBounds.translated (offset.x, offset.y).getSmallestIntegerContainer().intersects (area))
        return;

    // The framework's edge-table construction, so that every pixel gets the same coverage: y in
    // 1/256 pixel rounded to the nearest, clipped to the area; the stepping itself is in addSteps.
    const int topLimit = 256 * area.getY();
    const int heightLimit = 256 * area.getHeight();

    // 256 / (1 + n), the step of an edge that moves n whole pixels sideways per scanline.
    static const auto stepSizes = [] {
        std::array<int, 256> sizes {};
        for (int n = 0; n < 256; ++n)
            sizes[(size_t) n] = 256 / (1 + n);
        return sizes;
    }();

    for (const auto& line : outlineLines)
    {
        const float x1 = line.getStartX() + offset.x, fy1 = line.getStartY() + offset.y;
        const float x2 = line.getEndX() + offset.x, fy2 = line.getEndY() + offset.y;
        int y1 = juce::roundToInt (fy1 * 256.0f);
        int y2 = juce::roundToInt (fy2 * 256.0f);
        if (y1 == y2)
            continue;
        y1 -= topLimit;
        y2 -= topLimit;
        const int startY = y1;
        int direction = -1;
        if (y1 > y2)
        {
            std::swap (y1, y2);
            direction = 1;
        }
        y1 = std::max (y1, 0);
        y2 = std::min (y2, heightLimit);
        if (y1 >= y2)
            continue;

        const double multiplier = (x2 - x1) / (fy2 - fy1);
        const double sideways = std::abs (multiplier);
        const int stepSize = sideways < 255.0 ? stepSizes[(size_t) (int) sideways] : 1; // NaN too
        edges.push_back ({ y1, y2, startY, stepSize, direction, pass, (double) (256.0f * x1), multiplier });
    }
}

void StrokeRaster::addSteps (const Edge& e, int from, int to, int firstRow)
{
    // Steps never cross a scanline and shrink as the edge gets flatter; x at each step's middle,
    // clamped into the area. Stepping a band's part of an edge gives the same steps as stepping
    // the whole edge, as each scanline's steps start at its top (or at the edge's).
    const int leftLimit = 256 * area.getX();
    const int rightLimit = 256 * area.getRight();
    int y = std::max (e.top, from);
    const int end = std::min (e.bottom, to);
    if (y >= end)
        return;
    std::int32_t* const band = cells.data() + e.pass;
    std::uint64_t* const bits = touched.data();
    const size_t np = (size_t) passes, rowCells = (size_t) stride * np;
    const int direction = e.direction, stepSize = e.stepSize, startY = e.startY;
    const double startX = e.startX, multiplier = e.multiplier;
    do
    {
        const int step = std::min ({ stepSize, end - y, 256 - (y & 255) });
        int x = juce::roundToInt (startX + multiplier * ((y + (step >> 1)) - startY));
        x = x < leftLimit ? leftLimit : (x >= rightLimit ? rightLimit - 1 : x);

        // The winding changes by `level` at x: the rest of this pixel and all of the ones to its
        // right gain it. Summed along the row later, each pixel gets its covered area.
        const int level = direction * step;
        const int rel = x - leftLimit, column = rel >> 8, within = rel & 255;
        const int line = (y >> 8) - firstRow;
        std::int32_t* cell = band + (size_t) line * rowCells + (size_t) column * np;
        cell[0] += level * (256 - within);
        cell[np] += level * within;
        std::uint64_t* rowBits = bits + (size_t) line * (size_t) blockWords;
        const int b0 = column / kBlock, b1 = (column + 1) / kBlock;
        rowBits[b0 >> 6] |= std::uint64_t { 1 } << (b0 & 63);
        rowBits[b1 >> 6] |= std::uint64_t { 1 } << (b1 & 63);
        y += step;
    } while (y < end);
}

template <int numPasses> void StrokeRaster::compositeRows (juce::Image::BitmapData* to, const juce::uint32* inks,
                                                           const juce::Image::BitmapData* texture)
{
    const int height = area.getHeight();

    // The edges by the band they start in (a counting sort), then the bands top to bottom with
    // the edges that reach into each.
    const int bands = (height + bandRows - 1) / bandRows;
    bandCounts.assign ((size_t) bands + 1, 0);
    for (const auto& e : edges)
        ++bandCounts[(size_t) ((e.top >> 8) / bandRows) + 1];
    for (int band = 0; band < bands; ++band)
        bandCounts[(size_t) band + 1] += bandCounts[(size_t) band];
    byBand.resize (edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
        byBand[(size_t) bandCounts[(size_t) ((edges[i].top >> 8) / bandRows)]++] = (int) i;
    active.clear();
    size_t next = 0;

    // The passes in order over a transparent pixel, each as the framework blends a solid fill:
    // each channel of the colour times the coverage (256 when full), shifted down, plus each
    // channel of what is under it times (256 - that scaled alpha), shifted down. Valid
    // premultiplied pixels never exceed 255 per channel, so the framework's clamp has nothing to
    // do. Each pass's colour at each coverage (the last entry standing for full) and the share it
    // leaves of what is under it are worked out once per stroke.
    struct Scaled
    {
        std::uint64_t colour, remaining;
    };
    std::array<std::array<Scaled, 256>, (size_t) numPasses> scaled;
    for (size_t k = 0; k < (size_t) numPasses; ++k)
    {
        const std::uint64_t lanes = spread (inks[k]);
        for (std::uint64_t c = 0; c < 256; ++c)
        {
            const std::uint64_t colour = ((lanes * (c == 255 ? 256u : c)) >> 8) & kLanes;
            scaled[k][(size_t) c] = { colour, 256u - (colour >> 48) };
        }
    }
    const auto compose = [&scaled] (const std::int32_t* sums) {
        std::uint64_t pixel = 0;
        for (size_t k = 0; k < (size_t) numPasses; ++k)
        {
            const auto& s = scaled[k][(size_t) std::min (std::abs (sums[k]) >> 8, 255)];
            pixel = s.colour + (((pixel * s.remaining) >> 8) & kLanes);
        }
        return pixel;
    };

    for (int band = 0, firstRow = 0; band < bands; ++band, firstRow += bandRows)
    {
        const int rows = std::min (bandRows, height - firstRow);
        while (next < byBand.size() && (edges[(size_t) byBand[next]].top >> 8) / bandRows == band)
            active.push_back (byBand[next++]);
        if (active.empty())
            continue;
        size_t kept = 0;
        for (const int i : active)
        {
            addSteps (edges[(size_t) i], firstRow * 256, (firstRow + rows) * 256, firstRow);
            if (edges[(size_t) i].bottom > (firstRow + rows) * 256)
                active[kept++] = i;
        }
        active.resize (kept);

        for (int line = 0; line < rows; ++line)
            sweepRow<numPasses> (to, texture, firstRow + line,
                                 cells.data() + (size_t) line * (size_t) stride * (size_t) numPasses,
                                 touched.data() + (size_t) line * (size_t) blockWords, compose);
    }
}

template <int numPasses, typename Compose>
void StrokeRaster::sweepRow (juce::Image::BitmapData* to, const juce::Image::BitmapData* texture, int y,
                             std::int32_t* rowStart, std::uint64_t* bits, const Compose& compose)
{
    const int width = area.getWidth();
    const int blocks = (stride + kBlock - 1) / kBlock;
    RowTarget row;
    row.dest = to != nullptr ? to->getLinePointer (y) : nullptr;
    row.pixelStride = to != nullptr ? to->pixelStride : 0;
    row.grainRow = texture != nullptr ? texture->getLinePointer ((area.getY() + y) & 255) : nullptr;
    row.grainStride = texture != nullptr ? texture->pixelStride : 0;
    row.left = area.getX();

    std::uint64_t block[kBlock + 1];
    std::int32_t sums[(size_t) numPasses] = {};
    int b = 0;
    while (b < blocks)
    {
        bool empty = true;
        for (int k = 0; k < numPasses; ++k)
            empty = empty && sums[k] == 0;
        if (empty)
        {
            // Nothing covers the pixels up to the next block that holds a step.
            b = nextStepBlock (bits, b, blockWords);
            if (b < 0)
                break;
        }

        const int x0 = b * kBlock, x1 = std::min (x0 + kBlock, stride);
        const int shown = row.dest != nullptr ? std::min (x1, width) - x0 : 0;
        if ((bits[b >> 6] >> (b & 63)) & 1u)
        {
            if (sweepBlock<numPasses> (rowStart + (size_t) x0 * (size_t) numPasses, x1 - x0, sums, block, compose))
                putBlock (row, block, x0, shown);
        }
        else if (shown > 0)
        {
            // No step inside: every pixel has the same coverage, so the same colour.
            const std::uint64_t pixel = compose (sums);
            if (pixel != 0)
            {
                std::fill (block, block + shown, pixel);
                putBlock (row, block, x0, shown);
            }
        }
        ++b;
    }
    std::fill (bits, bits + blockWords, 0);
}

void StrokeRaster::composite (juce::Image& image, const juce::PixelARGB* colours, const juce::Image& grain)
{
    juce::uint32 inks[kMaxPasses] = {};
    for (int k = 0; k < passes; ++k)
        inks[k] = colours[k].getNativeARGB();

    const bool fits = image.isValid() && image.getFormat() == juce::Image::ARGB && image.getBounds().contains (area);
    const bool grained = grain.isValid() && grain.getFormat() == juce::Image::SingleChannel && grain.getWidth() >= 256
                         && grain.getHeight() >= 256;
    std::optional<juce::Image::BitmapData> to, texture;
    if (fits && ! area.isEmpty())
        to.emplace (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                    juce::Image::BitmapData::readWrite);
    if (to && grained)
        texture.emplace (grain, juce::Image::BitmapData::readOnly);

    // Without a target the sweep still runs: it is what returns the cells to zero.
    auto* dest = to ? &*to : nullptr;
    auto* tex = texture ? &*texture : nullptr;
    switch (passes)
    {
        case 1: compositeRows<1> (dest, inks, tex); break;
        case 2: compositeRows<2> (dest, inks, tex); break;
        case 3: compositeRows<3> (dest, inks, tex); break;
        case 4: compositeRows<4> (dest, inks, tex); break;
        case 5: compositeRows<5> (dest, inks, tex); break;
        default: break;
    }
    edges.clear();
}

} // namespace qz
