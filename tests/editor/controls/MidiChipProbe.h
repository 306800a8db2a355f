#pragma once

#include "editor/controls/MidiChip.h"

// The tests' one way into a drag chip's insides: the last build's file and count, whether it shows as
// built and whether a drag is under way, each by reference (const for a const chip).
struct MidiChipProbe
{
    template <typename C> static auto& path (C& c) noexcept { return c.path; }
    template <typename C> static auto& badge (C& c) noexcept { return c.badge; }
    template <typename C> static auto& built (C& c) noexcept { return c.built; }
    template <typename C> static auto& dragging (C& c) noexcept { return c.dragging; }
};
