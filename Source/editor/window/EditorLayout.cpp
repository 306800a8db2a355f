#include "editor/window/EditorLayout.h"

#include <algorithm>

namespace qz
{
namespace
{
// A row laid out left to right: each element takes up to its wanted width out of what remains.
struct Row
{
    int x, y, height, remaining;

    juce::Rectangle<int> take (int wanted) noexcept
    {
        const int w = std::max (0, std::min (remaining, wanted));
        const juce::Rectangle<int> r (x, y, w, height);
        x += w;
        remaining -= w;
        return r;
    }

    void gap (int wanted) noexcept { take (wanted); }
};

// The full width of the tool row's right-hand block without the play button: all that
// layoutToolBlock takes.
constexpr int kToolBlockWidth = 802;

// The tool row's right-hand block in `row`, left to right: pen, eraser and select; undo, redo and
// clear; the thickness slider under its captions; the two chips; the play button when it shows;
// the settings button.
void layoutToolBlock (EditorLayout& l, Row row, bool playVisible) noexcept
{
    {
        const auto group = row.take (234);
        Row tools { group.getX(), group.getY(), 52, group.getWidth() };
        l.penButton = tools.take (72);
        tools.gap (4);
        l.eraserButton = tools.take (78);
        tools.gap (4);
        l.selectButton = tools.take (76);
    }
    row.gap (10);
    {
        const auto group = row.take (134);
        Row history { group.getX(), group.getY(), 52, group.getWidth() };
        l.undoButton = history.take (42);
        history.gap (4);
        l.redoButton = history.take (42);
        history.gap (4);
        l.clearButton = history.take (42);
    }
    row.gap (10);
    {
        const auto group = row.take (128);
        const int g = group.getWidth(), x0 = group.getX(), y = group.getY();
        const int thinW = std::min (g, 40);
        const int thickW = std::max (0, std::min (g - thinW, 44));
        l.thinLabel = { x0, y, thinW, 13 };
        l.thickLabel = { x0 + g - thickW, y, thickW, 13 };
        l.thicknessSlider = { x0, y + 13, g, 39 };
    }
    row.gap (8);
    l.midiChip = row.take (108);
    row.gap (6);
    l.audioChip = row.take (118);
    row.gap (6);
    if (playVisible)
    {
        l.playButton = row.take (78);
        row.gap (6);
    }
    l.settingsButton = row.take (40);
}

// The tool row, from y = `top`, `height` high, across the board's width `d`: DRAW and GRID, the
// tray, and the right-hand block.
void layoutToolRow (EditorLayout& l, int top, int height, int d, bool playVisible) noexcept
{
    const int f = std::max (height, 10);

    // DRAW and GRID: a pair 110 wide, centred on what is left of it when the window is narrower.
    const int p = std::min (d, 110);
    const int o = (110 - p) / 2;
    const int pairY = top + 10 + (f - 56) / 2;
    l.drawButton = { 16 - o, pairY, 55, 46 };
    l.gridButton = { 71 - o, pairY, 55, 46 };

    const int rest = d - p - std::min (d - p, 10);

    // The right-hand block, anchored 16 from the right edge; the play button adds its room to it.
    // The tray between it and the pair gives up its room first, so no control loses width (or its
    // caption) before the tray is gone.
    const int blockWidth =
        std::max (0, std::min (rest - 10, kToolBlockWidth + (playVisible ? EditorLayout::kPlayRoom : 0)));
    layoutToolBlock (l, { 16 + d - blockWidth, top + 10 + (f - 62) / 2, 52, blockWidth }, playVisible);

    // The tray fills the room between the pair and the block.
    l.tray = { 16 + p + std::min (d - p, 10), top + 4, std::max (0, rest - blockWidth - 10), f - 4 };
}

// The settings row, from y = `top`, `room` high, across the board's width `d`: captions over their
// combo boxes, then SAVE and FX level with the boxes. Returns the width left at the row's end.
int layoutSettingsRow (EditorLayout& l, int top, int room, int d) noexcept
{
    const int M = std::max (room, 16) - 16;
    const int N = std::min (M, 15);
    const int labelGap = std::min (M - N, 3);
    const int boxY = top + 4 + N + labelGap;
    const int boxH = std::min (M - N - labelGap, 38);

    Row columns { 16, top + 4, N, d };
    auto column = [&] (EditorLayout::Column which, int wanted) {
        const auto cell = columns.take (wanted);
        l.labels[(size_t) which] = cell;
        l.boxes[(size_t) which] = { cell.getX(), boxY, cell.getWidth(), boxH };
    };
    column (EditorLayout::keyColumn, 66);
    columns.gap (10);
    column (EditorLayout::scaleColumn, 124);
    columns.gap (10);
    column (EditorLayout::loopColumn, 78);
    columns.gap (10);
    column (EditorLayout::quantColumn, 74);
    columns.gap (10);
    column (EditorLayout::themeColumn, 108);
    columns.gap (10);
    columns.gap (6);
    // The preset box gives up room first: the remaining width less 400, kept within 110..168.
    column (EditorLayout::presetColumn, std::min (std::max (columns.remaining, 510) - 400, 168));
    columns.gap (10);

    const int buttonTop = std::min (M, 18);
    columns.y = top + 4 + buttonTop;
    columns.height = std::min (M - buttonTop, 38);
    l.saveButton = columns.take (66);
    columns.gap (8);
    l.fxButton = columns.take (56);
    return columns.remaining;
}
} // namespace

EditorLayout layoutEditor (int width, int height, bool playVisible) noexcept
{
    EditorLayout l;
    const int W = std::max (width, 0), H = std::max (height, 0);

    // The band at the bottom (tool row over settings row) keeps its height; the board takes the rest.
    const int band = std::min (H, 226);
    const int c = H - band;
    const int d = std::max (W - 32, 0);
    l.board = { 16, 14, d, std::max (c, 16) - 16 };

    const int e = std::min (band, 128); // the tool row's height
    layoutToolRow (l, c, e, d, playVisible);
    const int left = layoutSettingsRow (l, c + e, band - e, d);

    // The logo, right-aligned, its top 20 above the settings row.
    const int lw = std::max (0, std::min (left, 176));
    l.logoArea = { 16 + d - lw, c + e - 20, lw, std::max (band - e, 18) + 8 };
    return l;
}


juce::Point<int> openingSize (juce::Rectangle<int> userArea, bool playVisible) noexcept
{
    if (userArea.isEmpty())
        return { EditorLayout::kDefaultWidth, EditorLayout::kDefaultHeight };
    const int width = std::min (userArea.getWidth() - EditorLayout::kFrameWidth, (int) EditorLayout::kDefaultWidth);
    const int height = std::min (userArea.getHeight() - EditorLayout::kFrameHeight, (int) EditorLayout::kDefaultHeight);
    return { std::max (width, EditorLayout::minWidth (playVisible)),
             std::max (height, (int) EditorLayout::kMinHeight) };
}
} // namespace qz
