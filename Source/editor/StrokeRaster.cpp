#include "editor/StrokeRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace qz
{
namespace
{
// The framework's premultiplied-pixel arithmetic (two channels per multiply), written out so that
// the passes can be blended in a register rather than in an image.
constexpr juce::uint32 maskComponents (juce::uint32 x) noexcept { return (x >> 8) & 0x00ff00ffu; }
constexpr juce::uint32 clampComponents (juce::uint32 x) noexcept
{
    return (x | (0x01000100u - maskComponents (x))) & 0x00ff00ffu;
}

// `src` over `dst`.
constexpr juce::uint32 over (juce::uint32 dst, juce::uint32 src) noexcept
{
    juce::uint32 rb = src & 0x00ff00ffu, ag = (src >> 8) & 0x00ff00ffu;
    const juce::uint32 alpha = 0x100u - (ag >> 16);
    rb += maskComponents ((dst & 0x00ff00ffu) * alpha);
    ag += maskComponents (((dst >> 8) & 0x00ff00ffu) * alpha);
    return clampComponents (rb) | (clampComponents (ag) << 8);
}

// `src` scaled by `extraAlpha` / 256 over `dst`.
constexpr juce::uint32 over (juce::uint32 dst, juce::uint32 src, juce::uint32 extraAlpha) noexcept
{
    juce::uint32 rb = maskComponents (extraAlpha * (src & 0x00ff00ffu));
    juce::uint32 ag = maskComponents (extraAlpha * ((src >> 8) & 0x00ff00ffu));
    const juce::uint32 alpha = 0x100u - (ag >> 16);
    rb += maskComponents ((dst & 0x00ff00ffu) * alpha);
    ag += maskComponents (((dst >> 8) & 0x00ff00ffu) * alpha);
    return clampComponents (rb) | (clampComponents (ag) << 8);
}
} // namespace

void StrokeRaster::begin (juce::Rectangle<int> newArea, int numPasses)
{
    area = newArea.isEmpty() ? juce::Rectangle<int>() : newArea;
    passes = std::clamp (numPasses, 0, kMaxPasses);
    stride = area.getWidth() + 1;
    blockWords = ((stride + kBlock - 1) / kBlock + 63) / 64;
    const size_t needed = (size_t) passes * (size_t) area.getHeight() * (size_t) stride;
    if (cells.size() < needed)
        cells.resize (needed, 0); // new cells start at zero; the old ones were left zeroed
    touched.assign ((size_t) area.getHeight() * (size_t) blockWords, 0);
}

void StrokeRaster::addOutline (int pass, const juce::Path& outline, juce::Point<float> offset)
{
    if (pass < 0 || pass >= passes || area.isEmpty() || outline.isEmpty())
        return;
    const auto transform = juce::AffineTransform::translation (offset.x, offset.y);
    if (! outline.getBoundsTransformed (transform).getSmallestIntegerContainer().intersects (area))
        return;

    // The framework's edge-table construction, step for step, so that every pixel gets the same
    // coverage: y in 1/256 pixel rounded to the nearest, steps that never cross a scanline and
    // shrink as the edge gets flatter, x at each step's middle, clamped into the area.
    constexpr int scale = 256;
    const int leftLimit = scale * area.getX();
    const int topLimit = scale * area.getY();
    const int rightLimit = scale * area.getRight();
    const int heightLimit = scale * area.getHeight();
    const size_t rowCells = (size_t) stride * (size_t) passes;

    juce::PathFlatteningIterator iter (outline, transform);
    while (iter.next())
    {
        int y1 = juce::roundToInt (iter.y1 * 256.0f);
        int y2 = juce::roundToInt (iter.y2 * 256.0f);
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

        const double startX = 256.0f * iter.x1;
        const double multiplier = (iter.x2 - iter.x1) / (iter.y2 - iter.y1);
        const int stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));
        do
        {
            const int step = std::min ({ stepSize, y2 - y1, 256 - (y1 & 255) });
            int x = juce::roundToInt (startX + multiplier * ((y1 + (step >> 1)) - startY));
            x = x < leftLimit ? leftLimit : (x >= rightLimit ? rightLimit - 1 : x);

            // The winding changes by `level` at x: the rest of this pixel and all of the ones to
            // its right gain it. Summed along the row later, each pixel gets its covered area.
            const int level = direction * step;
            const int rel = x - leftLimit, column = rel >> 8, within = rel & 255;
            const int line = y1 >> 8;
            std::int32_t* cell = cells.data() + (size_t) line * rowCells + (size_t) column * (size_t) passes + (size_t) pass;
            cell[0] += level * (256 - within);
            cell[passes] += level * within;
            std::uint64_t* bits = touched.data() + (size_t) line * (size_t) blockWords;
            const int b0 = column / kBlock, b1 = (column + 1) / kBlock;
            bits[b0 >> 6] |= std::uint64_t { 1 } << (b0 & 63);
            bits[b1 >> 6] |= std::uint64_t { 1 } << (b1 & 63);
            y1 += step;
        }
        while (y1 < y2);
    }
}

