/*
 * Tests SettingsMenu through its three static functions. build turns a State into a
 * juce::PopupMenu, actionFor maps a picked item ID to an Action, and shapeFor derives SpiroParams
 * for a shape ID from a base. Two local helpers flatten a built menu into plain values: one gives
 * an ID-to-text-and-tick map across submenus, the other gives the top-level captions. The same
 * item IDs are asserted on both sides, the built menu and actionFor, so the menu's numbering is
 * the contract between them.
 */
#include "editor/window/SettingsMenu.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using qz::SettingsMenu;

// One menu item reduced to what the tests compare: its caption and whether it shows a tick.
struct Entry
{
    juce::String text;
    bool ticked;
};

// Every item with an ID, submenus included.
std::map<int, Entry> itemsOf (const juce::PopupMenu& menu)
{
    // Keyed by item ID, so the tests look items up directly, and an ID that appears twice keeps
    // only its last item.
    std::map<int, Entry> items;
    // The second argument, true, makes the iterator descend into submenus, so nested choices such
    // as the octave or guide lists are collected too.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // Items with ID 0, such as separators, carry nothing to look up and are skipped.
        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isTicked };
    }
    return items;
}

// Captions of the top level only, in menu order, so the test can check both the order and the
// exact texts.
std::vector<juce::String> topLevel (const juce::PopupMenu& menu)
{
    std::vector<juce::String> texts;
    // With false the iterator stays on the top level, so a submenu appears once, by its own
    // caption.
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        // Separators have no text, so they are written as "--" to keep their place visible in the
        // expected list.
        texts.push_back (item.isSeparator ? juce::String ("--") : item.text);
    }
    return texts;
}

