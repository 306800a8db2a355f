#pragma once

#include "plugin/PluginProcessor.h"

// The tests' one way into the processor's insides: its block driver, the engines, the hand-overs and
// MIDI drawing, each by reference (const for a const processor). The driver's own bookkeeping is
// reached through qz::AudioBlockDriverProbe.
struct ZintarProcessorProbe
{
    template <typename P> static auto& driver (P& p) noexcept { return p.driver; }
    template <typename P> static auto& engine (P& p) noexcept { return p.engine; }
    template <typename P> static auto& synth (P& p) noexcept { return p.synth; }
    template <typename P> static auto& hardResetRequest (P& p) noexcept { return p.hardResetRequest; }
    template <typename P> static auto& releaseRequest (P& p) noexcept { return p.releaseRequest; }
    template <typename P> static auto& lastTheme (P& p) noexcept { return p.lastTheme; }
    template <typename P> static auto& heldNotes (P& p) noexcept { return p.midiDraw.heldNotes; }
    template <typename P> static auto& midiDrawFifo (P& p) noexcept { return p.midiDraw.fifo; }
    template <typename P> static auto& midiDrawEvents (P& p) noexcept { return p.midiDraw.events; }
    template <typename P> static auto& midiPens (P& p) noexcept { return p.midiPens; }
    template <typename P> static auto& lastDrainTimeMs (P& p) noexcept { return p.lastDrainTimeMs; }
    template <typename P> static auto& idleDrawPhase (P& p) noexcept { return p.idleDrawPhase; }
    template <typename P> static auto& rawParams (P& p) noexcept { return p.rawParams; }
    // The housekeeping timer: one tick now, and the interval it ticks at.
    static void housekeepingTick (ZintarProcessor& p) { p.timerCallback(); }
    static int housekeepingInterval (const ZintarProcessor& p) { return p.getTimerInterval(); }
};
