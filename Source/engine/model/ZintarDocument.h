#pragma once

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"

#include <functional>
#include <map>
#include <vector>

namespace qz
{
// The drawing as one object: both layers, snapshot undo and one change callback. The layers'
// callbacks point back into this object, so it is neither copyable nor movable.
class ZintarDocument
{
public:
    struct Snapshot
    {
        std::vector<Stroke> strokes;
        std::map<int64_t, int8_t> cells;
    };

    static constexpr size_t kMaxUndo = 64;

    std::function<void()> onChange;
    CompositionModel composition;
    GridModel grid;
    std::vector<Snapshot> undoStack; // oldest first
    std::vector<Snapshot> redoStack; // most recently undone last
    int32_t revision = 1;
    int32_t batchDepth = 0;
    // Counts the times the drawing was replaced as a whole (undo, redo, a cleared layer, a loaded
    // state or preset); whoever keeps references into the drawing, such as a selection, compares it.
    int32_t replacements = 0;

    ZintarDocument();
    ZintarDocument (const ZintarDocument&) = delete;
    ZintarDocument& operator= (const ZintarDocument&) = delete;

    Snapshot snapshot() const;
    void beginEdit();
    void undo();
    void redo();
    void restore (const Snapshot& s);
    void restore (Snapshot&& s); // takes the snapshot's contents over instead of copying them
    void clearLayer (bool gridLayer);

    // Opens a batch: layer notices are held back until the outermost batch closes, which then
    // counts as one change. With onlyIfChanged the outermost batch counts as a change only when a
    // layer announced one inside it, so an edit that turned out to change nothing rebuilds nothing.
    class Batch
    {
    public:
        explicit Batch (ZintarDocument& d, bool onlyIfChanged = false) : doc (d), always (! onlyIfChanged)
        {
            ++doc.batchDepth;
        }
        ~Batch() { doc.endBatch (always); }
        Batch (const Batch&) = delete;
        Batch& operator= (const Batch&) = delete;

    private:
        ZintarDocument& doc;
        bool always;
    };

    void endBatch (bool announceAlways = true);

private:
    bool changedInBatch = false;
    void layerChanged();
};
} // namespace qz
