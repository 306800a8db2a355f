#include "plugin/state/LayerValueTrees.h"

#include "plugin/state/StateNumbers.h"
#include "common/Clamp.h"
#include "engine/model/Pens.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
struct LayerIds
{
    juce::Identifier composition { "COMPOSITION" }, stroke { "STROKE" }, grid { "GRID" };
    juce::Identifier nextUid { "nextUid" }, uid { "uid" }, colour { "colour" }, tool { "tool" };
    juce::Identifier width { "width" }, muted { "muted" }, points { "points" };
    juce::Identifier version { "version" }, cells { "cells" }, cols { "cols" }, rows { "rows" };
};

const LayerIds& layerIds()
{
    static const LayerIds instance;
    return instance;
}

constexpr uint32_t kNoUid = 0xffffffffu; // would make the next uid wrap to 0: never kept

// The spans between separators, empty ones included, as the framework's tokeniser splits text.
template <typename Visit> void forEachPart (const char* p, const char* end, char separator, Visit&& visit)
{
    for (;;)
    {
        const char* stop = p;
        while (stop < end && *stop != separator)
            ++stop;
        visit (p, stop);
        if (stop == end)
            return;
        p = stop + 1;
    }
}

bool isBlank (const char* p, const char* end) noexcept
{
    for (; p < end; ++p)
        if (! qz::isAsciiSpace (*p))
            return false;
    return true;
}

// One item of a "points" text: x, y and optionally t separated by single blanks. Empty for an item
// of fewer than two parts, and for one with a number that is not finite: a damaged point costs
// that point only.
std::optional<qz::StrokePoint> readPoint (const char* p, const char* end)
{
    std::pair<const char*, const char*> parts[3];
    int count = 0;
    forEachPart (p, end, ' ', [&] (const char* a, const char* b) {
        if (count < 3)
            parts[count] = { a, b };
        ++count;
    });
    if (count < 2)
        return std::nullopt;
    const auto x = qz::parseFloat (parts[0].first, parts[0].second);
    const auto y = qz::parseFloat (parts[1].first, parts[1].second);
    const auto t = count >= 3 ? qz::parseFloat (parts[2].first, parts[2].second) : std::optional<float> (0.0f);
    if (! x || ! y || ! t)
        return std::nullopt;
    return qz::StrokePoint { qz::clamp01 (*x), qz::clamp01 (*y), *t };
}

void readPoints (const juce::String& text, std::vector<qz::StrokePoint>& points)
{
    const char* raw = text.toRawUTF8();
    forEachPart (raw, raw + text.getNumBytesAsUTF8(), ';', [&] (const char* a, const char* b) {
        if (isBlank (a, b))
            return;
        if (const auto point = readPoint (a, b))
            points.push_back (*point);
    });
}

// Keeps uids unique, never 0 and never the one that would wrap the counter: such a uid, and one
// that repeats an earlier stroke's, is treated as unassigned and gets the next free uid.
class UidSettler
{
public:
    explicit UidSettler (uint32_t firstNext) : next (firstNext) {}

    uint32_t settle (int64_t stored)
    {
        uint32_t uid = 0;
        if (stored >= -2147483648LL && stored < 0)
            uid = static_cast<uint32_t> (static_cast<int32_t> (stored)); // written as signed 32-bit
        else if (stored >= 0 && stored <= 0xffffffffLL)
            uid = static_cast<uint32_t> (stored);

        if (uid == 0 || uid == kNoUid || used.count (uid) != 0)
        {
            while (next == 0 || next == kNoUid || used.count (next) != 0)
                ++next;
            uid = next++;
        }
        else if (uid + 1 > next)
        {
            next = uid + 1;
        }
        used.insert (uid);
        return uid;
    }

    uint32_t nextUid() const noexcept { return next; }

private:
    uint32_t next;
    std::unordered_set<uint32_t> used;
};

uint32_t storedNextUid (const juce::var& v)
{
    const int64_t n = qz::integerOf (v, 1);
    return n < 2 ? 1u : (n > 0xffffffffLL ? 0xffffffffu : static_cast<uint32_t> (n));
}

// "cells" of a version-2 grid: items "column,row,value" separated by blanks.
void readCellList (const juce::String& text, std::map<int64_t, int8_t>& cells)
{
    const char* raw = text.toRawUTF8();
    forEachPart (raw, raw + text.getNumBytesAsUTF8(), ' ', [&] (const char* a, const char* b) {
        if (isBlank (a, b))
            return;
        std::pair<const char*, const char*> parts[3];
        int count = 0;
        forEachPart (a, b, ',', [&] (const char* x, const char* y) {
            if (count < 3)
                parts[count] = { x, y };
            ++count;
        });
        if (count != 3)
            return;
        const int64_t value = qz::parseInteger (parts[2].first, parts[2].second);
        if (value < 0 || value > 35)
            return;
        const int64_t column = qz::parseInteger (parts[0].first, parts[0].second);
        const int64_t row = qz::parseInteger (parts[1].first, parts[1].second);
        const auto key = qz::GridModel::keyFor (static_cast<int> (column < 0 ? 0 : (column > 15 ? 15 : column)),
                                                static_cast<int> (row < 0 ? 0 : (row > 11 ? 11 : row)));
        cells[key] = static_cast<int8_t> (value);
    });
}

