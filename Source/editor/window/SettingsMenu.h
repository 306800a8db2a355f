#pragma once

#include "engine/model/Spirograph.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qz
{
// The settings button's menu: every setting without a control of its own. Built afresh for each
// opening from a snapshot of the settings, so its ticks show the state at that moment; the chosen
// entry's ID is turned into a plain action that the window carries out.
struct SettingsMenu
{
    enum ItemId
    {
        midiOutItem = 11,
        soundItem = 12,
        midiDrawItem = 13,
        penVolumeItem = 14,
        panicItem = 32,
        debugOverlayItem = 33,
        syncHostItem = 101,
        syncFreeItem = 102,
        firstOctavesItem = 201, // 2 octaves; 207 is 8 octaves
        lastOctavesItem = 207,
        firstGuideItem = 301, // None, Grid, Radial, Circle, Chromatic wheel, Fifths wheel
        lastGuideItem = 306,
        scanItem = 401,
        traceItem = 402,
        spirographItem = 601,
        epitrochoidItem = 602,
        rosetteItem = 603,
        starItem = 604,
        glideItem = 701,
        stepItem = 702,
        savePresetItem = 810,
        deletePresetItem = 811,
        defaultPresetItem = 812
    };

    // What the ticks show: the parameters' current values (choices as their index) and the
    // window's own settings.
    struct State
    {
        int artic = 0, sync = 0, mode = 0, octaves = 0, guide = 0;
        bool midiOut = true, sound = true, midiDraw = true, penVolume = false;
        bool debugOverlay = false;
        bool hasPresets = false; // the preset folder holds at least one preset
    };

    static juce::PopupMenu build (const State& state);

    // What a chosen entry asks for.
    struct Action
    {
        enum Kind
        {
            nothing,
            setChoice,  // `parameter` to `value`
            toggleBool, // `parameter` to the opposite of its value when the action runs
            panic,
            toggleDebugOverlay,
            addShape, // `shape`: 601..604
            savePreset,
            deletePreset,
            resetToDefault
        };
        Kind kind = nothing;
        const char* parameter = nullptr;
        int value = 0;
        int shape = 0;
    };

    static Action actionFor (int itemId) noexcept;

    // The shape an "Add shape" entry draws: the processor's shape settings for the spirograph, with
    // the circles, pen distance, turns and rolling side of the entry's figure for the others
    // (centre, rotation, phase and number of points are kept).
    static SpiroParams shapeFor (int itemId, SpiroParams base) noexcept;
};
} // namespace qz
