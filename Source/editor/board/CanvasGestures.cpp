/*
 * Turns mouse and key events on the board into edits of the shared document. press picks a gesture
 * from the active tool (erase, select, grid cell or pen), drag continues it, and release ends it.
 * State set at press steers every later drag until release clears it: the erase override,
 * movingSelection, gridDragging, currentStrokeUid and lastErasePos. press, drag, release and key
 * each call forgetReplacedDrawing first, so a document that was replaced mid-gesture drops the
 * selection and the gesture. Edits set needsIndexRebuild, and release consumes it with a single
 * rebuild.
 */
#include "editor/board/Canvas.h"

#include "editor/board/BoardGeometry.h"

#include <algorithm>
#include <cmath>

// Editing on the board. Every gesture that changes the drawing opens one undo step at its press.
// The changes of one mouse event are announced to the document as one change, so a drag that
// erases across the board or moves many strokes or cells rebuilds the playback index once, not once
// per stroke or cell.

namespace
{
// Radius, in normalised board units, around each erase sample. It is larger than kEraseStep, so
// the circles along a drag overlap and leave no gaps.
constexpr float kEraseRadius = 0.022f;
constexpr float kEraseStep = 0.01f;
// Lower bound on the reach used in hitStroke, so a very thin stroke can still be picked.
constexpr float kMinHitRadius = 0.012f;
// While a pen stroke is being drawn, drag rebuilds the index at most once per this many
// milliseconds.
constexpr double kRebuildIntervalMs = 90.0;

bool isSelectTool (EditTool tool) noexcept { return tool == EditTool::select; }

// Halves away from zero, as a musician expects a half-cell move to go the way it was pushed.
int roundAway (float v) noexcept
{
    // std::lround takes halves away from zero, so 0.5 gives 1 and -0.5 gives -1. The clamp keeps
    // the result inside int, and NaN or infinity give 0.
    return std::isfinite (v) ? static_cast<int> (std::lround (qz::clampf (v, -1.0e6f, 1.0e6f))) : 0;
}
} // namespace

bool Canvas::gridLayerActive() const noexcept { return proc.choiceIndex (ZintarProcessor::pCanvas) == 1; }

EditTool Canvas::tool() const noexcept { return proc.windowSettings.editTool; }

qz::Stroke* Canvas::findStroke (uint32_t uid) noexcept
{
    for (auto& s : proc.document.composition.strokes)
        if (s.uid == uid)
            return &s;
    return nullptr;
}

void Canvas::forgetReplacedDrawing()
{
    // Equal counters mean the drawing in hand is still the one the selection and gesture refer to.
    if (seenReplacements == proc.document.replacements)
        return;
    seenReplacements = proc.document.replacements;
    // The selection and an unfinished gesture named strokes and cells of the old drawing; the new
    // one may hold the same uids or cells, which the user never chose.
    dropLiftedSelection();
    selectedStrokeUids.clear();
    selectedCells.clear();
    currentStrokeUid = 0;
    gridDragging = false;
    movingSelection = false;
    // strokesDirty makes the cached strokes layer rebuild from the new drawing.
    strokesDirty = true;
    repaintAll();
}

void Canvas::clearSelection()
{
    dropLiftedSelection();
    selectedStrokeUids.clear();
    selectedCells.clear();
    showChanges();
}

//==============================================================================
void Canvas::mouseMove (const juce::MouseEvent& e) { pointerMove (e.position); }
void Canvas::mouseExit (const juce::MouseEvent&) { pointerExit(); }

void Canvas::mouseDown (const juce::MouseEvent& e)
{
    // Takes focus so that Escape and Delete reach keyPressed after a click on the board.
    grabKeyboardFocus();
    press (e.position, e.mods, juce::Time::getMillisecondCounterHiRes());
}

void Canvas::mouseDrag (const juce::MouseEvent& e) { drag (e.position, juce::Time::getMillisecondCounterHiRes()); }

void Canvas::mouseUp (const juce::MouseEvent&) { release(); }

// Only the key code and the command modifier reach key. A false return lets the key pass on to
// other components.
bool Canvas::keyPressed (const juce::KeyPress& k) { return key (k.getKeyCode(), k.getModifiers().isCommandDown()); }

//==============================================================================
void Canvas::pointerMove (juce::Point<float> px)
{
    hoverPos = px;
    mouseInside = true;
    showChanges();
}

