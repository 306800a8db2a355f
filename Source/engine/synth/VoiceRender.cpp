#include "engine/synth/VoiceSpans.h"

#include "common/Clamp.h"
#include "engine/maths/Constants.h"
#include "engine/maths/DriveTanh.h"
#include "engine/maths/SineBatch.h"
#include "engine/maths/SineTable.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/SynthRandom.h"

#include <cmath>

// One voice's render, span by span (VoiceSpans.h), and the blocks it runs.

namespace qz::spans
{
namespace
{
constexpr float kEndLevel = 5.0e-4f; // a releasing voice ends below this

inline float wrapPhase (float p) noexcept { return p >= 1.0f ? p - 1.0f : p; }
inline double wrapPhase (double p) noexcept { return p >= 1.0 ? p - 1.0 : p; }
} // namespace

// Fills env[0..len) and returns how many samples the voice still sounds (fewer than len when
// its release ends inside the span, which also ends the voice).
int envelopeSpan (Voice& v, float* env, int len) noexcept
{
    float amp = v.ampEnv;
    int i = 0;
    if (v.envStage == 3)
    {
        const float coef = v.releaseCoef;
        for (; i < len; ++i)
        {
            amp *= coef;
            if (amp < kEndLevel)
            {
                v.ampEnv = amp;
                v.active = false;
                return i;
            }
            env[i] = amp;
        }
    }
    else
    {
        for (; i < len && v.envStage == 1; ++i)
        {
            const float x = static_cast<float> (v.attackCounter) / static_cast<float> (v.attackSamples);
            amp = 0.5f - 0.5f * std::cos ((x < 1.0f ? x : 1.0f) * kPiF);
            if (++v.attackCounter >= v.attackSamples)
            {
                amp = 1.0f;
                v.envStage = 2;
            }
            env[i] = amp;
        }
        for (; i < len; ++i)
            env[i] = amp;
    }
    v.ampEnv = amp;
    return len;
}

namespace
{
// The tone saw rides on the first partial: its phase just advanced and its amplitude just decayed.
struct ToneSaw
{
    float* out;
    float tone;
    bool glide; // under Glide the saw keeps at least the sustain level
};

// The sum of N partials over len samples, and with Saw the tone saw from the first partial in
// the same pass. N is a compile-time count so the inner loop unrolls and every partial's state
// stays in registers; the partials still add in index order.
template <int N, bool Saw> void partialSumLoop (float* out, int len, double* phase, float* amp, const double* inc,
                                                const float* sustain, const float* decay, const ToneSaw& saw) noexcept
{
    double p[N], dp[N];
    float a[N], sus[N], dec[N];
    for (int k = 0; k < N; ++k)
    {
        p[k] = phase[k];
        dp[k] = inc[k];
        a[k] = amp[k];
        sus[k] = sustain[k];
        dec[k] = decay[k];
    }
    for (int i = 0; i < len; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < N; ++k)
        {
            sum += sineOfPositivePhase (p[k]) * a[k];
            p[k] += dp[k];
            a[k] = (a[k] - sus[k]) * dec[k] + sus[k];
        }
        out[i] = sum;
        if (Saw)
        {
            const double f = phaseFraction (p[0]);
            const float level = saw.glide ? (sus[0] > a[0] ? sus[0] : a[0]) : a[0];
            saw.out[i] = static_cast<float> ((2.0 * f - 1.0) - blep (f, dp[0])) * saw.tone * 0.6f * level;
        }
    }
    for (int k = 0; k < N; ++k)
    {
        phase[k] = p[k];
        amp[k] = a[k];
    }
}

template <int N> void partialSum (bool withSaw, float* out, int len, double* phase, float* amp, const double* inc,
                                  const float* sustain, const float* decay, const ToneSaw& saw) noexcept
{
    if (withSaw)
        partialSumLoop<N, true> (out, len, phase, amp, inc, sustain, decay, saw);
    else
        partialSumLoop<N, false> (out, len, phase, amp, inc, sustain, decay, saw);
}
} // namespace

