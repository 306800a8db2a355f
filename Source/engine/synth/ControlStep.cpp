#include "engine/synth/ControlStep.h"

#include "common/Clamp.h"
#include "engine/maths/ExpDoubleBatch.h"
#include "engine/maths/Platform.h"
#include "engine/maths/SineDoubleBatch.h"
#include "engine/synth/Voice.h"

#include <cmath>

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

#if QZ_X86_SIMD
// Voice fields of four lanes, floats widened to double.
QZ_TARGET_AVX2_FMA inline __m256d lanesOf (Voice* const* v, float Voice::*field) noexcept
{
    return _mm256_cvtps_pd (_mm_set_ps (v[3]->*field, v[2]->*field, v[1]->*field, v[0]->*field));
}

QZ_TARGET_AVX2_FMA inline __m256d lanesOf (Voice* const* v, double Voice::*field) noexcept
{
    return _mm256_set_pd (v[3]->*field, v[2]->*field, v[1]->*field, v[0]->*field);
}

// The sines of four lanes' phases where their depth is not zero, ones elsewhere (unused).
QZ_TARGET_AVX2_FMA inline __m256d sinesWhere (__m256d deep, __m256d phases) noexcept
{
    return _mm256_movemask_pd (deep) == 0 ? _mm256_setzero_pd()
                                          : sinDoubleLanes (_mm256_blendv_pd (_mm256_set1_pd (1.0), phases, deep));
}

// The partials' increments of the lanes' voices, partial k of every voice in one division, and the
// silencing of those above the alias limit, read from the same values.
QZ_TARGET_AVX2_FMA void followWithPartials (Voice* const* v, int count, __m256d f, __m256d sr) noexcept
{
    int most = 0;
    for (int j = 0; j < count; ++j)
        most = v[j]->partialCount > most ? v[j]->partialCount : most;
    for (int k = 0; k < most; ++k)
    {
        const __m256d ratio = _mm256_cvtps_pd (
            _mm_set_ps (v[3]->partialRatio[k], v[2]->partialRatio[k], v[1]->partialRatio[k], v[0]->partialRatio[k]));
        const __m256d inc = _mm256_div_pd (_mm256_mul_pd (ratio, f), sr);
        alignas (32) double each[4];
        _mm256_store_pd (each, inc);
        const int aliased = _mm256_movemask_pd (_mm256_cmp_pd (inc, _mm256_set1_pd (0.45), _CMP_GT_OQ));
        for (int j = 0; j < count; ++j)
            if (k < v[j]->partialCount) // the partials past the count keep their state
            {
                v[j]->partialInc[k] = each[j];
                if ((aliased >> j & 1) != 0) // above the alias limit: silent for the rest of the note
                    v[j]->partialAmp[k] = 0.0f;
            }
    }
}

