#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/effects/OutputChain.h"
#include "engine/synth/SynthControls.h"

#include <array>
#include <atomic>

struct ZintarProcessorProbe;

namespace qz
{
class ScanEngine;

// The instrument's host parameters: their tree, by whose IDs hosts and saved states know them, and
// their raw values as the audio thread, MIDI drawing, the renders and the window read them (one
// atomic load each), with what the scan engine, the synthesizer and the effects chain take from them.
// The processor is built on them; the block driver reads them through a reference.
class HostParameters
{
public:
    static constexpr int kNumRawParams = 19;
    enum RawParam
    {
        pKey,
        pScale,
        pOctaves,
        pLoop,
        pQuant,
        pSync,
        pMidiOut,
        pSound,
        pMode,
        pPlay,
        pTone,
        pDecay,
        pSpace,
        pOutput,
        pChorus,
        pCanvas,
        pArtic,
        pPenVolume,
        pMidiDraw
    };

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Adds the parameters to the processor. Message thread.
    explicit HostParameters (juce::AudioProcessor& processor);

    juce::AudioProcessorValueTreeState parameters;

    // Parameter value helpers for the audio thread and the window (one atomic load each).
    float raw (RawParam p) const noexcept { return rawParams[(size_t) p]->load (std::memory_order_relaxed); }
    int choiceIndex (RawParam p) const noexcept { return (int) raw (p); }
    bool isOn (RawParam p) const noexcept { return raw (p) > 0.5f; }

    // Loop length in quarter notes for a "loop" choice index.
    static double loopPpqFor (int loopIndex) noexcept
    {
        static constexpr double bars[] = { 1.0, 2.0, 4.0, 8.0 };
        return bars[juce::jlimit (0, 3, loopIndex)] * 4.0;
    }
    double loopPpq() const noexcept { return loopPpqFor (choiceIndex (pLoop)); }

    // Writes the scan engine's per-block settings from the parameters (the block driver and the renders).
    void writeEngineSettings (ScanEngine& target) const;

    // The synthesizer's and the effects chain's controls from the parameters (the block driver and the renders).
    SynthControls synthControls() const noexcept
    {
        SynthControls c;
        c.tone = raw (pTone);
        c.decay = raw (pDecay);
        c.glide = choiceIndex (pArtic) == 0;
        c.glideMs = 90.0f;
        return c;
    }
    ChainControls chainControls (double bpm) const noexcept
    {
        ChainControls c;
        c.space = raw (pSpace);
        c.output = raw (pOutput);
        c.decay = raw (pDecay);
        c.chorus = raw (pChorus);
        c.bpm = bpm;
        return c;
    }

    // The window's reads and writes by parameter ID. Message thread.
    bool boolParam (const char* id) const;
    void setChoice (const char* id, int index);
    void setBool (const char* id, bool value);

private:
    friend struct ::ZintarProcessorProbe;
    std::array<std::atomic<float>*, kNumRawParams> rawParams {};
};
} // namespace qz
