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
// rasteriser spends most of its time on long strokes. Where the outline does not overlap itself
// inside a pixel, its coverage is the edge table's to within one level of 255 (the framework
// counts a solid span as 255, the sum as 256); where it does, the framework clamps each span of
// the scanline and the sum clamps the pixel. Blended, grained and drawn over the image, the
// result stays within a few levels per channel of the framework's (the tests hold it to 3).
//
// The outlines' edges are kept and then swept a band of rows at a time, so that only one band's
// cells are ever live: they stay in a nearby cache however large the stroke is, while each edge
// is still stepped in one go across the rows it spans. Reused from one stroke to the next: the
// memory stays allocated and the cells are left zeroed by each sweep.
class StrokeRaster
{
public:
    static constexpr int kMaxPasses = 5;

    // Starts `numPasses` (1..kMaxPasses) empty passes over `area`, in pixels of the target image.
    void begin (juce::Rectangle<int> area, int numPasses);

    // Takes `outline` (filled with the non-zero winding rule) as the shape of the passes that
    // follow, flattened once for all of them.
    void setOutline (const juce::Path& outline);

    // Adds the current outline moved by `offset` as pass `pass`, clipped to the area as the
    // framework clips a fill to its clip rectangle.
    void addPass (int pass, juce::Point<float> offset);

    // Composites the passes (pass i in the premultiplied `colours[i]`) onto `image` (ARGB), with
    // `grain` (single channel, 256 x 256, wrapping, sampled in image coordinates) multiplied in
    // before the blend when it is valid. Leaves the cells zeroed for the next `begin`.
    void composite (juce::Image& image, const juce::PixelARGB* colours, const juce::Image& grain);

private:
    static constexpr int kBlock = 16; // pixels per block of the touched-block bitmap

    // One flattened outline edge, with the framework's stepping worked out: y in 1/256 pixel
    // relative to the area's top (top < bottom, clipped to the area), x of the unclipped start.
    struct Edge
    {
        int top, bottom, startY, stepSize, direction, pass;
        double startX, multiplier;
    };

    juce::Rectangle<int> area;
    int passes = 0;
    int stride = 0;     // cells per row: the area's width plus one for the step's share of the next pixel
    int blockWords = 0; // 64-bit words of the touched-block bitmap of a row
    int bandRows = 1;   // rows swept together: as many as keep their cells in a nearby cache
    std::vector<juce::Line<float>> outlineLines; // the current outline, flattened
    juce::Rectangle<float> outlineBounds;
    std::vector<Edge> edges;
    std::vector<int> byBand, bandCounts, active; // edges ordered by their first band; those in the band
    std::vector<std::int32_t> cells;             // one band: [row][column][pass], in 1/256 pixel x winding level
    std::vector<std::uint64_t> touched;          // [row][word]: blocks of kBlock cells that hold a step

    // Steps `e` from y = from to y = to (1/256 pixel, whole rows of the band starting at row
    // `firstRow`).
    void addSteps (const Edge& e, int from, int to, int firstRow);

    template <int numPasses, typename Compose>
    void sweepRow (juce::Image::BitmapData* to, const juce::Image::BitmapData* texture, int y, std::int32_t* rowCells,
                   std::uint64_t* rowBits, const Compose& compose);

    template <int numPasses>
    void compositeRows (juce::Image::BitmapData* to, const juce::uint32* inks, const juce::Image::BitmapData* texture);
};

} // namespace qz