TEST (SettingsMenu, EntriesInOrderWithExactTexts)
{
    // A default-constructed State, so the layout is checked without presets or ticks influencing
    // it.
    const auto menu = SettingsMenu::build ({});
    const std::vector<juce::String> expected { "PLAYBACK",
                                               "Articulation",
                                               "Sync",
                                               "Playhead",
                                               "Octave span",
                                               "Guide overlay",
                                               "--",
                                               "PLAYING",
                                               "MIDI out",
                                               "Internal sound",
                                               "MIDI keyboard draws",
                                               "Pen volume:  thickness sets loudness",
                                               "--",
                                               "CANVAS",
                                               "Add shape",
                                               "Presets",
                                               "--",
                                               "Panic:  all notes off   [P]",
                                               "Debug overlay   [`]" };
    EXPECT_EQ (topLevel (menu), expected);

    const auto items = itemsOf (menu);
    EXPECT_EQ (items.at (701).text, "Glide:  a line is one note that slides");
    EXPECT_EQ (items.at (702).text, "Step:  retrigger each scale note");
    EXPECT_EQ (items.at (101).text, "Host transport");
    EXPECT_EQ (items.at (102).text, "Free running");
    EXPECT_EQ (items.at (401).text, "Scan:  left to right");
    EXPECT_EQ (items.at (402).text, "Trace:  follow the longest path");
    // Octave items run from 201 to 207: n = 2 gives 199 + 2 = 201, and n = 8 gives 207.
    for (int n = 2; n <= 8; ++n)
        EXPECT_EQ (items.at (199 + n).text, juce::String (n) + " octaves");
    const char* guides[] = { "None", "Grid", "Radial", "Circle", "Chromatic wheel", "Fifths wheel" };
    // Guide items are numbered 301 to 306 in the order of this list.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (items.at (301 + i).text, guides[i]);
    const char* shapes[] = { "Spirograph", "Epitrochoid", "3-arm rosette", "5-point star" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (items.at (601 + i).text, shapes[i]);
}

TEST (SettingsMenu, PresetEntriesNeedPresetFiles)
{
    // With hasPresets left false, save (810) and delete (811) are absent, while reset (812) is
    // always built.
    auto without = itemsOf (SettingsMenu::build ({}));
    EXPECT_EQ (without.count (810), 0u);
    EXPECT_EQ (without.count (811), 0u);
    EXPECT_EQ (without.at (812).text, "Default:  a blank board");

    // Only hasPresets differs from the default State, so the two extra entries depend on that flag
    // alone.
    SettingsMenu::State s;
    s.hasPresets = true;
    auto with = itemsOf (SettingsMenu::build (s));
    EXPECT_EQ (with.at (810).text, "Save as new...");
    EXPECT_EQ (with.at (811).text, "Delete a preset...");
    EXPECT_EQ (with.count (812), 1u);
}

TEST (SettingsMenu, TicksFollowTheState)
{
    SettingsMenu::State s;
    // Each field is set so that its group ticks an entry other than the one the default ticks,
    // which proves the tick follows the State.
    s.artic = 1;
    s.sync = 1;
    s.mode = 2; // anything but Trace ticks Scan
    s.octaves = 4;
    s.guide = 5;
    s.midiOut = false;
    s.sound = true;
    s.midiDraw = false;
    s.penVolume = true;
    s.debugOverlay = true;

    const auto items = itemsOf (SettingsMenu::build (s));
    std::vector<int> ticked;
    for (auto& [id, e] : items)
        if (e.ticked)
            ticked.push_back (id);
    // std::map iterates in ascending ID order, so the collected IDs come out sorted. sound gives
    // 12, penVolume 14, debugOverlay 33, sync 1 gives 102, octaves 4 gives 201 + 4 = 205, guide 5
    // gives 306, mode 2 gives Scan 401, and artic 1 gives 702. midiOut and midiDraw are false, so
    // 11 and 13 stay unticked.
    EXPECT_EQ (ticked, (std::vector<int> { 12, 14, 33, 102, 205, 306, 401, 702 }));

    // Back to defaults with only mode = 1, the one value that ticks Trace (402) instead of Scan.
    s = {};
    s.mode = 1;
    const auto trace = itemsOf (SettingsMenu::build (s));
    EXPECT_FALSE (trace.at (401).ticked);
    EXPECT_TRUE (trace.at (402).ticked);
    // Panic (32) is an action, not a setting, so it never carries a tick.
    EXPECT_FALSE (trace.at (32).ticked);
}

TEST (SettingsMenu, ResultMapping)
{
    using A = SettingsMenu::Action;
    struct Row
    {
        int id;
        A::Kind kind;
        const char* parameter;
        int value;
    };
    // For setChoice the value is the item's offset in its group, for example 207 − 201 = 6. The
    // IDs just outside each group (200, 208, 307, 605), 0, a negative ID and a large ID must all
    // map to nothing.
    const Row rows[] = {
        { 0, A::nothing, nullptr, 0 },
        { 701, A::setChoice, "artic", 0 },
        { 702, A::setChoice, "artic", 1 },
        { 101, A::setChoice, "sync", 0 },
        { 102, A::setChoice, "sync", 1 },
        { 201, A::setChoice, "octaves", 0 },
        { 207, A::setChoice, "octaves", 6 },
        { 301, A::setChoice, "guide", 0 },
        { 306, A::setChoice, "guide", 5 },
        { 401, A::setChoice, "mode", 0 },
        { 402, A::setChoice, "mode", 1 },
        { 11, A::toggleBool, "midiOut", 0 },
        { 12, A::toggleBool, "sound", 0 },
        { 13, A::toggleBool, "midiDraw", 0 },
        { 14, A::toggleBool, "penVolume", 0 },
        { 32, A::panic, nullptr, 0 },
        { 33, A::toggleDebugOverlay, nullptr, 0 },
        { 810, A::savePreset, nullptr, 0 },
        { 811, A::deletePreset, nullptr, 0 },
        { 812, A::resetToDefault, nullptr, 0 },
        { 200, A::nothing, nullptr, 0 },
        { 208, A::nothing, nullptr, 0 },
        { 307, A::nothing, nullptr, 0 },
        { 605, A::nothing, nullptr, 0 },
        { -1, A::nothing, nullptr, 0 },
        { 9001, A::nothing, nullptr, 0 },
    };
    for (const auto& r : rows)
    {
        const auto a = SettingsMenu::actionFor (r.id);
        EXPECT_EQ (a.kind, r.kind) << r.id;
        // EXPECT_STREQ accepts two null pointers as equal, so every action without a parameter
        // must return nullptr, not an empty string.
        EXPECT_STREQ (a.parameter, r.parameter) << r.id;
        EXPECT_EQ (a.value, r.value) << r.id;
    }
    // A shape action carries the picked ID itself as its shape, which is the value shapeFor
    // expects.
    for (int id = 601; id <= 604; ++id)
    {
        EXPECT_EQ (SettingsMenu::actionFor (id).kind, A::addShape);
        EXPECT_EQ (SettingsMenu::actionFor (id).shape, id);
    }
}

TEST (SettingsMenu, ShapesReplaceOnlyTheFigure)
{
    // The placement fields and point count are set away from their defaults, so any shape that
    // overwrote them would be caught.
    qz::SpiroParams base;
    base.centreX = 0.3f;
    base.centreY = 0.6f;
    base.rotation = 0.5f;
    base.phase = 0.25f;
    base.points = 300;
    base.turns = 11;

    // The Spirograph entry leaves the figure fields exactly as in the base.
    const auto spiro = SettingsMenu::shapeFor (601, base);
    EXPECT_EQ (spiro.fixedRadius, base.fixedRadius);
    EXPECT_EQ (spiro.rollingRadius, base.rollingRadius);
    EXPECT_EQ (spiro.penDistance, base.penDistance);
    EXPECT_EQ (spiro.turns, base.turns);
    EXPECT_EQ (spiro.epitrochoid, base.epitrochoid);
    EXPECT_EQ (spiro.points, base.points);

    struct Row
    {
        int id;
        float fixed, rolling, distance;
        int turns;
        bool epi;
    };
    // Each row lists the figure fields that shape sets, and the checks below confirm that
    // placement and point count still come from base.
    for (auto r : { Row { 602, 0.22f, 0.07f, 0.09f, 7, true }, Row { 603, 0.30f, 0.10f, 0.20f, 3, false },
                    Row { 604, 0.30f, 0.18f, 0.28f, 5, false } })
    {
        const auto p = SettingsMenu::shapeFor (r.id, base);
        // Floats are compared exactly, so shapeFor must assign these literal values, not compute
        // them.
        EXPECT_EQ (p.fixedRadius, r.fixed) << r.id;
        EXPECT_EQ (p.rollingRadius, r.rolling) << r.id;
        EXPECT_EQ (p.penDistance, r.distance) << r.id;
        EXPECT_EQ (p.turns, r.turns) << r.id;
        EXPECT_EQ (p.epitrochoid, r.epi) << r.id;
        EXPECT_EQ (p.centreX, base.centreX);
        EXPECT_EQ (p.centreY, base.centreY);
        EXPECT_EQ (p.rotation, base.rotation);
        EXPECT_EQ (p.phase, base.phase);
        EXPECT_EQ (p.points, base.points);
    }
}
} // namespace
