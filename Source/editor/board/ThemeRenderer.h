#pragma once

#include "editor/board/StrokeRaster.h"
#include "engine/model/Pens.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace qz
{

// The board's drawing kit: the ink of each of the 36 pens (four pen kinds x nine colours), kept
// visible against the theme behind it, and the look of each pen kind for freehand strokes and grid
// cells, with the grain that roughens chalk and pencil crayon.
//
// A plain value: the owner keeps `theme` current by assignment. Every drawing is deterministic
// (each random draw comes from a generator seeded afresh from the stroke or cell), so the same
// stroke always looks the same. Message thread only.
struct ThemeRenderer
{
    // The "theme" parameter's index. Only 1 (the dark chalkboard) is special; every other value,
    // including ones outside 0..3, is a light theme.
    int theme = 0;

    // Pen kinds (`toolset`, kPenKinds of them): 0 marker, 1 chalk, 2 pen, 3 pencil crayon; kPenColours
    // colours. Out-of-range kinds and colours are clamped to the nearest valid one.
    static constexpr int kGrainSize = 256;

    // The ink of pen `colour` of kind `toolset`, adjusted to the theme: dark inks are lifted on
    // the chalkboard, very light ones darkened on the light themes.
    juce::Colour display (int colour, int toolset) const;

    // One grid cell filling `cell`; `seed` varies the chalk look, `active` marks a sounding cell.
    void drawCell (juce::Graphics& g, juce::Rectangle<float> cell, std::uint32_t seed, int colour, int toolset,
                   bool active) const;

    // A freehand stroke of nominal `width` pixels; `seed` (the stroke's uid) varies the chalk and
    // crayon grain passes.
    void drawStroke (juce::Graphics& g, const juce::Path& path, std::uint32_t seed, int colour, int toolset,
                     float width) const;

    // The same stroke with its grain, straight onto `image` within `area`: what drawing it into a
    // transparent image clipped to `area`, graining that area (`applyGrain`) and drawing the area
    // over `image` gives, to within a few levels per channel, without the intermediate image and
    // about twice as fast. `raster` holds the working memory from one stroke to the next.
    void drawGrainedStroke (juce::Image& image, juce::Rectangle<int> area, const juce::Path& path, std::uint32_t seed,
                            int colour, int toolset, float width, StrokeRaster& raster) const;

    // One stroking of the path: a fill of its outline at `thickness` (curved joints, rounded
    // ends), moved by `offset`. A stroke is drawn as its passes in order.
    struct StrokePass
    {
        juce::Colour ink;
        float thickness = 0.0f;
        juce::Point<float> offset;
    };
    static constexpr int kMaxStrokePasses = 5;

    // The passes of a stroke of pen kind `toolset`; returns how many were written.
    int strokePasses (std::uint32_t seed, int colour, int toolset, float width,
                      StrokePass (&passes)[kMaxStrokePasses]) const;

    // Multiplies the grain of pen kind `toolset` (chalk and crayon only) into the premultiplied
    // ARGB pixels of `area`. The grain is fixed to the image's own coordinates. Images in other
    // pixel formats are left alone.
    void applyGrain (juce::Image image, juce::Rectangle<int> area, int toolset) const;

    // A seamless 256 x 256 single-channel grain: per-pixel noise plus two wrapping value-noise
    // lattices (fineCells x fineCells and 16 x 16), through a two-segment tone curve.
    static juce::Image makeGrain (int seed, float noiseWeight, float fineWeight, float coarseWeight, int fineCells,
                                  float knee, float lowTop, float highBase);

    // The two textures, built once on first use and shared for the life of the program.
    static const juce::Image& chalkGrain();
    static const juce::Image& paperTooth();
};

} // namespace qz