template <int numPasses>
void StrokeRaster::compositeRows (juce::Image::BitmapData* to, const juce::uint32* inks,
                                  const juce::Image::BitmapData* texture)
{
    const int width = area.getWidth();
    const int blocks = (stride + kBlock - 1) / kBlock;
    const size_t rowCells = (size_t) stride * (size_t) numPasses;

    // The passes in order over a transparent pixel, each as a solid fill blends: fully covered
    // pixels take the colour whole, partly covered ones scaled by their coverage. Neighbouring
    // pixels mostly share their coverages, so the last result is kept.
    std::uint64_t lastKey = 0;
    juce::uint32 lastPixel = 0;
    const auto compose = [inks, &lastKey, &lastPixel] (const std::int32_t* sums)
    {
        int coverage[(size_t) numPasses];
        std::uint64_t key = 0;
        for (int k = 0; k < numPasses; ++k)
        {
            coverage[k] = std::min (std::abs (sums[k]) >> 8, 255);
            key = (key << 8) | (std::uint64_t) coverage[k];
        }
        if (key == lastKey)
            return lastPixel;
        juce::uint32 pixel = 0;
        for (int k = 0; k < numPasses; ++k)
        {
            if (coverage[k] >= 255)
                pixel = over (pixel, inks[k]);
            else if (coverage[k] > 0)
                pixel = over (pixel, inks[k], (juce::uint32) coverage[k]);
        }
        lastKey = key;
        lastPixel = pixel;
        return pixel;
    };

    for (int y = 0; y < area.getHeight(); ++y)
    {
        std::uint64_t* bits = touched.data() + (size_t) y * (size_t) blockWords;
        std::int32_t* rowStart = cells.data() + (size_t) y * rowCells;
        juce::uint8* dest = to != nullptr ? to->getLinePointer (y) : nullptr;
        const int pixelStride = to != nullptr ? to->pixelStride : 0;
        const juce::uint8* grainRow = texture != nullptr ? texture->getLinePointer ((area.getY() + y) & 255) : nullptr;
        const int grainStride = texture != nullptr ? texture->pixelStride : 0;

        const auto put = [&] (int x, juce::uint32 pixel)
        {
            if (grainRow != nullptr)
            {
                // Each premultiplied channel times (t + 1) / 256, as the renderer's grain does.
                const juce::uint32 m = (juce::uint32) grainRow[((area.getX() + x) & 255) * grainStride] + 1;
                pixel = ((((pixel & 0x00ff00ffu) * m) >> 8) & 0x00ff00ffu) | ((((pixel >> 8) & 0x00ff00ffu) * m) & 0xff00ff00u);
            }
            if ((pixel >> 24) == 0)
                return;
            juce::uint8* at = dest + (size_t) x * (size_t) pixelStride;
            juce::uint32 under;
            std::memcpy (&under, at, sizeof under);
            under = over (under, pixel);
            std::memcpy (at, &under, sizeof under);
        };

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
                int word = b >> 6;
                std::uint64_t pending = bits[word] & (~std::uint64_t { 0 } << (b & 63));
                while (pending == 0 && ++word < blockWords)
                    pending = bits[word];
                if (pending == 0)
                    break;
                b = word * 64 + __builtin_ctzll (pending);
            }

            const int x0 = b * kBlock, x1 = std::min (x0 + kBlock, stride);
            if ((bits[b >> 6] >> (b & 63)) & 1u)
            {
                std::int32_t* cell = rowStart + (size_t) x0 * (size_t) numPasses;
                for (int x = x0; x < x1; ++x, cell += numPasses)
                {
                    std::int32_t any = 0;
                    for (int k = 0; k < numPasses; ++k)
                    {
                        sums[k] += cell[k];
                        cell[k] = 0;
                        any |= sums[k];
                    }
                    if (any != 0 && x < width && dest != nullptr)
                        put (x, compose (sums));
                }
            }
            else if (dest != nullptr)
            {
                // No step inside: every pixel has the same coverage, so the same colour.
                const juce::uint32 pixel = compose (sums);
                if (pixel != 0)
                    for (int x = x0, end = std::min (x1, width); x < end; ++x)
                        put (x, pixel);
            }
            ++b;
        }
        std::fill (bits, bits + blockWords, 0);
    }
}

void StrokeRaster::composite (juce::Image& image, const juce::PixelARGB* colours, const juce::Image& grain)
{
    juce::uint32 inks[kMaxPasses] = {};
    for (int k = 0; k < passes; ++k)
        inks[k] = colours[k].getNativeARGB();

    const bool fits = image.isValid() && image.getFormat() == juce::Image::ARGB && image.getBounds().contains (area);
    const bool grained = grain.isValid() && grain.getFormat() == juce::Image::SingleChannel
                         && grain.getWidth() >= 256 && grain.getHeight() >= 256;
    std::optional<juce::Image::BitmapData> to, texture;
    if (fits && ! area.isEmpty())
        to.emplace (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::readWrite);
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
}

} // namespace qz