// The additive partials, and alongside the first one the tone saw's samples.
void partialsSpan (Voice& v, Span& s, int len, float tone) noexcept
{
    const int count = v.partialCount;
    double phase[Voice::kMaxPartials];
    float amp[Voice::kMaxPartials];
    for (int k = 0; k < count; ++k)
    {
        phase[k] = v.partialPhase[k];
        amp[k] = v.partialAmp[k];
    }

    const double* inc = v.partialInc;
    const float* sus = v.partialSustain;
    const float* dec = v.partialDecay;
    const bool withSaw = tone * 0.6f > 0.0f;
    const ToneSaw saw { s.saw, tone, v.glideMode };
    switch (count)
    {
        case 1: partialSum<1> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 2: partialSum<2> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 3: partialSum<3> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 4: partialSum<4> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 5: partialSum<5> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 6: partialSum<6> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 7: partialSum<7> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        case 8: partialSum<8> (withSaw, s.sum, len, phase, amp, inc, sus, dec, saw); break;
        default:
            for (int i = 0; i < len; ++i)
                s.sum[i] = 0.0f;
            break;
    }

    for (int k = 0; k < count; ++k)
    {
        v.partialPhase[k] = phase[k];
        v.partialAmp[k] = amp[k];
    }
}

void fmSpan (Voice& v, float* sum, int len) noexcept
{
    double carrier = v.fmCarrierPhase, modulator = v.fmModPhase;
    float index = v.fmIndex;
    const double carrierInc = v.fmCarrierInc, modInc = v.fmModInc;
    const float level = v.fmLevel, decay = v.fmDecay;
    for (int i = 0; i < len && index > kFmFloor; ++i)
    {
        const float m = sineOfPositivePhase (modulator) * index * 0.12f;
        sum[i] += sine (carrier + m) * level * index;
        carrier += carrierInc;
        modulator += modInc;
        index *= decay;
    }
    v.fmCarrierPhase = carrier;
    v.fmModPhase = modulator;
    v.fmIndex = index;
}

namespace
{
// Two state-variable band-passes in parallel, working on a local copy of the voice's states.
struct Formant
{
    float low1, band1, low2, band2;
    float coef1, coef2, damping2, mix;

    explicit Formant (const Voice& v) noexcept
        : low1 (v.formantLow1), band1 (v.formantBand1), low2 (v.formantLow2), band2 (v.formantBand2),
          coef1 (v.formantCoef1), coef2 (v.formantCoef2), damping2 (2.0f * v.formantDamping), mix (v.formantMix)
    {}

    float process (float x) noexcept
    {
        band1 += coef1 * (x - low1 - damping2 * band1);
        low1 += coef1 * band1;
        band2 += coef2 * (x - low2 - damping2 * band2);
        low2 += coef2 * band2;
        return (1.0f - mix) * x + (Voice::kFormantGain1 * band1 + Voice::kFormantGain2 * band2) * mix;
    }

    void store (Voice& v) const noexcept
    {
        v.formantLow1 = low1;
        v.formantBand1 = band1;
        v.formantLow2 = low2;
        v.formantBand2 = band2;
    }
};
} // namespace

// The pulse-width LFO's offsets for the span; moves the LFO on. The sines are taken as a batch,
// which gives the library's floats.
void pulseWidthSpan (Voice& v, float* mod, int len) noexcept
{
    const float pwmDepth = v.pwmDepth, pwmInc = v.pwmInc;
    float pwmPhase = v.pwmPhase;
    for (int i = 0; i < len; ++i)
    {
        pwmPhase = wrapPhase (pwmPhase + pwmInc);
        mod[i] = kTwoPiF * pwmPhase;
    }
#if defined(__GNUC__) && ! defined(__clang__)
    // Every sample the batch reads was written just above; the compiler cannot see that len > 0.
    #pragma GCC diagnostic push
    #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    sinBatch (mod, mod, len);
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic pop
#endif
    for (int i = 0; i < len; ++i)
        mod[i] = mod[i] * pwmDepth * 0.4f;
    v.pwmPhase = pwmPhase;
}

