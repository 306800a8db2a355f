/*
 * Ends notes, moves held notes to new pitches and draws one oscillator sample. Both release and
 * fadeOut enter stage 3, zero the partial sustains and set a per-sample multiplier giving a 60 dB
 * fall; retarget sets a log-frequency target and per-control-step glide coefficient.
 */
#include "engine/synth/Voice.h"

#include "engine/synth/ControlStep.h"
#include "engine/synth/Oscillator.h"

#include <cmath>

namespace qz
{

namespace
{
constexpr float kLn0001 = -6.9077554f; // ln 0.001: a 60 dB fall
} // namespace

void Voice::release (float decay) noexcept
{
    envStage = 3;
    // Partials then decay toward zero instead of their sustain level.
    for (float& s : partialSustain)
        s = 0.0f;
    const float srf = static_cast<float> (sampleRate);
    const float samples = srf * (releaseMs * std::exp2 (2.0f * decay) * 0.001f);
    // Example: 150 ms, decay 0, 44100 Hz gives 6615 samples and a coefficient of about 0.998956.
    releaseCoef = std::exp (kLn0001 / (samples > 8.0f ? samples : 8.0f));
}

void Voice::fadeOut (float ms, double rate) noexcept
{
    envStage = 3;
    for (float& s : partialSustain)
        s = 0.0f;
    releaseCoef = std::exp (kLn0001 / (static_cast<float> (rate) * ms / 1000.0f));
}

void Voice::retarget (int newNote, float glideMs) noexcept
{
    note = newNote;
    logFreqTarget = std::log (440.0 * std::exp2 ((newNote - 69) / 12.0 + detuneCents / 1200.0));
    const double steps = glideMs * 0.001 * sampleRate / static_cast<double> (kControlInterval);
    // After `steps` control steps the remaining pitch distance is exp(-4.7), about 0.9%.
    glideCoef = 1.0 - std::exp (-4.7 / (steps > 1.0 ? steps : 1.0));
}

float Voice::osc (int wave, double phase, double inc, float mod) noexcept
{
    ensureSineTable();
    return oscillatorSample (wave, phase, inc, mod);
}

} // namespace qz
