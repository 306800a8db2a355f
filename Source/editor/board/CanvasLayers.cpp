/*
 * Renders the board into cached images. One is a background layer of theme fill and ruling. The
 * other is a strokes layer holding the grid cells first, then the finished strokes in document
 * order. Each build records currentKey and the revision and clears its dirty flag; finishStroke
 * uses these to draw only the new last stroke onto a current strokes layer instead of rebuilding
 * it. While a selection is dragged, selectionMoved lifts it: the strokes layer keeps what lies
 * under it, liftedImage holds the selection, and overLiftedImage holds the strokes after it, until
 * dropLiftedSelection merges them again. Grained pen kinds pass through a scratch image and the
 * renderer's grain before blending.
 */
#include "editor/board/Canvas.h"

#include "editor/board/BoardGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

// The two cached layers: the themed background with its ruling, and the grid cells with every
// finished stroke in its pen's look. Both are rebuilt whole when something they show changed, but
// for the two edits a user makes most: a finished stroke is drawn onto the strokes layer, and a
// selection being dragged is lifted off it onto a layer of its own, between what lies under it and
// what lies over it, until the drag ends.

namespace
{
// Lines at 0, s, 2s, ... while below `limit`; each one computed as k * s so that rounding does not
// creep along the series.
template <typename Fn> void series (float s, float limit, Fn&& line)
{
    // Rejects zero, negative and NaN steps, whose series would never reach limit. !(at < limit)
    // also stops on a NaN product.
    if (! (s > 0.0f))
        return;
    for (int k = 0;; ++k)
    {
        const float at = static_cast<float> (k) * s;
        if (! (at < limit))
            break;
        line (at);
    }
}

void verticalLines (juce::Graphics& g, float s, float w, float h, float thickness)
{
    series (s, w, [&] (float x) { g.fillRect (juce::Rectangle<float> (x - thickness * 0.5f, 0.0f, thickness, h)); });
}

void horizontalLines (juce::Graphics& g, float s, float w, float h, float thickness)
{
    series (s, h, [&] (float y) { g.fillRect (juce::Rectangle<float> (0.0f, y - thickness * 0.5f, w, thickness)); });
}
} // namespace

void Canvas::buildBoardLayer()
{
    // Sizes are at least 1, so a zero-size component still gets a valid image.
    const int iw = std::max (getWidth(), 1), ih = std::max (getHeight(), 1);
    // Every theme fills the whole board opaquely, so the layer needs no alpha: drawn at each frame,
    // an opaque image is copied rather than blended.
    if (! boardImage.isValid() || boardImage.getWidth() != iw || boardImage.getHeight() != ih)
        boardImage = juce::Image (juce::Image::RGB, iw, ih, false);

    const float w = static_cast<float> (iw), h = static_cast<float> (ih);
    juce::Graphics g (boardImage);
    const int theme = themeValue();

    switch (theme)
    {
        case 1: g.fillAll (juce::Colour (0xff24382fu)); break;
        case 2:
            g.fillAll (juce::Colour (0xfffbf8eeu));
            // Horizontal rules every 1/24 of the height, drawn only when they are more than 3.5 px
            // apart. At a height of 60 px they would be 2.5 px apart and are left out.
            if (h / 24.0f > 3.5f)
            {
                g.setColour (juce::Colour (0xb2a9c4e4u));
                horizontalLines (g, h / 24.0f, w, h, 1.0f);
            }
            if (w > 40.0f)
            {
                g.setColour (juce::Colour (0xcce28b8bu));
                // A single 1.2 px vertical line at 8% of the width, drawn only on boards wider
                // than 40 px.
                g.fillRect (juce::Rectangle<float> (0.08f * w - 0.6f, 0.0f, 1.2f, h));
            }
            break;
        case 3:
        {
            g.fillAll (juce::Colour (0xfffafaf4u));
            // Minor lines both ways every 1/32 of the height, so the squares stay square whatever
            // the width. Major lines come every four minor ones and are drawn once they are more
            // than 4 px apart.
            const float m = h / 32.0f;
            if (m > 3.5f)
            {
                g.setColour (juce::Colour (0x80b9cfe0u));
                verticalLines (g, m, w, h, 0.6f);
                horizontalLines (g, m, w, h, 0.6f);
            }
            if (4.0f * m > 4.0f)
            {
                g.setColour (juce::Colour (0xb29fb8cfu));
                verticalLines (g, 4.0f * m, w, h, 1.0f);
                horizontalLines (g, 4.0f * m, w, h, 1.0f);
            }
            break;
        }
        default: // the Whiteboard, and any theme this board does not know
            g.fillAll (juce::Colour (0xfff7f6f1u));
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x4c), 0.0f, 0.0f,
                                                     juce::Colours::white.withAlpha ((juce::uint8) 0), w, h, false));
            g.fillAll();
            break;
    }

    // The grid ruling follows the 16 by 12 cell division and is drawn only when each cell is at
    // least 5 px each way. Theme 1 gets its own line colour.
    if (gridLayerActive() && w / 16.0f >= 5.0f && h / 12.0f >= 5.0f)
    {
        g.setColour (juce::Colour (theme == 1 ? 0x29f2eddcu : 0x1c2c2c30u));
        verticalLines (g, w / 16.0f, w, h, 0.8f);
        horizontalLines (g, h / 12.0f, w, h, 0.8f);
    }

    // finishStroke and selectionMoved compare the stored key with currentKey to tell whether this
    // layer is stale.
    boardKey = currentKey();
    boardDirty = false;
}

