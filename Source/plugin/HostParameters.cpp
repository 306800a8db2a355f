#include "PluginProcessor.h"

#include <cmath>

namespace
{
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
    return (float) (std::log (0.5) / std::log ((centre - start) / (end - start)));
}

void addFloat (Layout& l, const char* id, const char* name, float start, float end, float step, float skew)
{
    l.add (std::make_unique<juce::AudioParameterFloat> (pid (id), name,
                                                        juce::NormalisableRange<float> (start, end, step, skew), 0.0f));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZintarProcessor::createLayout()
{
    Layout l;
    addChoice (l, "key", "Key", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 9);
    addChoice (l, "scale", "Scale",
               { "Major", "Natural Minor", "Dorian", "Mixolydian", "Phrygian", "Pentatonic Major", "Pentatonic Minor" },
               6);
    addChoice (l, "octaves", "Octaves", { "2", "3", "4", "5", "6", "7", "8" }, 1);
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
