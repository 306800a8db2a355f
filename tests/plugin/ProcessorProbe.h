#pragma once

#include "plugin/PluginProcessor.h"

// The tests' one way into the processor's insides: the audio thread's bookkeeping, the engines and
// the hand-overs, each by reference (const for a const processor).
struct ZintarProcessorProbe
{
    template <typename P> static auto& engine (P& p) noexcept { return p.engine; }
    template <typename P> static auto& synth (P& p) noexcept { return p.synth; }
    template <typename P> static auto& freePpq (P& p) noexcept { return p.driver.freePpq; }
    template <typename P> static auto& lastMidiOut (P& p) noexcept { return p.driver.lastMidiOut; }
    template <typename P> static auto& lastSound (P& p) noexcept { return p.driver.lastSound; }
    template <typename P> static auto& lastPlaying (P& p) noexcept { return p.driver.lastPlaying; }
    template <typename P> static auto& stoppedSeconds (P& p) noexcept { return p.driver.stoppedSeconds; }
    template <typename P> static auto& monoScratch (P& p) noexcept { return p.driver.monoScratch; }
    template <typename P> static auto& hardResetRequest (P& p) noexcept { return p.hardResetRequest; }
    template <typename P> static auto& releaseRequest (P& p) noexcept { return p.releaseRequest; }
    template <typename P> static auto& lastTheme (P& p) noexcept { return p.lastTheme; }
    template <typename P> static auto& heldNotes (P& p) noexcept { return p.heldNotes; }
    template <typename P> static auto& liveNotes (P& p) noexcept { return p.driver.liveNotes; }
    template <typename P> static auto& overflowReleases (P& p) noexcept { return p.driver.overflowReleases; }
    template <typename P> static auto& midiDrawFifo (P& p) noexcept { return p.midiDrawFifo; }
    template <typename P> static auto& midiDrawEvents (P& p) noexcept { return p.midiDrawEvents; }
    template <typename P> static auto& midiPens (P& p) noexcept { return p.midiPens; }
    template <typename P> static auto& lastDrainTimeMs (P& p) noexcept { return p.lastDrainTimeMs; }
    template <typename P> static auto& idleDrawPhase (P& p) noexcept { return p.idleDrawPhase; }
    template <typename P> static auto& rawParams (P& p) noexcept { return p.rawParams; }
};
