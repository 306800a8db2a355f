#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace qz
{
// Rounded-rectangle outlines stroked as the framework's drawRoundedRectangle strokes them, kept
// for the next paint. Stroking the outline is most of what drawing one costs, and a window's boxes
// keep their sizes from one paint to the next; filling the kept outline gives the same pixels.
// Message thread only.
class OutlineCache
{
public:
    void draw (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize, float lineThickness) const
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        for (const auto& e : entries)
            if (e.area == area && e.cornerSize == cornerSize && e.lineThickness == lineThickness && e.scale == scale)
            {
                g.fillPath (e.stroked);
                return;
            }
        if (entries.size() >= kMaxEntries) // the window was resized: start afresh
            entries.clear();
        Entry e { area, cornerSize, lineThickness, scale, {} };
        juce::Path outline;
        outline.addRoundedRectangle (area, cornerSize);
        juce::PathStrokeType (lineThickness).createStrokedPath (e.stroked, outline, {}, scale);
        entries.push_back (std::move (e));
        g.fillPath (entries.back().stroked);
    }

private:
    struct Entry
    {
        juce::Rectangle<float> area;
        float cornerSize, lineThickness, scale;
        juce::Path stroked;
    };
    static constexpr size_t kMaxEntries = 48;
    mutable std::vector<Entry> entries;
};
} // namespace qz
