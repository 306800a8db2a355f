/*
 * Keeps the grid's filled cells and, after each change, rebuilds cellSlots, the rank of each cell
 * in key order, before calling onChange. paint and erase ignore positions off the grid and call
 * bump only when a cell actually changes. setCells drops keys that lie outside the grid.
 */
#include "engine/model/GridModel.h"

#include "engine/model/Pens.h"

namespace qz
{
bool GridModel::keyInGrid (int64_t key) noexcept
{
    // Accepts only a column below 16 (bits 32..35 free of higher bits) and a row below kRows in
    // the low word. A negative column sign-extends into the high bits and fails.
    const auto k = static_cast<uint64_t> (key);
    const bool highClear = (k >> 36) == 0 && (k & 0x80000000ull) == 0;
    return highClear && (k & 0xffffffffull) < static_cast<uint64_t> (kRows);
}

void GridModel::bump()
{
    cellSlots.clear();
    int32_t slot = 0;
    for (const auto& [key, value] : cells)
    {
        if (slot >= kMaxCells)
            break;
        cellSlots.emplace_hint (cellSlots.end(), key, slot++);
    }
    if (onChange)
        onChange();
}

void GridModel::setCells (std::map<int64_t, int8_t> newCells)
{
    cells.clear();
    for (const auto& [key, value] : newCells)
        if (keyInGrid (key))
            cells.emplace_hint (cells.end(), key, value);
    bump();
}

void GridModel::paint (int column, int row, int colour, int tool)
{
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows)
        return;
    const auto value = static_cast<int8_t> (soundOfPen (tool, colour));
    const auto key = keyFor (column, row);
    auto it = cells.find (key);
    if (it == cells.end())
    {
        // A new cell beyond kMaxCells is refused, while repainting an existing cell still works.
        if (static_cast<int> (cells.size()) >= kMaxCells)
            return;
        cells.emplace (key, value);
    }
    else
    {
        if (it->second == value)
            return;
        it->second = value;
    }
    bump();
}

void GridModel::erase (int column, int row)
{
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows)
        return;
    if (cells.erase (keyFor (column, row)) > 0)
        bump();
}
} // namespace qz