// Builds the pixel path through a stroke's points. pixelWidth is only used to size the dot for a
// one-point stroke, with radius 0.6 * pixelWidth.
juce::Path Canvas::strokePath (const qz::Stroke& s, float pixelWidth) const
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // Points are clamped on their way in; clamping again here keeps anything non-finite out of
    // the path and edge-table code whatever a caller put into a stroke.
    auto toPixels = [w, h] (const qz::StrokePoint& p) {
        return juce::Point<float> (qz::clamp01 (p.x) * w, qz::clamp01 (p.y) * h);
    };
    juce::Path path;
    if (s.points.empty())
        return path;
    if (s.points.size() == 1)
    {
        const float r = 0.6f * pixelWidth;
        const auto c = toPixels (s.points[0]);
        path.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
        return path;
    }
    path.preallocateSpace (static_cast<int> (s.points.size()) * 3 + 1);
    path.startNewSubPath (toPixels (s.points[0]));
    for (size_t i = 1; i < s.points.size(); ++i)
        path.lineTo (toPixels (s.points[i]));
    return path;
}

// Pixel rectangle covering region: the floor of its left and top and the ceiling of its right and
// bottom, clamped to the image, and empty when none of it lies on the image. For example, (10.4,
// 5.6) to (20.2, 8.1) on a large image gives x 10 to 21 and y 5 to 9.
juce::Rectangle<int> Canvas::grainArea (const juce::Image& target, juce::Rectangle<float> region)
{
    const int iw = target.getWidth(), ih = target.getHeight();
    const auto whole = [] (float v, int hi) { return qz::clampToInt (static_cast<double> (v), 0, hi); };
    const int left = whole (std::floor (region.getX()), iw), top = whole (std::floor (region.getY()), ih);
    const int right = whole (std::ceil (region.getRight()), iw), bottom = whole (std::ceil (region.getBottom()), ih);
    if (right <= left || bottom <= top)
        return {};
    return { left, top, right - left, bottom - top };
}

void Canvas::drawWithGrain (juce::Image& target, juce::Rectangle<float> region, int penKind,
                            const std::function<void (juce::Graphics&)>& draw)
{
    const int iw = target.getWidth(), ih = target.getHeight();
    // The scratch matches the target's size, so the same coordinates address both.
    if (! scratchImage.isValid() || scratchImage.getBounds() != target.getBounds())
        scratchImage = juce::Image (juce::Image::ARGB, iw, ih, true);

    const auto area = grainArea (target, region);
    if (area.isEmpty())
        return;

    {
        // Only the area is cleared, because only the area is drawn into and read back.
        const juce::Image::BitmapData scratch (scratchImage, area.getX(), area.getY(), area.getWidth(),
                                               area.getHeight(), juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            std::memset (scratch.getLinePointer (y), 0, (size_t) area.getWidth() * (size_t) scratch.pixelStride);
    }
    {
        juce::Graphics g (scratchImage);
        // The clip keeps the drawing inside the cleared area.
        g.reduceClipRegion (area);
        draw (g);
    }
    renderer.applyGrain (scratchImage, area, penKind);

    // Blends the rectangle onto the layer as an image draw at full opacity would (premultiplied
    // source over), skipping the transparent pixels that make up most of a stroke's box.
    const juce::Image::BitmapData from (scratchImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::readWrite);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        const auto* src = reinterpret_cast<const juce::PixelARGB*> (from.getLinePointer (y));
        auto* dst = reinterpret_cast<juce::PixelARGB*> (to.getLinePointer (y));
        for (int x = 0; x < area.getWidth(); ++x)
            if (src[x].getAlpha() != 0)
                dst[x].blend (src[x]);
    }
}