void Canvas::pointerExit()
{
    mouseInside = false;
    showChanges();
}

// Returns the index of the topmost stroke within reach of p, or -1. Strokes are searched from last
// to first, so the one drawn last wins. Reach is the stroke's width but at least kMinHitRadius,
// and the bounding box rejects far strokes before the per-segment test.
int Canvas::hitStroke (juce::Point<float> p) const
{
    const auto& strokes = proc.document.composition.strokes;
    for (int k = static_cast<int> (strokes.size()) - 1; k >= 0; --k)
    {
        const auto& s = strokes[(size_t) k];
        const size_t n = s.points.size();
        if (n == 0)
            continue;
        const float r = std::max (kMinHitRadius, s.width);
        if (p.x < s.minX - r || p.x > s.maxX + r || p.y < s.minY - r || p.y > s.maxY + r)
            continue;
        const float r2 = r * r;
        // Distance from p to each consecutive pair of points. At i == n the pair collapses to the
        // last point, which also covers a one-point stroke (len2 is 0, so u is 0). For example, a
        // stroke of width 0.005 is hit within 0.012 of any segment.
        for (size_t i = 1; i <= n; ++i)
        {
            const auto& a = s.points[i - 1];
            const auto& b = s.points[std::min (i, n - 1)];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float len2 = dx * dx + dy * dy;
            // u is p projected onto the segment and clamped to [0, 1], so the nearest point stays
            // between a and b.
            const float u = len2 > 0.0f ? qz::clampf (((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0f, 1.0f) : 0.0f;
            const float ex = p.x - (a.x + u * dx), ey = p.y - (a.y + u * dy);
            if (ex * ex + ey * ey <= r2)
                return k;
        }
    }
    return -1;
}

void Canvas::press (juce::Point<float> px, juce::ModifierKeys mods, double nowMs)
{
    forgetReplacedDrawing();
    hoverPos = px;
    mouseInside = true;
    const auto p = board::normalise (px, getWidth(), getHeight());

    // A popup-menu click erases for this gesture only. The tool in settings is remembered here and
    // put back by release.
    if (mods.isPopupMenu())
    {
        eraseOverride = true;
        toolBeforeOverride = proc.windowSettings.editTool;
    }

    // The order decides the gesture: erasing beats selecting, selecting beats grid painting, and
    // the pen is what is left.
    if (tool() == EditTool::eraser || eraseOverride)
        pressErase (p);
    else if (isSelectTool (tool()))
        pressSelect (px, p, mods.isShiftDown());
    else if (gridLayerActive())
        pressGrid (px);
    else
        pressPen (p, nowMs);
    showChanges();
}

void Canvas::pressErase (juce::Point<float> p)
{
    auto& doc = proc.document;
    doc.beginEdit();
    needsIndexRebuild = true;
    lastErasePos = p;
    // The batch makes the first erase one change, like each later drag step.
    qz::ZintarDocument::Batch batch (doc, true);
    eraseAt (p, p);
}

void Canvas::pressSelect (juce::Point<float> px, juce::Point<float> p, bool addToSelection)
{
    const int strokeHit = hitStroke (p);
    int column = 0, row = 0;
    // A cell counts as hit only when it is painted; an empty cell under the pointer selects
    // nothing.
    const bool cellHit = board::cellUnder (px, getWidth(), getHeight(), column, row)
                         && proc.document.grid.cells.count (qz::GridModel::keyFor (column, row)) > 0;
    // Without Shift the click replaces the selection. With Shift the hit item is added unless it
    // is already there.
    if (! addToSelection)
    {
        selectedStrokeUids.clear();
        selectedCells.clear();
    }
    // A stroke hit wins over a cell under it, so one click adds at most one item.
    if (strokeHit >= 0)
    {
        const uint32_t uid = proc.document.composition.strokes[(size_t) strokeHit].uid;
        if (std::find (selectedStrokeUids.begin(), selectedStrokeUids.end(), uid) == selectedStrokeUids.end())
            selectedStrokeUids.push_back (uid);
    }
    else if (cellHit)
    {
        const juce::Point<int> cell { column, row };
        if (std::find (selectedCells.begin(), selectedCells.end(), cell) == selectedCells.end())
            selectedCells.push_back (cell);
    }
    // Both anchors start at the press point. Strokes move by the pointer's step from lastDragPos,
    // and cells by whole cells from cellDragAnchor.
    lastDragPos = cellDragAnchor = p;
    // A click on empty space without Shift clears the selection and starts no move, so no undo
    // step is opened.
    movingSelection = ! selectedStrokeUids.empty() || ! selectedCells.empty();
    if (movingSelection)
    {
        proc.document.beginEdit();
        needsIndexRebuild = true;
    }
}

void Canvas::pressGrid (juce::Point<float> px)
{
    int column = 0, row = 0;
    // A press outside the cell area starts no grid gesture and opens no undo step.
    if (! board::cellUnder (px, getWidth(), getHeight(), column, row))
        return;
    proc.document.beginEdit();
    needsIndexRebuild = true;
    gridDragging = true;
    applyGridTool (column, row);
    // drag interpolates from lastGridCell.
    lastGridCell = { column, row };
}

void Canvas::pressPen (juce::Point<float> p, double nowMs)
{
    proc.document.beginEdit();
    needsIndexRebuild = true;
    auto& layer = proc.document.composition;
    qz::Stroke stroke;
    stroke.uid = layer.takeUid();
    stroke.points.push_back ({ p.x, p.y, 0.0f });
    // Settings are clamped into range, so the stroke never carries an out-of-range colour, kind or
    // width.
    stroke.colour = qz::clampi (proc.windowSettings.penColour.load(), 0, qz::kPenColours - 1);
    stroke.tool = qz::clampi (proc.windowSettings.toolset.load(), 0, qz::kPenKinds - 1);
    stroke.width = qz::clampf (proc.windowSettings.penWidth, qz::kMinPenWidth, qz::kMaxPenWidth);
    stroke.muted = false;
    stroke.computeDerived();
    // Appended without a notice: the stroke is drawn live and joins the index at the next rebuild.
    layer.strokes.push_back (std::move (stroke));
    currentStrokeUid = layer.strokes.back().uid;
    // drag measures point times from strokeStartMs. Setting lastIndexRebuildMs here puts the first
    // periodic rebuild kRebuildIntervalMs into the stroke.
    strokeStartMs = lastIndexRebuildMs = nowMs;
    requestRepaint (strokeArea (layer.strokes.back()));
}

void Canvas::drag (juce::Point<float> px, double nowMs)
{
    forgetReplacedDrawing();
    hoverPos = px;
    const auto p = board::normalise (px, getWidth(), getHeight());

    if (tool() == EditTool::eraser || eraseOverride)
    {
        // A value below -1e8 is the sentinel set by release. A drag with no erase press before it
        // starts from the current point instead of sweeping from an old spot.
        const auto from = lastErasePos.x < -1.0e8f ? p : lastErasePos;
        {
            qz::ZintarDocument::Batch batch (proc.document, true);
            eraseAt (from, p);
        }
        lastErasePos = p;
        showChanges();
        return;
    }

    if (isSelectTool (tool()))
    {
        if (movingSelection)
        {
            // The revision shows whether anything actually moved. A drag clamped at the board edge
            // changes nothing and triggers no layer work.
            const int32_t before = proc.document.revision;
            {
                qz::ZintarDocument::Batch batch (proc.document, true);
                moveSelectedStrokes (p);
                if (! selectedCells.empty())
                    moveSelectedCells (p);
            }
            // lastDragPos follows the pointer even when a stroke was clamped, so pushing past an
            // edge and coming back does not lag behind the pointer.
            lastDragPos = p;
            if (proc.document.revision != before)
                selectionMoved (before);
        }
        showChanges();
        return;
    }

    if (gridLayerActive())
    {
        int column = 0, row = 0;
        // Ignored when the press was outside the cells or the pointer has left them; lastGridCell
        // then stays at the last cell reached.
        if (! gridDragging || ! board::cellUnder (px, getWidth(), getHeight(), column, row))
        {
            showChanges();
            return;
        }
        const int c0 = lastGridCell.x, r0 = lastGridCell.y;
        // Stepping along the longer axis fills every cell between the last and the current one, so
        // a fast drag leaves no gaps. For example, from (2,3) to (5,4) n is 3, which gives (3,3),
        // (4,4) and (5,4) after rounding. With n equal to 0 the loop runs once, on the same cell.
        const int n = std::max (std::abs (row - r0), std::abs (column - c0));
        {
            qz::ZintarDocument::Batch batch (proc.document, true);
            for (int i = 1; i <= std::max (n, 1); ++i)
            {
                const float f = n == 0 ? 1.0f : static_cast<float> (i) / static_cast<float> (n);
                applyGridTool (roundAway (static_cast<float> (column - c0) * f + static_cast<float> (c0)),
                               roundAway (static_cast<float> (row - r0) * f + static_cast<float> (r0)));
            }
        }
        lastGridCell = { column, row };
        showChanges();
        return;
    }

    // currentStrokeUid is 0 when press started no pen stroke.
    if (auto* s = currentStrokeUid != 0 ? findStroke (currentStrokeUid) : nullptr)
    {
        const size_t before = s->points.size();
        proc.document.composition.extendStroke (currentStrokeUid, p.x, p.y, static_cast<float> (nowMs - strokeStartMs));
        // The new segment, from the point before it: the joint there changes too.
        if (s->points.size() > before)
            requestRepaint (strokeTailArea (*s, before > 0 ? before - 1 : 0));
        // release does the final rebuild, so this one only keeps the index roughly current during
        // a long stroke.
        if (nowMs - lastIndexRebuildMs > kRebuildIntervalMs)
        {
            proc.rebuildIndex();
            lastIndexRebuildMs = nowMs;
        }
    }
    showChanges();
}

void Canvas::release()
{
    forgetReplacedDrawing();
    // Ends every gesture mode, and lastErasePos returns to the sentinel that drag checks.
    gridDragging = false;
    movingSelection = false;
    lastErasePos = { -1.0e9f, -1.0e9f };

    // finishStroke recomputes the stroke's derived data before the index is rebuilt below.
    if (currentStrokeUid != 0)
        finishStroke();
    if (eraseOverride)
    {
        eraseOverride = false;
        // Puts back the tool saved at a popup-menu press.
        proc.windowSettings.editTool = toolBeforeOverride;
    }
    if (needsIndexRebuild)
    {
        needsIndexRebuild = false;
        proc.rebuildIndex();
    }
    // The moved selection goes back into the strokes layer, rebuilt once.
    dropLiftedSelection();
    showChanges();
}

//==============================================================================
void Canvas::moveSelectedStrokes (juce::Point<float> p)
{
    // delta is the pointer's step since the last event, in normalised units.
    const auto delta = p - lastDragPos;
    for (const uint32_t uid : selectedStrokeUids)
    {
        auto* s = findStroke (uid);
        if (s == nullptr)
            continue;
        // Each stroke's step is clamped so its bounding box stays inside [0, 1]. With minX 0.1 and
        // delta.x -0.3, dx is -0.1. Strokes are clamped one by one, so one that touches an edge
        // stops while the others go on.
        const float dx = qz::clampf (delta.x, -s->minX, 1.0f - s->maxX);
        const float dy = qz::clampf (delta.y, -s->minY, 1.0f - s->maxY);
        if (dx == 0.0f && dy == 0.0f)
            continue;
        for (auto& pt : s->points)
        {
            pt.x = qz::clamp01 (pt.x + dx);
            pt.y = qz::clamp01 (pt.y + dy);
        }
        s->computeDerived();
        // Each moved stroke raises its own notice; the batch in drag merges them into one change.
        if (proc.document.composition.onChange)
            proc.document.composition.onChange();
    }
}

void Canvas::moveSelectedCells (juce::Point<float> p)
{
    // Offsets are counted in whole cells from cellDragAnchor, 16 per board width and 12 per board
    // height, the same division that buildBoardLayer rules.
    int dcol = roundAway ((p.x - cellDragAnchor.x) * 16.0f);
    int drow = roundAway ((p.y - cellDragAnchor.y) / (1.0f / 12.0f));
    // Narrows the offset so every selected cell stays inside the grid. A cell in column 1 allows
    // dcol no lower than -1.
    for (const auto& c : selectedCells)
    {
        dcol = qz::clampi (dcol, -c.x, qz::GridModel::kColumns - 1 - c.x);
        drow = qz::clampi (drow, -c.y, qz::GridModel::kRows - 1 - c.y);
    }
    if (dcol == 0 && drow == 0)
        return;

    auto& grid = proc.document.grid;
    struct Moved
    {
        juce::Point<int> cell;
        int value;
    };
    // All values are read before any cell is erased, and all are erased before any is painted. A
    // cell moving onto another selected cell's old place is therefore not wiped by that cell's
    // erase.
    std::vector<Moved> listed;
    listed.reserve (selectedCells.size());
    for (const auto& c : selectedCells)
    {
        const auto it = grid.cells.find (qz::GridModel::keyFor (c.x, c.y));
        // -1 marks a selected position with no painted cell. It still moves with the selection but
        // paints nothing.
        listed.push_back ({ c, it != grid.cells.end() ? static_cast<int> (it->second) : -1 });
    }
    if (! grid.cells.empty())
        for (const auto& m : listed)
            grid.erase (m.cell.x, m.cell.y);

    selectedCells.clear();
    for (const auto& m : listed)
    {
        const juce::Point<int> to { m.cell.x + dcol, m.cell.y + drow };
        // The stored value packs colour and kind as colour + kind * kPenColours; % and / split it
        // back apart for paint.
        if (m.value >= 0)
            grid.paint (to.x, to.y, m.value % qz::kPenColours, m.value / qz::kPenColours);
        selectedCells.push_back (to);
    }
    // The anchor advances by the whole cells moved and keeps the fraction. With the anchor at x
    // 0.1 and the pointer at x 0.14, 0.04 * 16 is 0.64, so one column, and the anchor becomes
    // 0.1625.
    cellDragAnchor += juce::Point<float> (static_cast<float> (dcol) / 16.0f, static_cast<float> (drow) / 12.0f);
}

void Canvas::eraseAt (juce::Point<float> a, juce::Point<float> b)
{
    // Samples the path from a to b every kEraseStep, ending at b; a itself was covered by the
    // previous call. A distance of 0.035 gives n 3, with samples at a third, two thirds and all of
    // the way. A zero or non-finite distance falls back to one sample.
    const float distance = a.getDistanceFrom (b);
    int n = std::isfinite (distance) ? static_cast<int> (std::min (distance / kEraseStep, 1.0e6f)) : 1;
    if (n < 2)
        n = 1;
    for (int i = 1; i <= n; ++i)
    {
        const float f = static_cast<float> (i) / static_cast<float> (n);
        const auto s = a + (b - a) * f;
        proc.document.composition.eraseNear (s.x, s.y, kEraseRadius);
    }
    int column = 0, row = 0;
    // Grid cells are erased only at the end point, not along the sweep.
    if (gridLayerActive() && board::cellAtPoint (b, column, row))
        proc.document.grid.erase (column, row);
}

// Called by press and by each interpolated drag cell; the popup-menu override erases here too.
void Canvas::applyGridTool (int column, int row)
{
    if (tool() == EditTool::eraser || eraseOverride)
        proc.document.grid.erase (column, row);
    else
        proc.document.grid.paint (column, row, proc.windowSettings.penColour.load(),
                                  proc.windowSettings.toolset.load());
}

bool Canvas::key (int keyCode, bool commandDown)
{
    forgetReplacedDrawing();
    const bool hasSelection = ! selectedStrokeUids.empty() || ! selectedCells.empty();
    if (keyCode == juce::KeyPress::escapeKey)
    {
        // Escape with nothing selected returns false, so the key can reach other handlers.
        if (! hasSelection)
            return false;
        clearSelection();
        return true;
    }
    if (keyCode != juce::KeyPress::backspaceKey && keyCode != juce::KeyPress::deleteKey)
        return false;
    // Delete with the command modifier, or with nothing selected, is left to other handlers.
    if (commandDown || ! hasSelection)
        return false;

    auto& doc = proc.document;
    // One undo step and one batched change cover the whole deletion.
    doc.beginEdit();
    {
        qz::ZintarDocument::Batch batch (doc, true);
        auto& layer = proc.document.composition;
        for (const uint32_t uid : selectedStrokeUids)
        {
            const auto it = std::find_if (layer.strokes.begin(), layer.strokes.end(),
                                          [uid] (const qz::Stroke& s) { return s.uid == uid; });
            if (it == layer.strokes.end())
                continue;
            // Each uid is removed by search, so a uid no longer present is skipped.
            layer.strokes.erase (it);
            if (layer.onChange)
                layer.onChange();
        }
        if (! proc.document.grid.cells.empty())
            for (const auto& c : selectedCells)
                proc.document.grid.erase (c.x, c.y);
    }
    dropLiftedSelection();
    selectedStrokeUids.clear();
    selectedCells.clear();
    // strokesDirty rebuilds the cached layer without the deleted strokes.
    strokesDirty = true;
    repaintAll();
    return true;
}
