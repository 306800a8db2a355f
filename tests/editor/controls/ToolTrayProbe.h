#pragma once

#include "editor/controls/ToolTray.h"

// The tests' and benchmarks' one way into the pen tray's insides: the geometry `resized` sets, the
// lifts' spring, the hover, the sideways scroll not yet spent and the pen pictures, each by reference
// (const for a const tray).
struct ToolTrayProbe
{
    template <typename T> static auto& slotW (T& t) noexcept { return t.slotW; }
    template <typename T> static auto& itemW (T& t) noexcept { return t.itemW; }
    template <typename T> static auto& shelfY (T& t) noexcept { return t.shelfY; }
    template <typename T> static auto& trayX (T& t) noexcept { return t.trayX; }
    template <typename T> static auto& trayW (T& t) noexcept { return t.trayW; }
    template <typename T> static auto& lift (T& t) noexcept { return t.lift; }
    template <typename T> static auto& liftVelocity (T& t) noexcept { return t.liftVelocity; }
    template <typename T> static auto& liftTarget (T& t) noexcept { return t.liftTarget; }
    template <typename T> static auto& hoverSlot (T& t) noexcept { return t.hoverSlot; }
    template <typename T> static auto& hoverArrow (T& t) noexcept { return t.hoverArrow; }
    template <typename T> static auto& wheelAccum (T& t) noexcept { return t.wheelAccum; }
    template <typename T> static auto& penImages (T& t) noexcept { return t.penImages; }
};