void Canvas::drawCellOnto (juce::Image& target, juce::Graphics& g, int64_t key, int value)
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const int column = qz::GridModel::columnOf (key), row = qz::GridModel::rowOf (key);
    const auto r = board::cellRect (column, row, w, h);
    // Cells lying wholly off the target are skipped.
    if (r.getRight() < 0.0f || r.getBottom() < 0.0f || r.getX() >= static_cast<float> (target.getWidth())
        || r.getY() >= static_cast<float> (target.getHeight()))
        return;
    // The value packs colour and kind. The kind is clamped to a known pen kind; the colour is used
    // as it comes.
    const int colour = value % qz::kPenColours;
    const int kind = qz::clampi (value / qz::kPenColours, 0, qz::kPenKinds - 1);
    // The seed depends only on the cell's column and row, so each rebuild passes the same seed for
    // the same cell. The top bit is set, so the seed is never zero.
    const uint32_t seed =
        ((static_cast<uint32_t> (column) * 73856093u) ^ (static_cast<uint32_t> (row) * 19349663u)) | 0x80000000u;
    // Kinds 0 and 2 draw straight onto the layer. The other kinds go through drawWithGrain, over
    // the cell rect grown by 2 px.
    if (kind == 0 || kind == 2)
        renderer.drawCell (g, r, seed, colour, kind, false);
    else
        drawWithGrain (target, r.expanded (2.0f), kind,
                       [&] (juce::Graphics& sg) { renderer.drawCell (sg, r, seed, colour, kind, false); });
}

void Canvas::drawStrokeOnto (juce::Image& target, juce::Graphics& g, const qz::Stroke& s)
{
    const float pw = board::pixelWidth (s.width, static_cast<float> (getHeight()));
    const auto path = strokePath (s, pw);
    if (path.isEmpty())
        return;
    const int kind = qz::clampi (s.tool, 0, qz::kPenKinds - 1);
    // Grained strokes get the target and the area around the path grown by 2 * pw + 4, the same
    // margin strokeTailArea uses for repaints.
    if (kind == 0 || kind == 2)
        renderer.drawStroke (g, path, s.uid, s.colour, kind, pw);
    else
        renderer.drawGrainedStroke (target, grainArea (target, path.getBounds().expanded (2.0f * pw + 4.0f)), path,
                                    s.uid, s.colour, kind, pw, strokeRaster);
}

// A stroke counts as lifted only while a selection is lifted and its uid is selected.
bool Canvas::isLifted (const qz::Stroke& s) const noexcept
{
    return selectionLifted
           && std::find (selectedStrokeUids.begin(), selectedStrokeUids.end(), s.uid) != selectedStrokeUids.end();
}

bool Canvas::isLiftedCell (int64_t key) const noexcept
{
    if (! selectionLifted)
        return false;
    const juce::Point<int> cell { qz::GridModel::columnOf (key), qz::GridModel::rowOf (key) };
    return std::find (selectedCells.begin(), selectedCells.end(), cell) != selectedCells.end();
}

// Returns the range [from, to) of strokes drawn on the lifted layer: from the lowest lifted stroke
// to the highest, unlifted ones between them included, so stacking order survives. Five strokes
// with 1 and 3 lifted give {1, 4}: stroke 0 stays below, 2 rides along, and 4 goes over. Lifted
// cells pull from down to 0, because cells lie under every stroke. Cells alone give {0, 0};
// nothing lifted gives {n, n}.
Canvas::StrokeRange Canvas::liftedStrokes() const
{
    const auto& strokes = proc.document.composition.strokes;
    const size_t n = strokes.size();
    if (! selectionLifted)
        return { n, n };
    size_t lowest = n, highest = 0;
    for (size_t i = 0; i < n; ++i)
        if (isLifted (strokes[i]))
        {
            lowest = std::min (lowest, i);
            highest = i;
        }
    const bool cellsMove = std::any_of (proc.document.grid.cells.begin(), proc.document.grid.cells.end(),
                                        [this] (const auto& cell) { return isLiftedCell (cell.first); });
    if (lowest == n)
        return cellsMove ? StrokeRange { 0, 0 } : StrokeRange { n, n };
    return { cellsMove ? 0 : lowest, highest + 1 };
}

