/*
 * Joins the two layers under one revision counter and one onChange. Each layer notice bumps
 * revision at once, or inside a Batch is held back until the outermost batch ends. Undo keeps
 * whole snapshots of strokes and cells, so beginEdit must run before an edit to save the state it
 * changes, and any new edit empties redo.
 */
#include "engine/model/ZintarDocument.h"

namespace qz
{
ZintarDocument::ZintarDocument()
{
    composition.onChange = [this] { layerChanged(); };
    grid.onChange = [this] { layerChanged(); };
}

void ZintarDocument::layerChanged()
{
    if (batchDepth > 0)
    {
        changedInBatch = true;
        return;
    }
    ++revision;
    if (onChange)
        onChange();
}

void ZintarDocument::endBatch (bool announceAlways)
{
    if (--batchDepth == 0)
    {
        const bool changed = changedInBatch;
        changedInBatch = false;
        if (! announceAlways && ! changed)
            return;
        ++revision;
        if (onChange)
            onChange();
    }
}

ZintarDocument::Snapshot ZintarDocument::snapshot() const { return { composition.strokes, grid.cells }; }

void ZintarDocument::beginEdit()
{
    undoStack.push_back (snapshot());
    // Past kMaxUndo the oldest snapshot is dropped.
    if (undoStack.size() > kMaxUndo)
        undoStack.erase (undoStack.begin());
    redoStack.clear();
}

void ZintarDocument::undo()
{
    if (undoStack.empty())
        return;
    // The current state goes onto the redo stack first so the step can be reversed.
    redoStack.push_back (snapshot());
    Snapshot previous = std::move (undoStack.back());
    undoStack.pop_back();
    restore (std::move (previous));
}

void ZintarDocument::redo()
{
    if (redoStack.empty())
        return;
    undoStack.push_back (snapshot());
    Snapshot next = std::move (redoStack.back());
    redoStack.pop_back();
    restore (std::move (next));
}

void ZintarDocument::restore (const Snapshot& s)
{
    ++replacements;
    // The batch turns both layer replacements into one revision and one onChange, announced even
    // when nothing differed.
    Batch batch (*this);
    composition.setStrokes (s.strokes);
    grid.setCells (s.cells);
}

void ZintarDocument::restore (Snapshot&& s)
{
    ++replacements;
    Batch batch (*this);
    composition.setStrokes (std::move (s.strokes));
    grid.setCells (std::move (s.cells));
}

void ZintarDocument::clearLayer (bool gridLayer)
{
    beginEdit();
    ++replacements;
    Batch batch (*this);
    if (gridLayer)
        grid.setCells ({});
    else
        composition.setStrokes ({});
}
} // namespace qz