namespace
{
// The waveform is a template argument so the per-sample loop carries no switch, and it calls no
// library function (the pulse-width LFO is filled in beforehand), so its state stays in registers.
template <int Wave> void oscillatorLoop (Voice& v, float* sum, int len) noexcept
{
    const Instrument& r = *v.instrument;
    const bool pair = r.detuneCents > 0.0f;
    const float subLevel = r.subLevel, oscLevel = r.oscLevel;
    const float srf = static_cast<float> (v.sampleRate);
    const bool useFormant = v.formantMix > 0.0f;
    Formant formant (v);

    float env = v.filterEnv;
    int stage = v.filterStage;
    const float attackInc = v.filterAttackInc, decay = v.filterDecay, sustain = v.filterSustain;
    const float pwmDepth = v.pwmDepth;
    double phaseA = v.oscPhaseA, phaseB = v.oscPhaseB, subPhase = v.subPhase;
    const double incA = v.oscIncA, incB = v.oscIncB, subInc = v.subInc;
    const float envAmount = v.envAmountHz, cutoff = v.cutoffHz, keyTrack = v.keyTrackHz;
    float lp1 = v.lowpass1, lp2 = v.lowpass2;

    float mod[kSpan];
    const bool pwm = pwmDepth > 0.0f;
    if (pwm)
        pulseWidthSpan (v, mod, len);

    const auto filterGain = [&] (float e) noexcept {
        const float fc = clampf (e * envAmount + cutoff + keyTrack, 60.0f, 16000.0f);
        return clampf (fc / srf * kTwoPiF, 0.0f, 1.1f);
    };
    // The envelope is always finite, so with no envelope amount its term is a zero that leaves
    // the cutoff unchanged: the gain is the same at every sample of the span.
    const bool fixedCutoff = envAmount == 0.0f;
    const float fixedGain = filterGain (env);

    for (int i = 0; i < len; ++i)
    {
        if (stage == 2)
            env = (env - sustain) * decay + sustain;
        else if (stage == 1)
        {
            env += attackInc;
            if (env >= 1.0f)
            {
                env = 1.0f;
                stage = 2;
            }
        }

        const float p = pwm ? mod[i] : 0.0f;
        float x = oscillatorSample (Wave, phaseA, incA, p);
        if (pair)
            x = 0.6f * x + 0.6f * oscillatorSample (Wave, phaseB, incB, -p);
        if (subLevel > 0.0f)
            x += subLevel * sineOfPositivePhase (subPhase);
        phaseA = wrapPhase (phaseA + incA);
        phaseB = wrapPhase (phaseB + incB);
        subPhase = wrapPhase (subPhase + subInc);

        const float g = fixedCutoff ? fixedGain : filterGain (env);
        lp1 += (x - lp1) * g;
        lp2 += (lp1 - lp2) * g;
        x = lp2;
        if (useFormant)
            x = formant.process (x);
        sum[i] += x * oscLevel * env;
    }

    v.filterEnv = env;
    v.filterStage = stage;
    v.oscPhaseA = phaseA;
    v.oscPhaseB = phaseB;
    v.subPhase = subPhase;
    v.lowpass1 = lp1;
    v.lowpass2 = lp2;
    formant.store (v);
}
} // namespace

void oscillatorSpan (Voice& v, float* sum, int len) noexcept
{
    switch (v.instrument->wave)
    {
        case kWaveSine: oscillatorLoop<kWaveSine> (v, sum, len); break;
        case kWaveTriangle: oscillatorLoop<kWaveTriangle> (v, sum, len); break;
        case kWaveSaw: oscillatorLoop<kWaveSaw> (v, sum, len); break;
        case kWavePulse: oscillatorLoop<kWavePulse> (v, sum, len); break;
        case kWaveNarrowPulse: oscillatorLoop<kWaveNarrowPulse> (v, sum, len); break;
        default: oscillatorLoop<kWaveNone> (v, sum, len); break;
    }
}

