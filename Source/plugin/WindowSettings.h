#pragma once

#include "engine/model/Pens.h"
#include "engine/model/Spirograph.h"

#include <atomic>
#include <cstdint>

// The window's edit tools, saved with the state as these numbers.
enum class EditTool : int32_t
{
    pen = 0,
    eraser = 1,
    select = 2
};

// What the window draws with and shows, saved with the instrument. The pen colour and kind are
// atomic because live MIDI plays with them on the audio thread.
struct WindowSettings
{
    std::atomic<int> penColour { 0 };
    EditTool editTool = EditTool::pen;
    float penWidth = qz::kDefaultPenWidth;
    bool debugOverlay = false;
    std::atomic<int> toolset { 0 };
    qz::SpiroParams spiro;
};
