/*
 * Each render call adds one voice into the left and right buffers, advancing all of the voice's
 * state in place, and needs v.instrument to be set. While the pitch is still gliding or modulated,
 * each sample first runs controlStep every 16th such sample to refresh the pitch-dependent
 * increments. It then steps the amplitude envelope and sums partials, FM, the filtered subtractive
 * oscillators, click noise, a corrected saw, the string delay and ring modulation. Tremolo, drive
 * and pan are applied last. After the block, a sustaining voice whose sources have all died away
 * is marked inactive.
 */
#pragma once

// A plain sample-by-sample voice renderer, written straight from the voice's mixing rules with no
// grouping of the work. The tests compare the synthesizer's span-wise renderer against it bit for
// bit, so any reordering that would change a result shows up.

#include "common/Clamp.h"
#include "engine/maths/DriveTanh.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/SynthRandom.h"
#include "engine/synth/Voice.h"

#include <cmath>

namespace qz::reference
{

// Wraps a phase back by one cycle with a single subtraction, so only inputs below 2 land in [0,
// 1).
inline float wrapF (float p) { return p >= 1.0f ? p - 1.0f : p; }
inline double wrapD (double p) { return p >= 1.0 ? p - 1.0 : p; }

// Two resonant bandpass sections share one damping value but have their own coefficients. Each
// band is updated before its low state, which then uses the new band value. formantMix crossfades
// the dry input against the weighted sum of the two bands.
inline float formant (Voice& v, float x)
{
    const float d = v.formantDamping;
    v.formantBand1 += v.formantCoef1 * (x - v.formantLow1 - 2.0f * d * v.formantBand1);
    v.formantLow1 += v.formantCoef1 * v.formantBand1;
    v.formantBand2 += v.formantCoef2 * (x - v.formantLow2 - 2.0f * d * v.formantBand2);
    v.formantLow2 += v.formantCoef2 * v.formantBand2;
    return (1.0f - v.formantMix) * x
           + (Voice::kFormantGain1 * v.formantBand1 + Voice::kFormantGain2 * v.formantBand2) * v.formantMix;
}

// The glide has two stages: logFreqMid chases the target and logFreq chases logFreqMid, both at
// glideCoef. From 5.0 towards 7.5 with a coefficient of 0.08, mid becomes 5.2 and logFreq becomes
// 5.016. Once both are within 1e-5 they snap onto the target, which lets render's logFreq !=
// logFreqTarget test fail and the control steps stop.
inline void controlStep (Voice& v)
{
    const Instrument& r = *v.instrument;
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
    // The frequency is exp of the log frequency plus the drift and vibrato sine offsets. The
    // vibrato depth is scaled by its onset ramp, which rises towards 1.
    v.frequency = std::exp (v.logFreq + std::sin (static_cast<double> (v.driftPhase)) * v.driftDepth
                            + std::sin (static_cast<double> (v.vibratoPhase)) * v.vibratoDepth * v.vibratoOnset);
    // Increments are in cycles per sample. A partial passing 0.45 has its amplitude zeroed; for
    // example, ratio 3 at 8 kHz and 48 kHz gives 0.5.
    for (int k = 0; k < v.partialCount; ++k)
    {
        v.partialInc[k] = v.partialRatio[k] * v.frequency / v.sampleRate;
        if (v.partialInc[k] > 0.45)
            v.partialAmp[k] = 0.0f;
    }
    v.fmCarrierInc = v.frequency / v.sampleRate;
    v.fmModInc = v.fmRatio * v.frequency / v.sampleRate;
    // Detune raises oscillator A and lowers B by the same ratio, and the sub oscillator runs one
    // octave down.
    if (v.subtractiveOn)
    {
        v.oscIncA = v.frequency * v.detuneRatio / v.sampleRate;
        v.oscIncB = v.frequency / v.detuneRatio / v.sampleRate;
        v.subInc = 0.5 * v.frequency / v.sampleRate;
        v.keyTrackHz = static_cast<float> (v.frequency) * r.keyTrack;
    }
    // The string delay is one period in samples, with the frequency floored at 20 Hz. It is
    // clamped to 4..4092 so it fits the 4096-sample buffer; for example, 48000 / 440 is about
    // 109.1.
    if (v.stringOn)
    {
        const double l = v.sampleRate / std::fmax (v.frequency, 20.0);
        v.stringDelay = static_cast<float> (l < 4.0 ? 4.0 : (l > 4092.0 ? 4092.0 : l));
    }
    if (v.ringAmount > 0.0f)
        v.ringInc = static_cast<float> (v.frequency * r.ringRatio / v.sampleRate);
}

inline void render (Voice& v, float* left, float* right, int n, const SynthControls& c)
{
    if (! v.active)
        return;
    ensureSineTable();
    const Instrument& r = *v.instrument;
    const float tone = c.tone, decay = c.decay;
    // In glide mode and outside release, the partial sustain targets follow tone and decay.
    // Partials above ratio 1.01 gain a factor of 2 * tone + 1, and each target is capped at 1.3
    // times the current amplitude plus 1e-6.
    if (v.glideMode && v.envStage != 3 && v.partialCount > 0)
        for (int k = 0; k < v.partialCount; ++k)
            v.partialSustain[k] = std::fmin ((v.partialRatio[k] > 1.01f ? 2.0f * tone + 1.0f : 1.0f)
                                                 * v.partialSustainBase[k] * (decay + 1.0f),
                                             v.partialAmp[k] * 1.3f + 1.0e-6f);

    for (int i = 0; i < n; ++i)
    {
        // The counter counts only samples that need control, and a step runs whenever it is a
        // multiple of 16. The first such sample in a fresh voice therefore steps immediately.
        if (v.logFreq != v.logFreqTarget || v.driftDepth > 0.0f || v.vibratoDepth > 0.0f)
        {
            const int cc = v.controlCounter;
            v.controlCounter = cc + 1;
            if (cc % 16 == 0)
                reference::controlStep (v);
        }

        // Release decays the envelope geometrically and ends the voice below 5e-4, returning
        // before the rest of the buffer is touched. Attack follows a raised cosine from 0 to 1
        // over attackSamples and then holds at 1 in stage 2.
        if (v.envStage == 3)
        {
            v.ampEnv *= v.releaseCoef;
            if (v.ampEnv < 5.0e-4f)
            {
                v.active = false;
                return;
            }
        }
        else if (v.envStage == 1)
        {
            const float x = static_cast<float> (v.attackCounter) / static_cast<float> (v.attackSamples);
            v.ampEnv = 0.5f - 0.5f * std::cos (std::fmin (x, 1.0f) * 3.14159265358979323846f);
            v.attackCounter += 1;
            if (v.attackCounter >= v.attackSamples)
            {
                v.ampEnv = 1.0f;
                v.envStage = 2;
            }
        }

        // Each partial is sampled before its phase advances. Its amplitude then relaxes towards
        // its sustain target by partialDecay every sample.
        float sum = 0.0f;
        for (int k = 0; k < v.partialCount; ++k)
        {
            const float a = v.partialAmp[k];
            sum += sine (v.partialPhase[k]) * a;
            v.partialPhase[k] += v.partialInc[k];
            v.partialAmp[k] = (a - v.partialSustain[k]) * v.partialDecay[k] + v.partialSustain[k];
        }

        // The modulator, scaled by index * 0.12, offsets the carrier's phase. The index decays
        // every sample, and the whole FM path is skipped once it falls to 5e-4.
        if (v.fmIndex > 5.0e-4f)
        {
            const float m = sine (v.fmModPhase) * v.fmIndex * 0.12f;
            sum += sine (v.fmCarrierPhase + m) * v.fmLevel * v.fmIndex;
            v.fmCarrierPhase += v.fmCarrierInc;
            v.fmModPhase += v.fmModInc;
            v.fmIndex *= v.fmDecay;
        }

        // Stage 1 raises the filter envelope linearly by filterAttackInc up to 1. Stage 2 then
        // decays it exponentially towards filterSustain.
        if (v.subtractiveOn)
        {
            if (v.filterStage == 2)
                v.filterEnv = (v.filterEnv - v.filterSustain) * v.filterDecay + v.filterSustain;
            else if (v.filterStage == 1)
            {
                v.filterEnv += v.filterAttackInc;
                if (v.filterEnv >= 1.0f)
                {
                    v.filterEnv = 1.0f;
                    v.filterStage = 2;
                }
            }
            float p = 0.0f;
            if (v.pwmDepth > 0.0f)
            {
                v.pwmPhase = wrapF (v.pwmPhase + v.pwmInc);
                p = std::sin (6.28318530717958647692f * v.pwmPhase) * v.pwmDepth * 0.4f;
            }
            // Oscillator B takes the opposite pulse-width offset to A. Phases are wrapped only
            // after both oscillators and the sub oscillator have been read.
            float x = Voice::osc (r.wave, v.oscPhaseA, v.oscIncA, p);
            if (r.detuneCents > 0.0f)
                x = 0.6f * x + 0.6f * Voice::osc (r.wave, v.oscPhaseB, v.oscIncB, -p);
            if (r.subLevel > 0.0f)
                x += r.subLevel * sine (v.subPhase);
            v.oscPhaseA = wrapD (v.oscPhaseA + v.oscIncA);
            v.oscPhaseB = wrapD (v.oscPhaseB + v.oscIncB);
            v.subPhase = wrapD (v.subPhase + v.subInc);
            // The cutoff is clamped to 60..16000 Hz and turned into a one-pole gain capped at 1.1;
            // 16 kHz at 48 kHz would give about 2.09. Two of these poles run in series.
            const float fc = qz::clampf (v.filterEnv * v.envAmountHz + v.cutoffHz + v.keyTrackHz, 60.0f, 16000.0f);
            const float g = qz::clampf (fc / static_cast<float> (v.sampleRate) * 6.28318530717958647692f, 0.0f, 1.1f);
            v.lowpass1 += (x - v.lowpass1) * g;
            v.lowpass2 += (v.lowpass1 - v.lowpass2) * g;
            x = v.lowpass2;
            if (v.formantMix > 0.0f)
                x = formant (v, x);
            sum += x * r.oscLevel * v.filterEnv;
        }

        // Lowpassed noise, optionally passed through its own bandpass, is added at clickAmp.
        // clickAmp then decays towards noiseFloor, and the path is skipped while it is at or below
        // 5e-5.
        if (v.clickAmp > 5.0e-5f)
        {
            const float rnd = synthRandomDraw (v.rng);
            v.clickNoise += (2.0f * rnd - 1.0f - v.clickNoise) * v.clickLowpassCoef;
            float y = v.clickNoise;
            if (v.noiseBandMix > 0.0f)
            {
                v.noiseBand += v.noiseBandCoef * (y - v.noiseLow - 2.0f * v.noiseBandDamping * v.noiseBand);
                v.noiseLow += v.noiseBandCoef * v.noiseBand;
                y = (1.0f - v.noiseBandMix) * y + v.noiseBand * v.noiseBandMix * 1.6f;
            }
            sum += y * v.clickAmp;
            v.clickAmp = (v.clickAmp - v.noiseFloor) * v.clickDecay + v.noiseFloor;
        }

        // A saw taken from partial 0's fractional phase, with the blep correction subtracted. It
        // is scaled by tone * 0.6 and, in glide mode, by the larger of sustain and current
        // amplitude.
        if (tone * 0.6f > 0.0f && v.partialCount > 0)
        {
            const double f = v.partialPhase[0] - std::floor (v.partialPhase[0]);
            const double b = blep (f, v.partialInc[0]);
            const float level = v.glideMode ? std::fmax (v.partialSustain[0], v.partialAmp[0]) : v.partialAmp[0];
            sum += static_cast<float> ((2.0 * f - 1.0) - b) * tone * 0.6f * level;
        }

        if (v.stringOn)
        {
            // The read point trails the write point by stringDelay and is wrapped into the
            // 4096-sample ring, then read with linear interpolation between neighbours.
            float rp = static_cast<float> (v.stringWrite) - v.stringDelay;
            while (rp < 0.0f)
                rp += 4096.0f;
            int i0 = static_cast<int> (rp);
            if (i0 >= 4096)
                i0 -= 4096;
            const int i1 = i0 >= 4095 ? 0 : i0 + 1;
            const float* buf = v.stringBuffer.data();
            const float x = buf[i0] + (buf[i1] - buf[i0]) * qz::clampf (rp - std::floor (rp), 0.0f, 1.0f);
            v.stringLowpass += (x - v.stringLowpass) * v.stringDamp;
            v.stringBuffer[static_cast<size_t> (v.stringWrite)] = v.stringLowpass * v.stringFeedback;
            v.stringWrite = v.stringWrite >= 4095 ? 0 : v.stringWrite + 1;
            float y = v.stringLevel * v.stringLowpass;
            // The slowly decaying peak feeds the silence check after the loop. The formant is
            // applied here only without the subtractive path, so its filter state advances once
            // per sample.
            v.stringPeak = std::fmax (v.stringPeak * 0.99995f, std::abs (v.stringLowpass));
            if (v.formantMix > 0.0f && ! v.subtractiveOn)
                y = formant (v, y);
            sum += y;
        }

        // Ring modulation blends the dry sum with the sum multiplied by a sine at ringInc, boosted
        // by 1.4.
        if (v.ringAmount > 0.0f)
        {
            v.ringPhase = wrapF (v.ringPhase + v.ringInc);
            sum = (1.0f - v.ringAmount) * sum + sine (v.ringPhase) * v.ringAmount * sum * 1.4f;
        }

        // Tremolo cuts the level by up to tremoloDepth along a raised cosine. Drive boosts the
        // signal by 3 * drive + 1 before tanhRounded and then applies driveMakeup.
        float h = sum * v.ampEnv * v.velocityGain * v.gain;
        if (v.tremoloDepth > 0.0f)
        {
            v.tremoloPhase = wrapF (v.tremoloPhase + v.tremoloInc);
            h *= 1.0f - v.tremoloDepth * (0.5f - 0.5f * std::cos (6.28318530717958647692f * v.tremoloPhase));
        }
        if (v.drive > 0.0f)
            h = tanhRounded (h * (3.0f * v.drive + 1.0f)) * v.driveMakeup;
        left[i] += v.panLeft * h;
        right[i] += v.panRight * h;
    }

    // Only a sustaining, non-subtractive, non-glide voice is ended here, once its partials, FM,
    // click and string have all fallen below their thresholds.
    if (! v.subtractiveOn && v.envStage == 2 && ! v.glideMode)
    {
        float s = 0.0f;
        for (int k = 0; k < v.partialCount; ++k)
            s += v.partialAmp[k];
        if ((v.partialCount == 0 || s < 1.0e-4f) && v.fmIndex < 0.001f && v.clickAmp < 1.0e-4f
            && (! v.stringOn || v.stringPeak < 1.0e-4f))
            v.active = false;
    }
}

} // namespace qz::reference