namespace
{
// h[i] = tanhRounded (h[i] * driveGain) * makeup, with the drive's own tanh, which gives the same
// float without a library call.
void driveSpan (float* h, int len, float driveGain, float makeup) noexcept
{
    static_assert (kSpan <= kDriveTanhBlock, "a span is driven in one block");
    for (int i = 0; i < len; ++i)
        h[i] *= driveGain;
    driveTanhBlockWide (h, h, len);
    for (int i = 0; i < len; ++i)
        h[i] *= makeup;
}

// Follows Tone and Delay on a held Glide note: the sustained spectrum is rescaled every call,
// never above 1.3 times a partial's present amplitude.
void followGlideSustain (Voice& v, float tone, float decay) noexcept
{
    for (int k = 0; k < v.partialCount; ++k)
    {
        const float bright = v.partialRatio[k] > 1.01f ? 2.0f * tone + 1.0f : 1.0f;
        const float wanted = bright * v.partialSustainBase[k] * (decay + 1.0f);
        const float cap = v.partialAmp[k] * 1.3f + 1.0e-6f;
        v.partialSustain[k] = wanted < cap ? wanted : cap;
    }
}

// A decaying sound without an oscillator ends by itself once nothing in it can be heard.
bool hasDiedAway (const Voice& v) noexcept
{
    float partialSum = 0.0f;
    for (int k = 0; k < v.partialCount; ++k)
        partialSum += v.partialAmp[k];
    return (v.partialCount == 0 || partialSum < 1.0e-4f) && v.fmIndex < 0.001f && v.clickAmp < 1.0e-4f
           && (! v.stringOn || v.stringPeak < 1.0e-4f);
}
} // namespace

void noiseSpan (Voice& v, float* sum, int len) noexcept
{
    uint32_t rng = v.rng;
    float amp = v.clickAmp, noise = v.clickNoise;
    const float coef = v.clickLowpassCoef, decay = v.clickDecay, floor = v.noiseFloor;
    const float bandMix = v.noiseBandMix, bandCoef = v.noiseBandCoef, bandDamping2 = 2.0f * v.noiseBandDamping;
    float low = v.noiseLow, band = v.noiseBand;
    for (int i = 0; i < len && amp > kClickFloor; ++i)
    {
        const float r = synthRandomDraw (rng);
        noise += (2.0f * r - 1.0f - noise) * coef;
        float y = noise;
        if (bandMix > 0.0f)
        {
            band += bandCoef * (y - low - bandDamping2 * band);
            low += bandCoef * band;
            y = (1.0f - bandMix) * y + band * bandMix * 1.6f;
        }
        sum[i] += y * amp;
        amp = (amp - floor) * decay + floor;
    }
    v.rng = rng;
    v.clickAmp = amp;
    v.clickNoise = noise;
    v.noiseLow = low;
    v.noiseBand = band;
}

void stringSpan (Voice& v, float* sum, int len) noexcept
{
    float* const buf = v.stringBuffer.data();
    const float delay = v.stringDelay, damp = v.stringDamp, feedback = v.stringFeedback;
    const float level = v.stringLevel;
    const bool useFormant = v.formantMix > 0.0f && ! v.subtractiveOn;
    int write = v.stringWrite;
    float lowpass = v.stringLowpass, peak = v.stringPeak;
    Formant formant (v);
    for (int i = 0; i < len; ++i)
    {
        float rp = static_cast<float> (write) - delay;
        while (rp < 0.0f)
            rp += static_cast<float> (Voice::kStringBufferSize);
        const int whole = static_cast<int> (rp);
        int i0 = whole >= Voice::kStringBufferSize ? whole - Voice::kStringBufferSize : whole;
        const int i1 = i0 >= Voice::kStringBufferSize - 1 ? 0 : i0 + 1;
        const float frac = clampf (rp - static_cast<float> (whole), 0.0f, 1.0f);
        const float x = buf[i0] + (buf[i1] - buf[i0]) * frac;
        lowpass += (x - lowpass) * damp;
        buf[write] = lowpass * feedback;
        write = write >= Voice::kStringBufferSize - 1 ? 0 : write + 1;
        float y = level * lowpass;
        const float decayed = peak * 0.99995f;
        const float mag = std::abs (lowpass);
        peak = decayed > mag ? decayed : mag;
        if (useFormant)
            y = formant.process (y);
        sum[i] += y;
    }
    formant.store (v);
    v.stringWrite = write;
    v.stringLowpass = lowpass;
    v.stringPeak = peak;
}

