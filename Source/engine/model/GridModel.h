#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace qz
{
// The grid layer: a sparse set of filled cells on a 16 x 12 grid. A cell's key is
// column << 32 | row, so key order runs column by column, top to bottom; its value is the sound
// index soundOfPen (pen kind, colour). Message thread only.
class GridModel
{
public:
    static constexpr int kColumns = 16;
    static constexpr int kRows = 12;
    static constexpr int kMaxCells = 192;

    std::function<void()> onChange;
    std::map<int64_t, int8_t> cells;
    std::map<int64_t, int32_t> cellSlots; // rank of each of the first 192 cells in key order

    static constexpr int64_t keyFor (int column, int row) noexcept
    {
        return (static_cast<int64_t> (column) << 32) | static_cast<int64_t> (static_cast<uint32_t> (row));
    }
    static constexpr int columnOf (int64_t key) noexcept { return static_cast<int> (key >> 32); }
    static constexpr int rowOf (int64_t key) noexcept { return static_cast<int> (key & 0xffffffff); }
    static bool keyInGrid (int64_t key) noexcept;

    void bump();
    void setCells (std::map<int64_t, int8_t> newCells);
    void paint (int column, int row, int colour, int tool);
    void erase (int column, int row);
};
} // namespace qz
