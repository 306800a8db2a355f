#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace qz
{

// Fills several outlines over one rectangle of an image and composites them there in one sweep:
// the passes of a grained stroke, each blended over the ones before it into a transparent pixel as
// the framework's software renderer blends a solid fill, then the grain multiplied in, then the
// result blended over the image. This is what drawing the passes into a cleared scratch rectangle,
// graining it and drawing it back gives, without the scratch image.
//
// Coverage is the framework's own: each outline is flattened and cut into the same sub-scanline
// steps, at the same 1/256-pixel positions, as the framework's edge tables. The steps are summed
// into per-pixel cells instead of being sorted along each line, which is where the framework's
// rasteriser spends most of its time on long strokes. A pixel's coverage equals the edge table's
// wherever the winding stays within one layer of the outline, and is at most one level of 255
// apart otherwise (where the fill is solid the framework counts 255, the sum 256).
//
// Reused from one stroke to the next: the cells stay allocated and are left zeroed by each sweep.
class StrokeRaster
{
public:
    static constexpr int kMaxPasses = 5;

    // Starts `numPasses` (1..kMaxPasses) empty passes over `area`, in pixels of the target image.
    void begin (juce::Rectangle<int> area, int numPasses);

    // Adds the non-zero-winding fill of `outline` moved by `offset` to pass `pass`, clipped to the
    // area as the framework clips a fill to its clip rectangle.
    void addOutline (int pass, const juce::Path& outline, juce::Point<float> offset);

    // Composites the passes (pass i in the premultiplied `colours[i]`) onto `image` (ARGB), with
    // `grain` (single channel, 256 x 256, wrapping, sampled in image coordinates) multiplied in
    // before the blend when it is valid. Leaves the cells zeroed for the next `begin`.
    void composite (juce::Image& image, const juce::PixelARGB* colours, const juce::Image& grain);

private:
    static constexpr int kBlock = 16; // pixels per block of the touched-block bitmap

    juce::Rectangle<int> area;
    int passes = 0;
    int stride = 0; // cells per row: the area's width plus one for the step's share of the next pixel
    int blockWords = 0; // 64-bit words of the touched-block bitmap per row
    // [row][column][pass], in 1/256 pixel x winding level; zero outside the touched blocks.
    std::vector<std::int32_t> cells;
    std::vector<std::uint64_t> touched; // [row][word]: blocks of kBlock cells that hold a step

    template <int numPasses>
    void compositeRows (juce::Image::BitmapData* to, const juce::uint32* inks, const juce::Image::BitmapData* texture);
};

} // namespace qz
