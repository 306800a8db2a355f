#include "engine/synth/ControlStep.h"

#include "common/Clamp.h"
#include "common/CpuFeatures.h"
#include "engine/synth/ExpDoubleBatch.h"
#include "engine/synth/SineDoubleBatch.h"
#include "engine/synth/Voice.h"

#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>
    #define QZ_WIDE_INCREMENTS 1
    #define QZ_WIDE __attribute__ ((target ("avx2")))
#else
    #define QZ_WIDE_INCREMENTS 0
#endif

namespace qz
{
namespace
{
// The glide, and the drift and vibrato phases.
void advance (Voice& v) noexcept
{
    v.logFreqMid += (v.logFreqTarget - v.logFreqMid) * v.glideCoef;
    v.logFreq += (v.logFreqMid - v.logFreq) * v.glideCoef;
    if (std::abs (v.logFreqMid - v.logFreqTarget) < 1.0e-5 && std::abs (v.logFreq - v.logFreqTarget) < 1.0e-5)
        v.logFreqMid = v.logFreq = v.logFreqTarget;

    v.driftPhase += v.driftInc;
    if (v.vibratoDepth > 0.0f)
    {
        v.vibratoPhase += v.vibratoInc;
        if (v.vibratoOnset < 1.0f)
            v.vibratoOnset = std::fmin (v.vibratoOnset + v.vibratoOnsetInc, 1.0f);
    }
}

// A wobble of zero depth adds exactly zero, so its sine is not taken.
bool drifts (const Voice& v) noexcept { return v.driftDepth != 0.0f; }
bool wobbles (const Voice& v) noexcept { return v.vibratoDepth != 0.0f; }

// The log of the frequency with the drift and vibrato, from their sines.
double pitch (const Voice& v, double driftSine, double vibratoSine) noexcept
{
    const double drift = drifts (v) ? driftSine * v.driftDepth : 0.0;
    const double vibrato = wobbles (v) ? vibratoSine * v.vibratoDepth * v.vibratoOnset : 0.0;
    return v.logFreq + drift + vibrato;
}

void silenceAliasingPartials (Voice& v) noexcept
{
    for (int k = 0; k < v.partialCount; ++k)
        if (v.partialInc[k] > 0.45) // above the alias limit: silent for the rest of the note
            v.partialAmp[k] = 0.0f;
}

void followFrequency (Voice& v) noexcept
{
    const double f = v.frequency;
    const double sr = v.sampleRate;
    for (int k = 0; k < v.partialCount; ++k)
        v.partialInc[k] = v.partialRatio[k] * f / sr;
    silenceAliasingPartials (v);
    v.fmCarrierInc = f / sr;
    v.fmModInc = v.fmRatio * f / sr;

    const Instrument& r = *v.instrument;
    if (v.subtractiveOn)
    {
        v.oscIncA = f * v.detuneRatio / sr;
        v.oscIncB = f / v.detuneRatio / sr;
        v.subInc = 0.5 * f / sr;
        v.keyTrackHz = static_cast<float> (f) * r.keyTrack;
    }
    if (v.stringOn)
        v.stringDelay = static_cast<float> (clampd (sr / (f > 20.0 ? f : 20.0), 4.0, 4092.0));
    if (v.ringAmount > 0.0f)
        v.ringInc = static_cast<float> (f * r.ringRatio / sr);
}

#if QZ_WIDE_INCREMENTS
const bool wideIncrements = cpuHasAvx2();

// followFrequency with its divisions four to a vector instruction: each lane is the same IEEE
// multiply and division on the same operands, so the bits are the same.
QZ_WIDE void followFrequencyWide (Voice& v) noexcept
{
    const double f = v.frequency;
    const double sr = v.sampleRate;
    const __m256d fs = _mm256_set1_pd (f), srs = _mm256_set1_pd (sr);
    for (int k = 0; k < v.partialCount; k += 4)
    {
        const __m256i lanes = _mm256_set_epi64x (3, 2, 1, 0);
        const __m256i used = _mm256_cmpgt_epi64 (_mm256_set1_epi64x (v.partialCount - k), lanes);
        const __m256d ratio = _mm256_cvtps_pd (_mm_loadu_ps (v.partialRatio + k));
        _mm256_maskstore_pd (v.partialInc + k, used, _mm256_div_pd (_mm256_mul_pd (ratio, fs), srs));
    }
    silenceAliasingPartials (v);

    const Instrument& r = *v.instrument;
    alignas (32) double q[4];
    _mm256_store_pd (q, _mm256_div_pd (_mm256_mul_pd (_mm256_set_pd (0.5, v.detuneRatio, v.fmRatio, 1.0), fs), srs));
    v.fmCarrierInc = q[0];
    v.fmModInc = q[1];
    const double detuned = v.subtractiveOn ? f / v.detuneRatio : 0.0;
    alignas (16) double p[2];
    _mm_store_pd (p, _mm_div_pd (_mm_set_pd (f * r.ringRatio, detuned), _mm_set1_pd (sr)));
    if (v.subtractiveOn)
    {
        v.oscIncA = q[2];
        v.oscIncB = p[0];
        v.subInc = q[3];
        v.keyTrackHz = static_cast<float> (f) * r.keyTrack;
    }
    if (v.stringOn)
        v.stringDelay = static_cast<float> (clampd (sr / (f > 20.0 ? f : 20.0), 4.0, 4092.0));
    if (v.ringAmount > 0.0f)
        v.ringInc = static_cast<float> (p[1]);
}
#endif
} // namespace

void controlStep (Voice& v) noexcept
{
    advance (v);
    const double driftSine = drifts (v) ? std::sin (static_cast<double> (v.driftPhase)) : 0.0;
    const double vibratoSine = wobbles (v) ? std::sin (static_cast<double> (v.vibratoPhase)) : 0.0;
    v.frequency = std::exp (pitch (v, driftSine, vibratoSine));
    followFrequency (v);
}

void controlStepGroup (Voice* const* voices, int count) noexcept
{
    constexpr int kMost = 4;
    count = count < kMost ? count : kMost;
    double angles[2 * kMost] = {}, sines[2 * kMost];
    int angleCount = 0;
    for (int j = 0; j < count; ++j)
    {
        Voice& v = *voices[j];
        advance (v);
        if (drifts (v))
            angles[angleCount++] = static_cast<double> (v.driftPhase);
        if (wobbles (v))
            angles[angleCount++] = static_cast<double> (v.vibratoPhase);
    }
    sinDoubleBatch (angles, sines, angleCount);

    double pitches[kMost], frequencies[kMost];
    for (int j = 0, s = 0; j < count; ++j)
    {
        const Voice& v = *voices[j];
        const double driftSine = drifts (v) ? sines[s++] : 0.0;
        const double vibratoSine = wobbles (v) ? sines[s++] : 0.0;
        pitches[j] = pitch (v, driftSine, vibratoSine);
    }
    expDoubleBatch (pitches, frequencies, count);

    for (int j = 0; j < count; ++j)
    {
        Voice& v = *voices[j];
        v.frequency = frequencies[j];
#if QZ_WIDE_INCREMENTS
        if (wideIncrements)
        {
            followFrequencyWide (v);
            continue;
        }
#endif
        followFrequency (v);
    }
}
} // namespace qz
