/*
 * Builds the settings popup from a snapshot of the current settings, and maps a chosen item's id
 * back to what the window should do. build ticks each item whose value matches the State it is
 * given. actionFor turns an id into an Action: a choice item carries its parameter name and an
 * index counted from its group's first id, and a shape item carries its own id. shapeFor then
 * fills the spirograph parameters for that shape.
 */
#include "editor/window/SettingsMenu.h"

namespace qz
{
juce::PopupMenu SettingsMenu::build (const State& s)
{
    juce::PopupMenu articulation;
    articulation.addItem (glideItem, "Glide:  a line is one note that slides", true, s.artic == 0);
    articulation.addItem (stepItem, "Step:  retrigger each scale note", true, s.artic == 1);

    juce::PopupMenu sync;
    sync.addItem (syncHostItem, "Host transport", true, s.sync == 0);
    sync.addItem (syncFreeItem, "Free running", true, s.sync == 1);

    juce::PopupMenu playhead;
    // Scan is ticked for every mode other than 1, so an unexpected mode value still shows one item
    // ticked.
    playhead.addItem (scanItem, "Scan:  left to right", true, s.mode != 1);
    playhead.addItem (traceItem, "Trace:  follow the longest path", true, s.mode == 1);

    juce::PopupMenu octaves;
    // Ids run 199 + n, so 201..207 for 2..8 octaves. The stored value is n - 2: "4 octaves" has id
    // 203 and is ticked when s.octaves is 2.
    for (int n = 2; n <= 8; ++n)
        octaves.addItem (199 + n, juce::String (n) + " octaves", true, s.octaves == n - 2);

    juce::PopupMenu guide;
    static const char* const guideNames[] = { "None", "Grid", "Radial", "Circle", "Chromatic wheel", "Fifths wheel" };
    for (int i = 0; i < 6; ++i)
        guide.addItem (firstGuideItem + i, guideNames[i], true, s.guide == i);

    juce::PopupMenu shapes;
    shapes.addItem (spirographItem, "Spirograph");
    shapes.addItem (epitrochoidItem, "Epitrochoid");
    shapes.addItem (rosetteItem, "3-arm rosette");
    shapes.addItem (starItem, "5-point star");

    juce::PopupMenu presets;
    // Saving and deleting are offered only when presets exist; the blank default is always
    // offered.
    if (s.hasPresets)
    {
        presets.addItem (savePresetItem, "Save as new...");
        presets.addItem (deletePresetItem, "Delete a preset...");
    }
    presets.addItem (defaultPresetItem, "Default:  a blank board");

    juce::PopupMenu menu;
    menu.addSectionHeader ("PLAYBACK");
    menu.addSubMenu ("Articulation", articulation);
    menu.addSubMenu ("Sync", sync);
    menu.addSubMenu ("Playhead", playhead);
    menu.addSubMenu ("Octave span", octaves);
    menu.addSubMenu ("Guide overlay", guide);
    menu.addSeparator();
    menu.addSectionHeader ("PLAYING");
    menu.addItem (midiOutItem, "MIDI out", true, s.midiOut);
    menu.addItem (soundItem, "Internal sound", true, s.sound);
    menu.addItem (midiDrawItem, "MIDI keyboard draws", true, s.midiDraw);
    menu.addItem (penVolumeItem, "Pen volume:  thickness sets loudness", true, s.penVolume);
    menu.addSeparator();
    menu.addSectionHeader ("CANVAS");
    menu.addSubMenu ("Add shape", shapes);
    menu.addSubMenu ("Presets", presets);
    menu.addSeparator();
    // Panic is never ticked. The bracketed keys are the ones commandForKey maps to panic and to
    // the debug overlay.
    menu.addItem (panicItem, "Panic:  all notes off   [P]", true, false);
    menu.addItem (debugOverlayItem, "Debug overlay   [`]", true, s.debugOverlay);
    return menu;
}

SettingsMenu::Action SettingsMenu::actionFor (int id) noexcept
{
    using A = Action;
    if (id == glideItem || id == stepItem)
        return { A::setChoice, "artic", id - glideItem };
    if (id == syncHostItem || id == syncFreeItem)
        return { A::setChoice, "sync", id - syncHostItem };
    // Ranges are tested before the switch, so the octave and guide ids need no case of their own.
    if (id >= firstOctavesItem && id <= lastOctavesItem)
        return { A::setChoice, "octaves", id - firstOctavesItem };
    if (id >= firstGuideItem && id <= lastGuideItem)
        return { A::setChoice, "guide", id - firstGuideItem };
    if (id == scanItem || id == traceItem)
        return { A::setChoice, "mode", id - scanItem };

    switch (id)
    {
        case midiOutItem: return { A::toggleBool, "midiOut" };
        case soundItem: return { A::toggleBool, "sound" };
        case midiDrawItem: return { A::toggleBool, "midiDraw" };
        case penVolumeItem: return { A::toggleBool, "penVolume" };
        case panicItem: return { A::panic };
        case debugOverlayItem: return { A::toggleDebugOverlay };
        case spirographItem:
        case epitrochoidItem:
        case rosetteItem:
        // All four shapes give the same kind of action, told apart only by the id in the last
        // field, which is what shapeFor reads.
        case starItem: return { A::addShape, nullptr, 0, id };
        case savePresetItem: return { A::savePreset };
        case deletePresetItem: return { A::deletePreset };
        case defaultPresetItem: return { A::resetToDefault };
        // Any other id gives a default Action. That includes 0, which a dismissed PopupMenu
        // returns.
        default: return {};
    }
}

SpiroParams SettingsMenu::shapeFor (int id, SpiroParams p) noexcept
{
    // Only these five fields are replaced; every other field of p keeps the value passed in.
    auto set = [&p] (float fixed, float rolling, float distance, int turns, bool epi) {
        p.fixedRadius = fixed;
        p.rollingRadius = rolling;
        p.penDistance = distance;
        p.turns = turns;
        p.epitrochoid = epi;
    };
    switch (id)
    {
        case epitrochoidItem: set (0.22f, 0.07f, 0.09f, 7, true); break;
        case rosetteItem: set (0.30f, 0.10f, 0.20f, 3, false); break;
        case starItem: set (0.30f, 0.18f, 0.28f, 5, false); break;
        // The spirograph item, and any other id, returns p unchanged, so the spirograph takes
        // whatever parameters the caller passed.
        default: break;
    }
    return p;
}
} // namespace qz