// Ring modulation, amplitude, tremolo and drive: the voice's mono output before the pan.
void outputSpan (Voice& v, const Span& s, float* h, int len) noexcept
{
    const float velocityGain = v.velocityGain, gain = v.gain;
    const float ring = v.ringAmount, tremoloDepth = v.tremoloDepth, drive = v.drive;
    if (! (ring > 0.0f) && ! (tremoloDepth > 0.0f) && ! (drive > 0.0f))
    {
        for (int i = 0; i < len; ++i)
            h[i] = s.sum[i] * s.env[i] * velocityGain * gain;
        return;
    }

    // The tremolo's cosines first, as a batch (the library's floats).
    float tremolo[kSpan], unusedSines[kSpan];
    if (tremoloDepth > 0.0f)
    {
        float tremoloPhase = v.tremoloPhase;
        for (int i = 0; i < len; ++i)
        {
            tremoloPhase = wrapPhase (tremoloPhase + v.tremoloInc);
            tremolo[i] = kTwoPiF * tremoloPhase;
        }
        v.tremoloPhase = tremoloPhase;
        sinCosBatch (tremolo, unusedSines, tremolo, len);
    }

    float ringPhase = v.ringPhase;
    const float ringInc = v.ringInc;
    for (int i = 0; i < len; ++i)
    {
        float sum = s.sum[i];
        if (ring > 0.0f)
        {
            ringPhase = wrapPhase (ringPhase + ringInc);
            sum = (1.0f - ring) * sum + sineOfPositivePhase (ringPhase) * ring * sum * 1.4f;
        }
        float y = sum * s.env[i] * velocityGain * gain;
        if (tremoloDepth > 0.0f)
            y *= 1.0f - tremoloDepth * (0.5f - 0.5f * tremolo[i]);
        h[i] = y;
    }
    v.ringPhase = ringPhase;

    if (drive > 0.0f)
        driveSpan (h, len, 3.0f * drive + 1.0f, v.driveMakeup);
}

void startBlock (Voice& v, const SynthControls& controls) noexcept
{
    if (v.glideMode && v.envStage != 3 && v.partialCount > 0)
        followGlideSustain (v, controls.tone, controls.decay);
}

void endBlock (Voice& v) noexcept
{
    if (v.active && ! v.subtractiveOn && v.envStage == 2 && ! v.glideMode && hasDiedAway (v))
        v.active = false;
}
} // namespace qz::spans

namespace qz
{
namespace
{
using namespace spans;

// Renders len (<= kSpan) samples with fixed increments. Returns false when the voice ended.
bool renderSpan (Voice& v, float* left, float* right, int len, float tone) noexcept
{
    Span s;
    const int sounding = envelopeSpan (v, s.env, len);
    if (sounding == 0)
        return v.active;

    partialsSpan (v, s, sounding, tone);
    float h[kSpan];
    spanBeforeString (v, s, sounding, tone);
    spanFromString (v, s, sounding, h);
    const float pl = v.panLeft, pr = v.panRight;
    for (int i = 0; i < sounding; ++i)
    {
        left[i] += pl * h[i];
        right[i] += pr * h[i];
    }
    return v.active;
}

// Runs the control step when one is due and says how far the voice may render from here.
SpanStart beginSpan (Voice& v, int remaining) noexcept
{
    const bool gateWasOpen = controlGateOpen (v);
    if (controlStepDue (v))
        controlStep (v);
    return spanAfterControl (v, remaining, gateWasOpen);
}
} // namespace

void Voice::render (float* left, float* right, int numSamples, const SynthControls& controls) noexcept
{
    if (! active)
        return;
    ensureSineTable();
    startBlock (*this, controls);

    int i = 0;
    while (i < numSamples)
    {
        const SpanStart span = beginSpan (*this, numSamples - i);
        commitSpan (*this, span, span.len);
        if (! renderSpan (*this, left + i, right + i, span.len, controls.tone))
            return;
        i += span.len;
    }
    endBlock (*this);
}
} // namespace qz