// The step after advance() for up to four voices in the lanes of vectors (lanes past count repeat
// voice 0 and are not stored): every value is the same IEEE operation on the same operands as in
// controlStep, the sines and the exps the library's own to the bit.
QZ_TARGET_AVX2_FMA void stepInLanes (Voice* const* voices, int count) noexcept
{
    Voice* v[4];
    for (int j = 0; j < 4; ++j)
        v[j] = voices[j < count ? j : 0];

    const __m256d driftDepth = lanesOf (v, &Voice::driftDepth);
    const __m256d vibratoDepth = lanesOf (v, &Voice::vibratoDepth);
    const __m256d drifting = _mm256_cmp_pd (driftDepth, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    const __m256d wobbling = _mm256_cmp_pd (vibratoDepth, _mm256_setzero_pd(), _CMP_NEQ_UQ);
    const __m256d drift =
        _mm256_and_pd (drifting, _mm256_mul_pd (sinesWhere (drifting, lanesOf (v, &Voice::driftPhase)), driftDepth));
    const __m256d vibrato = _mm256_and_pd (
        wobbling, _mm256_mul_pd (_mm256_mul_pd (sinesWhere (wobbling, lanesOf (v, &Voice::vibratoPhase)), vibratoDepth),
                                 lanesOf (v, &Voice::vibratoOnset)));
    const __m256d f = expDoubleLanes (_mm256_add_pd (_mm256_add_pd (lanesOf (v, &Voice::logFreq), drift), vibrato));

    const __m256d sr = lanesOf (v, &Voice::sampleRate);
    const __m256d detune = lanesOf (v, &Voice::detuneRatio);
    const __m256d ringRatio = _mm256_cvtps_pd (_mm_set_ps (v[3]->instrument->ringRatio, v[2]->instrument->ringRatio,
                                                           v[1]->instrument->ringRatio, v[0]->instrument->ringRatio));
    const __m128 keyTrack = _mm_set_ps (v[3]->instrument->keyTrack, v[2]->instrument->keyTrack,
                                        v[1]->instrument->keyTrack, v[0]->instrument->keyTrack);
    alignas (32) double frequency[4], carrier[4], modulator[4], oscA[4], oscB[4], sub[4], period[4];
    alignas (16) float ring[4], keyTrackHz[4];
    _mm256_store_pd (frequency, f);
    _mm256_store_pd (carrier, _mm256_div_pd (f, sr));
    _mm256_store_pd (modulator, _mm256_div_pd (_mm256_mul_pd (lanesOf (v, &Voice::fmRatio), f), sr));
    // The increments only some sounds use are worked out when a voice of the group uses them.
    bool subtractive = false, string = false, ringing = false;
    for (int j = 0; j < count; ++j)
    {
        subtractive = subtractive || v[j]->subtractiveOn;
        string = string || v[j]->stringOn;
        ringing = ringing || v[j]->ringAmount > 0.0f;
    }
    if (subtractive)
    {
        _mm256_store_pd (oscA, _mm256_div_pd (_mm256_mul_pd (f, detune), sr));
        _mm256_store_pd (oscB, _mm256_div_pd (_mm256_div_pd (f, detune), sr));
        _mm256_store_pd (sub, _mm256_div_pd (_mm256_mul_pd (_mm256_set1_pd (0.5), f), sr));
        _mm_store_ps (keyTrackHz, _mm_mul_ps (_mm256_cvtpd_ps (f), keyTrack));
    }
    if (string)
    {
        const __m256d lowest = _mm256_set1_pd (20.0);
        _mm256_store_pd (period,
                         _mm256_div_pd (sr, _mm256_blendv_pd (lowest, f, _mm256_cmp_pd (f, lowest, _CMP_GT_OQ))));
    }
    if (ringing)
        _mm_store_ps (ring, _mm256_cvtpd_ps (_mm256_div_pd (_mm256_mul_pd (f, ringRatio), sr)));

    followWithPartials (v, count, f, sr);
    for (int j = 0; j < count; ++j)
    {
        Voice& voice = *v[j];
        voice.frequency = frequency[j];
        voice.fmCarrierInc = carrier[j];
        voice.fmModInc = modulator[j];
        if (voice.subtractiveOn)
        {
            voice.oscIncA = oscA[j];
            voice.oscIncB = oscB[j];
            voice.subInc = sub[j];
            voice.keyTrackHz = keyTrackHz[j];
        }
        if (voice.stringOn)
            voice.stringDelay = static_cast<float> (clampd (period[j], 4.0, 4092.0));
        if (voice.ringAmount > 0.0f)
            voice.ringInc = ring[j];
    }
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
    count = count < 4 ? count : 4;
#if QZ_X86_SIMD
    if (sinDoubleBatchIsVectorised() && expDoubleBatchIsVectorised())
    {
        for (int j = 0; j < count; ++j)
            advance (*voices[j]);
        stepInLanes (voices, count);
        return;
    }
#endif
    for (int j = 0; j < count; ++j)
        controlStep (*voices[j]);
}
} // namespace qz