namespace
{
// A board-sized layer, cleared, reusing the image it had.
void clearLayer (juce::Image& layer, int width, int height)
{
    // Reuses the image, cleared, when its size fits; otherwise allocates a new cleared one.
    if (layer.isValid() && layer.getWidth() == width && layer.getHeight() == height)
        layer.clear (layer.getBounds());
    else
        layer = juce::Image (juce::Image::ARGB, width, height, true);
}
} // namespace

void Canvas::buildStrokesLayer()
{
    const int iw = std::max (getWidth(), 1), ih = std::max (getHeight(), 1);
    clearLayer (strokesImage, iw, ih);
    const auto lifted = liftedStrokes();
    const auto& strokes = proc.document.composition.strokes;
    // Only while strokes lie over the lifted ones.
    overLiftedDrawn = {};
    // The over layer exists only when a lifted selection has strokes after its range; otherwise it
    // is released.
    if (selectionLifted && lifted.to < strokes.size())
        clearLayer (overLiftedImage, iw, ih);
    else
        overLiftedImage = {};

    juce::Graphics g (strokesImage);
    // Cells go first, so every stroke lies over them. Lifted cells are left to
    // drawLiftedSelection.
    for (const auto& [key, value] : proc.document.grid.cells)
        if (! isLiftedCell (key))
            drawCellOnto (strokesImage, g, key, value);

    std::optional<juce::Graphics> over;
    if (overLiftedImage.isValid())
        over.emplace (overLiftedImage);
    for (size_t i = 0; i < strokes.size(); ++i)
    {
        const auto& s = strokes[i];
        if (currentStrokeUid != 0 && s.uid == currentStrokeUid)
            continue; // drawn live over the layers until it is finished
        // Strokes before the lifted range go on the main layer and those after it on the over
        // layer; the range itself is skipped here. With no lifted selection, from is n, so every
        // stroke goes on the main layer.
        if (i < lifted.from)
        {
            drawStrokeOnto (strokesImage, g, s);
        }
        else if (i >= lifted.to && over.has_value())
        {
            drawStrokeOnto (overLiftedImage, *over, s);
            // overLiftedDrawn collects the area that the over layer covers.
            overLiftedDrawn = overLiftedDrawn.getUnion (strokeArea (s));
        }
    }

    strokesKey = currentKey();
    // strokesRevision lets finishStroke and selectionMoved tell whether the document changed since
    // this build.
    strokesRevision = proc.document.revision;
    strokesDirty = false;
    liftedDirty = true; // in the inks of the layer's theme and size
}

//==============================================================================
juce::Rectangle<int> Canvas::strokeArea (const qz::Stroke& s) const { return strokeTailArea (s, 0); }

