#pragma once

#include "engine/maths/SineTable.h"
#include "engine/synth/Instrument.h"

namespace qz
{

// Polynomial band-limited step correction around a discontinuity at phase 0 (t and dt in cycles).
inline double blep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

// Band-limited pulse; the width is kept inside 0.05..0.95 whatever the modulation does.
inline float pulseWave (double p, double dt, float width) noexcept
{
    const float clamped = width > 0.05f ? (width < 0.95f ? width : 0.95f) : 0.05f;
    const double w = clamped;
    const double shifted = p + 1.0 - w;
    const double q = shifted - phaseFloor (shifted);
    return static_cast<float> ((p < w ? 1.0 : -1.0) + blep (p, dt) - blep (q, dt));
}

// One sample of the waveform oscillator at phase p (0..1) moving dt cycles per sample.
// The sine table must already be filled.
inline float oscillatorSample (int wave, double p, double dt, float mod) noexcept
{
    switch (wave)
    {
        case kWaveSine: return sine (p);
        case kWaveTriangle: return static_cast<float> (p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
        case kWaveSaw: return static_cast<float> ((2.0 * p - 1.0) - blep (p, dt));
        case kWavePulse: return pulseWave (p, dt, 0.5f + mod);
        case kWaveNarrowPulse: return pulseWave (p, dt, 0.3f + mod) * 0.85f;
        default: return 0.0f;
    }
}

} // namespace qz
