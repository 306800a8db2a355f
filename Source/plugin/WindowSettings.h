#pragma once

#include <cstdint>

// The window's edit tools, saved with the state as these numbers.
enum class EditTool : int32_t
{
    pen = 0,
    eraser = 1,
    select = 2
};