// Pixel area to repaint for the points from index from onward: their bounding box expanded by 2 *
// pw + 4 px and cut to the component. A from past the end gives an empty area.
juce::Rectangle<int> Canvas::strokeTailArea (const qz::Stroke& s, size_t from) const
{
    if (from >= s.points.size())
        return {};
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float pw = board::pixelWidth (s.width, h);
    // The bounds start inverted, so the first point sets all four.
    float minX = 1.0f, minY = 1.0f, maxX = 0.0f, maxY = 0.0f;
    for (size_t i = from; i < s.points.size(); ++i)
    {
        const float x = qz::clamp01 (s.points[i].x), y = qz::clamp01 (s.points[i].y);
        minX = std::min (minX, x);
        maxX = std::max (maxX, x);
        minY = std::min (minY, y);
        maxY = std::max (maxY, y);
    }
    const auto region =
        juce::Rectangle<float>::leftTopRightBottom (minX * w, minY * h, maxX * w, maxY * h).expanded (2.0f * pw + 4.0f);
    return region.getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

juce::Rectangle<int> Canvas::cellArea (int column, int row) const
{
    const auto r = board::cellRect (column, row, static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    // The 2 px margin matches the area drawCellOnto grains.
    return r.expanded (2.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

// Ends the pen stroke, then tries to draw it straight onto the strokes layer instead of rebuilding
// the layer.
void Canvas::finishStroke()
{
    const uint32_t uid = currentStrokeUid;
    currentStrokeUid = 0;
    if (auto* s = findStroke (uid))
        s->computeDerived();

    // The layer holds every other stroke, drawn in order; when the new one is the last, drawing
    // it onto the layer gives the pixels a rebuild would.
    const auto& strokes = proc.document.composition.strokes;
    const int32_t before = proc.document.revision;
    // The fast path needs a layer built at the current revision and key, with no lifted selection
    // splitting the layers.
    const bool layerReady = ! strokesDirty && strokesRevision == before && strokesImage.isValid()
                            && strokesKey == currentKey() && ! selectionLifted;
    if (proc.document.composition.onChange)
        proc.document.composition.onChange();

    // It also needs the new stroke to be last and the revision to have risen by exactly one across
    // onChange. Otherwise something else changed as well, and the layer is rebuilt.
    if (! layerReady || strokes.empty() || strokes.back().uid != uid || proc.document.revision != before + 1)
    {
        strokesDirty = true;
        repaintAll();
        return;
    }
    const auto& stroke = strokes.back();
    {
        juce::Graphics g (strokesImage);
        drawStrokeOnto (strokesImage, g, stroke);
    }
    const auto area = strokeArea (stroke);
    if (composedImage.isValid())
        composeLayers (area);
    // The layer now matches the revision that onChange produced.
    strokesRevision = proc.document.revision;
    requestRepaint (area);
}

//==============================================================================
juce::Rectangle<int> Canvas::liftedArea() const
{
    juce::Rectangle<int> area;
    for (const auto& s : proc.document.composition.strokes)
        if (std::find (selectedStrokeUids.begin(), selectedStrokeUids.end(), s.uid) != selectedStrokeUids.end())
            area = area.getUnion (strokeArea (s));
    for (const auto& c : selectedCells)
        if (proc.document.grid.cells.count (qz::GridModel::keyFor (c.x, c.y)) > 0)
            area = area.getUnion (cellArea (c.x, c.y));
    return area;
}

void Canvas::selectionMoved (int32_t revisionBefore)
{
    const auto area = liftedArea();
    if (! selectionLifted || strokesDirty || strokesRevision != revisionBefore || strokesKey != currentKey())
    {
        // The first step, or a step after something else changed the drawing (a moved cell that
        // replaced another, say): the strokes layer is built again without the selection, which
        // is drawn on its own layer from now on.
        selectionLifted = true;
        strokesDirty = true;
        repaintAll();
    }
    else
    {
        // Only the selection changed, and the layer leaves it out.
        strokesRevision = proc.document.revision;
        requestRepaint (liftedShown);
        requestRepaint (area);
    }
    // liftedShown keeps where the selection was shown, so the next step repaints that spot.
    liftedShown = area;
    liftedDirty = true;
}

void Canvas::dropLiftedSelection()
{
    if (! selectionLifted)
        return;
    selectionLifted = false;
    liftedDirty = false;
    liftedDrawn = liftedShown = {};
    // The lifted and over images are released; the strokes rebuild draws the selection back in
    // place.
    liftedImage = {};
    overLiftedImage = {};
    overLiftedDrawn = {};
    strokesDirty = true;
    repaintAll();
}

// Redraws the lifted layer. Only the region drawn last time is cleared rather than the whole
// image, and a size change allocates a fresh image.
void Canvas::drawLiftedSelection()
{
    const int iw = std::max (getWidth(), 1), ih = std::max (getHeight(), 1);
    if (liftedImage.isValid() && liftedImage.getWidth() == iw && liftedImage.getHeight() == ih)
    {
        if (! liftedDrawn.isEmpty())
            liftedImage.clear (liftedDrawn);
    }
    else
    {
        liftedImage = juce::Image (juce::Image::ARGB, iw, ih, true);
    }
    liftedDrawn = {};

    juce::Graphics g (liftedImage);
    for (const auto& [key, value] : proc.document.grid.cells)
    {
        if (! isLiftedCell (key))
            continue;
        drawCellOnto (liftedImage, g, key, value);
        liftedDrawn = liftedDrawn.getUnion (cellArea (qz::GridModel::columnOf (key), qz::GridModel::rowOf (key)));
    }
    const auto lifted = liftedStrokes();
    const auto& strokes = proc.document.composition.strokes;
    // Draws the whole lifted range, including unlifted strokes between lifted ones, since
    // buildStrokesLayer leaves that range out.
    for (size_t i = lifted.from; i < lifted.to; ++i)
    {
        drawStrokeOnto (liftedImage, g, strokes[i]);
        liftedDrawn = liftedDrawn.getUnion (strokeArea (strokes[i]));
    }
    liftedDirty = false;
}
