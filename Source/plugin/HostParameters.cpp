/*
 * Declares the instrument's host parameters and turns their values into settings for the scan
 * engine, synthesizer and effects chain. createLayout builds the parameter tree once. The
 * constructor then caches a pointer to each raw value in RawParam order, and the helpers read
 * through those pointers with one relaxed load each. writeEngineSettings turns the current values
 * into scan-engine settings, and the setters let the window change choice and bool parameters by
 * ID inside a host-visible gesture.
 */
#include "plugin/HostParameters.h"

#include "common/Clamp.h"
#include "engine/scan/ScanEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// Must follow the RawParam enum's order, because raw() indexes rawParams by enum value; theme and
// guide are in the layout but not here.
constexpr const char* kRawParamIds[qz::HostParameters::kNumRawParams] = {
    "key",  "scale", "octaves", "loop",   "quant",  "sync",   "midiOut", "sound",     "mode",    "play",
    "tone", "decay", "space",   "output", "chorus", "canvas", "artic",   "penVolume", "midiDraw"
};

// Indexed by the quantize choice: Off gives 0.0, 1/4 gives 1.0, and 1/32 gives 0.125.
constexpr double kQuantGrid[] = { 0.0, 1.0, 0.5, 0.25, 0.125 };

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Every ID carries version hint 1; hosts and saved states find parameters by these IDs, so neither
// the IDs nor their order may ever change.
juce::ParameterID pid (const char* id) { return { id, 1 }; }

void addChoice (Layout& l, const char* id, const char* name, const juce::StringArray& choices, int def)
{
    l.add (std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, def));
}

void addBool (Layout& l, const char* id, const char* name, bool def)
{
    l.add (std::make_unique<juce::AudioParameterBool> (pid (id), name, def));
}

// A skew that puts `centre` at the middle of the control.
float skewFor (float start, float end, float centre)
{
    // Example: Space's centre of 0.35 on 0..1 gives log 0.5 / log 0.35 ≈ 0.66, and Output's 0 dB
    // on -24..6 sits at 24 / 30 = 0.8, giving about 3.11.
    return (float) (std::log (0.5) / std::log ((centre - start) / (end - start)));
}

void addFloat (Layout& l, const char* id, const char* name, float start, float end, float step, float skew)
{
    // Every float parameter defaults to 0.0, which for Output is 0 dB inside -24..6.
    l.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name,
                                                        juce::NormalisableRange<float> (start, end, step, skew), 0.0f));
}
} // namespace

