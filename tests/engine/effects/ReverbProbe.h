#pragma once

// The tests' one way into the reverb's private state: read-only views of its buffers, positions,
// filters and modulation, its four block settings, and a way to set those settings to values the
// space level never asks for.

#include "engine/effects/Reverb.h"

namespace qz
{
struct ReverbProbe
{
    const Reverb& reverb;

    double sampleRate() const noexcept { return reverb.sampleRate; }

    const std::array<std::vector<float>, 4>& allpass() const noexcept { return reverb.allpass; }
    const std::array<std::vector<float>, 4>& lines() const noexcept { return reverb.lines; }
    const std::vector<float>& preDelay() const noexcept { return reverb.preDelay; }
    int32_t allpassIndex (int k) const noexcept { return reverb.allpassIndex[k]; }
    int32_t lineWrite (int k) const noexcept { return reverb.lineWrite[k]; }
    int32_t lineLength (int k) const noexcept { return reverb.lineLength[k]; }
    int32_t preDelayWrite() const noexcept { return reverb.preDelayWrite; }
    float lineLowpass (int k) const noexcept { return reverb.lineLowpass[k]; }
    float lfoPhase (int k) const noexcept { return reverb.lfoPhase[k]; }
    float lfoInc (int k) const noexcept { return reverb.lfoInc[k]; }

    int32_t preDelayLength() const noexcept { return reverb.preDelayLength; }
    float feedback() const noexcept { return reverb.feedback; }
    float damping() const noexcept { return reverb.damping; }
    float modDepth() const noexcept { return reverb.modDepth; }

    // The four block settings at once, to any values.
    struct Settings
    {
        int32_t preDelayLength;
        float feedback, damping, modDepth;
    };
    static void set (Reverb& r, const Settings& s) noexcept
    {
        r.preDelayLength = s.preDelayLength;
        r.feedback = s.feedback;
        r.damping = s.damping;
        r.modDepth = s.modDepth;
    }
};

inline ReverbProbe probe (const Reverb& reverb) { return { reverb }; }
} // namespace qz
