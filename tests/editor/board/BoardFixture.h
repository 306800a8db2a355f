/*
 * Gives each board test a fresh processor and a Canvas built on it, sized to 160 × 120 pixels and
 * never shown. The helpers set parameters by plain value, turn board fractions or grid cells into
 * pixel points, add finished strokes, and read the document's strokes, grid cells and latest
 * playback index. The destructor resets the canvas before any member is destroyed, so the canvas
 * goes away before the processor it was built on.
 */
#pragma once

#include <gtest/gtest.h>

#include "editor/board/Canvas.h"

#include <algorithm>
#include <memory>
#include <vector>

// A processor with a board of 160 x 120 pixels (grid cells of 10 x 10), never on the desktop.
struct BoardFixture : ::testing::Test
{
    static constexpr int kW = 160;
    static constexpr int kH = 120;
    const juce::ModifierKeys kPlain {};
    // A shift-click is modelled as Shift held together with the left button.
    const juce::ModifierKeys kShift { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier };
    const juce::ModifierKeys kRightButton { juce::ModifierKeys::rightButtonModifier };

    std::unique_ptr<ZintarProcessor> proc = std::make_unique<ZintarProcessor>();
    std::unique_ptr<Canvas> canvas;

    BoardFixture()
    {
        canvas = std::make_unique<Canvas> (*proc);
        canvas->setSize (kW, kH);
    }

    ~BoardFixture() override { canvas.reset(); }

    void setParam (const char* id, float plainValue)
    {
        auto* p = proc->parameters.getParameter (id);
        // The parameter takes a normalised value, so the plain value is converted first; for
        // example, setParam ("canvas", 1.0f) sends the 0 to 1 value that the parameter's range
        // gives for 1.
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    static juce::Point<float> at (float nx, float ny) { return { nx * kW, ny * kH }; }
    // The centre of a 10-pixel cell; for example, cell (4, 2) becomes the point (45, 25).
    static juce::Point<float> inCell (int column, int row)
    {
        return { (float) column * 10.0f + 5.0f, (float) row * 10.0f + 5.0f };
    }

    std::vector<qz::Stroke>& strokes() { return proc->document.composition.strokes; }
    std::map<int64_t, int8_t>& cells() { return proc->document.grid.cells; }
    bool hasCell (int column, int row) { return cells().count (qz::GridModel::keyFor (column, row)) > 0; }
    // Returns -1 when no cell is stored at that spot, so a test can tell "absent" apart from any
    // stored value.
    int cellValue (int column, int row)
    {
        const auto it = cells().find (qz::GridModel::keyFor (column, row));
        return it == cells().end() ? -1 : it->second;
    }

    // A straight stroke with a point every 0.01 of the board, added as a finished stroke.
    uint32_t line (float x0, float y0, float x1, float y1, int colour = 0, int penKind = 0, float width = 0.012f)
    {
        qz::Stroke s;
        // There is one point per 0.01 of length plus the end point, and never fewer than two; for
        // example, a zero-length line gives ceil (0) + 1 = 1, which is raised to 2 points.
        const int n = std::max (2, (int) std::ceil (std::hypot (x1 - x0, y1 - y0) / 0.01f) + 1);
        for (int i = 0; i < n; ++i)
        {
            const float f = (float) i / (float) (n - 1);
            s.points.push_back ({ x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, 0.0f });
        }
        s.colour = colour;
        s.tool = penKind;
        s.width = width;
        proc->document.composition.addStroke (std::move (s));
        // Reads the uid from the last stroke, the one just appended by addStroke.
        return strokes().back().uid;
    }

    const qz::PlaybackIndex* latest() const { return proc->latestIndex(); }

    // Looks through each column's first count entries of the processor's latest playback index for
    // the uid.
    bool indexHolds (uint32_t uid) const
    {
        const auto* index = latest();
        for (const auto& column : index->columns)
            for (int i = 0; i < column.count; ++i)
                if (column.entries[(size_t) i].uid == uid)
                    return true;
        return false;
    }
};
