/*
 * Exposes an OutputChain's fields unchanged, scalars by value and buffers and smoothed levels by
 * const reference, so a test can compare two chains bit for bit or watch one between process
 * calls. The probe keeps no state of its own; each accessor reads the chain at the moment it is
 * called.
 */
#pragma once

// The tests' one way into the effects chain's private state: read-only views of its coefficients,
// states, lines and levels, and its reverb's probe.

#include "engine/effects/OutputChain.h"
#include "ReverbProbe.h"

namespace qz
{
struct OutputChainProbe
{
    // Held by reference, so the probe sees every later change to the chain and must not outlive
    // it.
    const OutputChain& chain;

    double sampleRate() const noexcept { return chain.sampleRate; }
    double chorusSampleRate() const noexcept { return chain.chorusSampleRate; }

    float dcCoef() const noexcept { return chain.dcCoef; }
    float sendCoef() const noexcept { return chain.sendCoef; }
    float compAttack() const noexcept { return chain.compAttack; }
    float compRelease() const noexcept { return chain.compRelease; }
    float limiterRelease() const noexcept { return chain.limiterRelease; }

    float dcOutL() const noexcept { return chain.dcOutL; }
    float dcOutR() const noexcept { return chain.dcOutR; }
    float dcInL() const noexcept { return chain.dcInL; }
    float dcInR() const noexcept { return chain.dcInR; }
    float sendOut() const noexcept { return chain.sendOut; }
    float sendIn() const noexcept { return chain.sendIn; }
    float compEnv() const noexcept { return chain.compEnv; }
    float limiterGain() const noexcept { return chain.limiterGain; }

    // The vector references stay valid, but a prepare that resizes a vector can move its data, so
    // pointers taken from data() beforehand may no longer match.
    const std::vector<float>& reverbIn() const noexcept { return chain.reverbIn; }
    const std::vector<float>& delayL() const noexcept { return chain.delayL; }
    const std::vector<float>& delayR() const noexcept { return chain.delayR; }
    int32_t delayWrite() const noexcept { return chain.delayWrite; }
    double delaySamples() const noexcept { return chain.delaySamples; }
    float delayLowpassL() const noexcept { return chain.delayLowpassL; }
    float delayLowpassR() const noexcept { return chain.delayLowpassR; }
    const std::vector<float>& chorusL() const noexcept { return chain.chorusL; }
    const std::vector<float>& chorusR() const noexcept { return chain.chorusR; }
    int32_t chorusWrite() const noexcept { return chain.chorusWrite; }
    float chorusPhase() const noexcept { return chain.chorusPhase; }
    // Builds a new ReverbProbe over the chain's own reverb on each call; it too is valid only
    // while the chain lives.
    ReverbProbe reverb() const noexcept { return { chain.reverb }; }

    const SmoothedLevel& spaceLevel() const noexcept { return chain.spaceLevel; }
    const SmoothedLevel& outputGain() const noexcept { return chain.outputGain; }
    const SmoothedLevel& delayLevel() const noexcept { return chain.delayLevel; }
    const SmoothedLevel& chorusLevel() const noexcept { return chain.chorusLevel; }
};

// Lets a test write probe(chain).field() in one expression.
inline OutputChainProbe probe (const OutputChain& chain) { return { chain }; }
} // namespace qz