namespace qz
{
juce::AudioProcessorValueTreeState::ParameterLayout HostParameters::createLayout()
{
    Layout l;
    // Defaults are choice indices: 9 is A, scale 6 is Pentatonic Minor, and octaves index 1 is 3,
    // matching the +2 that writeEngineSettings adds.
    addChoice (l, "key", "Key", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 9);
    addChoice (l, "scale", "Scale",
               { "Major", "Natural Minor", "Dorian", "Mixolydian", "Phrygian", "Pentatonic Major", "Pentatonic Minor" },
               6);
    addChoice (l, "octaves", "Octaves", { "2", "3", "4", "5", "6", "7", "8" }, 1);
    // The default index 1 (2 bars) gives loopPpqFor 8 quarter notes.
    addChoice (l, "loop", "Loop", { "1 Bar", "2 Bars", "4 Bars", "8 Bars" }, 1);
    addChoice (l, "quant", "Quantize", { "Off", "1/4", "1/8", "1/16", "1/32" }, 0);
    addChoice (l, "sync", "Sync", { "Host", "Free" }, 0);
    addBool (l, "midiOut", "MIDI Out", true);
    addBool (l, "sound", "Internal Sound", true);
    addChoice (l, "theme", "Theme", { "Whiteboard", "Chalkboard", "Lined Paper", "Graph Paper" }, 0);
    addChoice (l, "guide", "Guide", { "None", "Grid", "Radial", "Circle", "Chromatic Wheel", "Fifths Wheel" }, 0);
    addChoice (l, "mode", "Playback", { "Scan", "Trace" }, 0);
    addBool (l, "play", "Play (Free mode)", true);
    addFloat (l, "tone", "Tone", 0.0f, 1.0f, 0.001f, 1.0f);
    addFloat (l, "decay", "Delay", 0.0f, 1.0f, 0.001f, 1.0f);
    addFloat (l, "space", "Space", 0.0f, 1.0f, 0.001f, skewFor (0.0f, 1.0f, 0.35f));
    addFloat (l, "output", "Output", -24.0f, 6.0f, 0.1f, skewFor (-24.0f, 6.0f, 0.0f));
    addFloat (l, "chorus", "Chorus", 0.0f, 1.0f, 0.001f, 1.0f);
    addChoice (l, "canvas", "Edit Layer", { "Draw", "Grid" }, 0);
    addChoice (l, "artic", "Articulation", { "Glide", "Step" }, 0);
    addBool (l, "penVolume", "Pen Volume", false);
    addBool (l, "midiDraw", "MIDI Draws", true);
    return l;
}

HostParameters::HostParameters (juce::AudioProcessor& processor)
    : parameters (processor, nullptr, "STATE", createLayout())
{
    // The pointers are taken once here, so the audio thread never looks parameters up by string.
    for (int i = 0; i < kNumRawParams; ++i)
        rawParams[(size_t) i] = parameters.getRawParameterValue (kRawParamIds[i]);
}

void HostParameters::writeEngineSettings (ScanEngine& e) const
{
    const PitchMap map { choiceIndex (pKey), choiceIndex (pScale), choiceIndex (pOctaves) + 2 };
    const double loop = loopPpq();
    const bool trace = choiceIndex (pMode) == 1;
    const bool glide = choiceIndex (pArtic) == 0;

    // A key, scale or octave change flags a change and rebuilds the shifts; otherwise loop, mode
    // or articulation changes only flag it.
    const bool mapChanged = map.key != e.settings.pitchMap.key || map.scale != e.settings.pitchMap.scale
                            || map.octaves != e.settings.pitchMap.octaves;
    bool rebuild = mapChanged;
    if (mapChanged)
    {
        e.configChanged = true;
    }
    else
    {
        if (loop != e.settings.loopPpq || trace != e.settings.trace || glide != e.settings.glide
            || ! e.settings.fitToInstrument)
            e.configChanged = true;
        // A call that finds fitToInstrument false always flags a change and rebuilds; the
        // assignment below then sets it true.
        rebuild = ! e.shiftsBuilt() || ! e.settings.fitToInstrument;
    }

    e.settings.pitchMap = map;
    e.settings.loopPpq = loop;
    e.settings.quantGrid = kQuantGrid[clampi (choiceIndex (pQuant), 0, 4)];
    e.settings.strokeGap = 0.125;
    e.settings.minNoteLen = 0.125;
    e.settings.stepLen = 0.25;
    e.settings.baseVelocity = 96;
    e.settings.trace = trace;
    e.settings.glide = glide;
    e.settings.limitVoicing = true;
    e.settings.maxPerChannel = 4;
    e.settings.maxPerColumn = 6;
    e.settings.maxEngineNotes = 12;
    e.settings.noteGap = 0.25;
    // Example: 1 bar (4 quarter notes) gives 0.125, and 2 bars or more give 0.25.
    e.settings.gridNoteGap = std::min (loop / 32.0, 0.25);
    e.settings.fitToInstrument = true;
    e.settings.penVolume = isOn (pPenVolume);
    e.settings.dynamics = true;
    e.settings.humanize = true;
    if (rebuild)
        e.rebuildShifts();
}

bool HostParameters::boolParam (const char* id) const
{
    auto* v = parameters.getRawParameterValue (id);
    // An unknown ID reads as off.
    return v != nullptr && v->load() > 0.5f;
}

// Both setters open a change gesture even when the value stays, so hosts see every click.
void HostParameters::setChoice (const char* id, int index)
{
    // The cast gives null for an unknown ID or a parameter of another type, and then nothing
    // changes.
    auto* p = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    if (index != p->getIndex())
        p->setValueNotifyingHost (p->convertTo0to1 (static_cast<float> (index)));
    p->endChangeGesture();
}

void HostParameters::setBool (const char* id, bool value)
{
    auto* p = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (id));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    if (value != p->get())
        p->setValueNotifyingHost (value ? 1.0f : 0.0f);
    p->endChangeGesture();
}
} // namespace qz