// "cells" of an older grid: one character per cell, column by column, each from the top row down.
void readCellMap (const juce::ValueTree& tree, const juce::String& text, std::map<int64_t, int8_t>& cells)
{
    const int64_t cols = std::max<int64_t> (qz::integerOf (tree[layerIds().cols], 16), 1);
    const int64_t rows = std::max<int64_t> (qz::integerOf (tree[layerIds().rows], 12), 1);
    const int64_t limit = cols > INT64_MAX / rows ? INT64_MAX : cols * rows;
    auto c = text.getCharPointer();
    for (int64_t i = 0; i < limit && ! c.isEmpty(); ++i)
    {
        const juce::juce_wchar ch = c.getAndAdvance();
        const int64_t column = i / rows, row = i % rows;
        if (column >= qz::GridModel::kColumns)
            break; // no later character can land on the grid
        int value = -1;
        if (ch >= '0' && ch <= '9')
            value = static_cast<int> (ch - '0');
        else if (ch >= 'a' && ch <= 'z')
            value = static_cast<int> (ch - 'a') + 10;
        if (value >= 0 && row < qz::GridModel::kRows)
            cells[qz::GridModel::keyFor (static_cast<int> (column), static_cast<int> (row))] =
                static_cast<int8_t> (value);
    }
}
} // namespace

namespace qz
{
void readComposition (qz::CompositionModel& layer, const juce::ValueTree& tree)
{
    std::vector<qz::Stroke> loaded;
    uint32_t loadedNext = layer.nextUid;
    if (tree.isValid() && tree.hasType (layerIds().composition))
    {
        UidSettler uids (storedNextUid (tree[layerIds().nextUid]));
        for (const auto& child : tree)
        {
            if (! child.hasType (layerIds().stroke))
                continue;
            qz::Stroke s;
            readPoints (child[layerIds().points].toString(), s.points);
            if (s.points.empty())
                continue;
            s.uid = uids.settle (qz::integerOf (child[layerIds().uid], 0));
            s.colour = qz::integerOf (child[layerIds().colour], 0, 0, 8);
            s.tool = qz::integerOf (child[layerIds().tool], 0, 0, 3);
            // Kept as stored (everything that uses a width clamps it itself); a damaged width
            // gives the default pen width rather than costing the stroke.
            s.width = floatOf (child[layerIds().width], kDefaultPenWidth).value_or (kDefaultPenWidth);
            s.muted = qz::switchOf (child[layerIds().muted], false);
            s.computeDerived();
            loaded.push_back (std::move (s));
        }
        loadedNext = uids.nextUid();
    }
    layer.strokes = std::move (loaded);
    layer.nextUid = loadedNext;
    if (layer.onChange)
        layer.onChange();
}

void readGrid (qz::GridModel& layer, const juce::ValueTree& tree)
{
    std::map<int64_t, int8_t> loaded;
    if (tree.isValid() && tree.hasType (layerIds().grid))
    {
        const auto text = tree[layerIds().cells].toString();
        if (qz::integerOf (tree[layerIds().version], 1) >= 2)
            readCellList (text, loaded);
        else
            readCellMap (tree, text, loaded);
    }
    layer.cells = std::move (loaded);
    layer.bump();
}

juce::String pointsText (const std::vector<qz::StrokePoint>& points)
{
    std::string text;
    text.reserve (points.size() * 28);
    for (const auto& p : points)
    {
        appendFixed (text, p.x, 7);
        text += ' ';
        appendFixed (text, p.y, 7);
        text += ' ';
        appendFixed (text, p.t, 1);
        text += ';';
    }
    return juce::String (text);
}

juce::ValueTree compositionToValueTree (const qz::CompositionModel& composition,
                                        const std::function<juce::String (const qz::Stroke&)>& pointsTextOf)
{
    juce::ValueTree tree (layerIds().composition);
    tree.setProperty (layerIds().nextUid, static_cast<juce::int64> (composition.nextUid), nullptr);
    for (const auto& s : composition.strokes)
    {
        juce::ValueTree stroke (layerIds().stroke);
        stroke.setProperty (layerIds().uid, static_cast<int> (static_cast<int32_t> (s.uid)), nullptr);
        stroke.setProperty (layerIds().colour, static_cast<int> (s.colour), nullptr);
        stroke.setProperty (layerIds().tool, static_cast<int> (s.tool), nullptr);
        stroke.setProperty (layerIds().width, fixedText (s.width, 4), nullptr);
        // A saved drawing holds no key: a stroke that a key is still drawing is saved as it plays
        // once the key is up, or the reopened project would keep it silent for good.
        stroke.setProperty (layerIds().muted, false, nullptr);
        stroke.setProperty (layerIds().points, pointsTextOf ? pointsTextOf (s) : pointsText (s.points), nullptr);
        tree.appendChild (stroke, nullptr);
    }
    return tree;
}

juce::ValueTree gridToValueTree (const qz::GridModel& grid)
{
    juce::ValueTree tree (layerIds().grid);
    tree.setProperty (layerIds().version, 2, nullptr);
    juce::String cells;
    for (const auto& [key, value] : grid.cells)
    {
        if (cells.isNotEmpty())
            cells << ' ';
        cells << qz::GridModel::columnOf (key) << ',' << qz::GridModel::rowOf (key) << ',' << static_cast<int> (value);
    }
    tree.setProperty (layerIds().cells, cells, nullptr);
    return tree;
}
} // namespace qz
