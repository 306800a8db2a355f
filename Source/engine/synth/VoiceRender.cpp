#include "common/Clamp.h"
#include "engine/maths/Constants.h"
#include "engine/maths/DriveTanh.h"
#include "engine/maths/SineBatch.h"
#include "engine/synth/ControlStep.h"
#include "engine/synth/NoiseLanes.h"
#include "engine/synth/Oscillator.h"
#include "engine/synth/OscillatorLanes.h"
#include "engine/synth/PartialLanes.h"
#include "engine/synth/StringLanes.h"
#include "engine/synth/SynthRandom.h"
#include "engine/synth/Voice.h"
#include "engine/synth/VoiceLanes.h"

#include <algorithm>
#include <cmath>

// The voice is rendered in spans: the pitch-dependent values change only at 16-sample control
// steps, so between two steps each sound block can run as its own tight loop into a scratch sum.
// The blocks add into the sum in the same order as a sample-by-sample mix would, so the result is
// the same to the last bit; only the work is grouped differently.

namespace qz
{

namespace
{
constexpr int kSpan = 256; // scratch length; longer runs are split
constexpr float kEndLevel = 5.0e-4f; // a releasing voice ends below this
constexpr float kFmFloor = 5.0e-4f;  // the FM pair is skipped once its index is below this
constexpr int kControlInterval = 16;

inline float wrapPhase (float p) noexcept { return p >= 1.0f ? p - 1.0f : p; }
inline double wrapPhase (double p) noexcept { return p >= 1.0 ? p - 1.0 : p; }

// Scratch for one span: the voice's mono sum, its amplitude envelope and the tone saw (which
// is computed with the first partial but mixed after the noise).
struct Span
{
    float sum[kSpan];
    float env[kSpan];
    float saw[kSpan];
};

bool controlGateOpen (const Voice& v) noexcept
{
    return v.logFreq != v.logFreqTarget || v.driftDepth > 0.0f || v.vibratoDepth > 0.0f;
}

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
template <int N, bool Saw>
void partialSumLoop (float* out, int len, double* phase, float* amp, const double* inc, const float* sustain,
                     const float* decay, const ToneSaw& saw) noexcept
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

template <int N>
void partialSum (bool withSaw, float* out, int len, double* phase, float* amp, const double* inc,
                 const float* sustain, const float* decay, const ToneSaw& saw) noexcept
{
    if (withSaw)
        partialSumLoop<N, true> (out, len, phase, amp, inc, sustain, decay, saw);
    else
        partialSumLoop<N, false> (out, len, phase, amp, inc, sustain, decay, saw);
}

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

// Two state-variable band-passes in parallel, working on a local copy of the voice's states.
struct Formant
{
    float low1, band1, low2, band2;
    float coef1, coef2, damping2, mix;

    explicit Formant (const Voice& v) noexcept
        : low1 (v.formantLow1), band1 (v.formantBand1), low2 (v.formantLow2), band2 (v.formantBand2),
          coef1 (v.formantCoef1), coef2 (v.formantCoef2), damping2 (2.0f * v.formantDamping), mix (v.formantMix)
    {
    }

    float process (float x) noexcept
    {
        band1 += coef1 * (x - low1 - damping2 * band1);
        low1 += coef1 * band1;
        band2 += coef2 * (x - low2 - damping2 * band2);
        low2 += coef2 * band2;
        return (1.0f - mix) * x + (0.9f * band1 + 0.6f * band2) * mix;
    }

    void store (Voice& v) const noexcept
    {
        v.formantLow1 = low1;
        v.formantBand1 = band1;
        v.formantLow2 = low2;
        v.formantBand2 = band2;
    }
};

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

// The waveform is a template argument so the per-sample loop carries no switch, and it calls no
// library function (the pulse-width LFO is filled in beforehand), so its state stays in registers.
template <int Wave>
void oscillatorLoop (Voice& v, float* sum, int len) noexcept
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

    const auto filterGain = [&] (float e) noexcept
    {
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

void noiseSpan (Voice& v, float* sum, int len) noexcept
{
    uint32_t rng = v.rng;
    float amp = v.clickAmp, noise = v.clickNoise;
    const float coef = v.clickLowpassCoef, decay = v.clickDecay, floor = v.noiseFloor;
    const float bandMix = v.noiseBandMix, bandCoef = v.noiseBandCoef, bandDamping2 = 2.0f * v.noiseBandDamping;
    float low = v.noiseLow, band = v.noiseBand;
    for (int i = 0; i < len && amp > 5.0e-5f; ++i)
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

// Every block after the partials (which start the sum), in the order they add into it, ending in
// the mono output h.
// The blocks after the partials up to the string, in the order they add into the sum.
void spanBeforeString (Voice& v, Span& s, int sounding, float tone, bool fmDone = false,
                       bool oscillatorDone = false, bool noiseDone = false) noexcept
{
    const bool withSaw = tone * 0.6f > 0.0f && v.partialCount > 0;
    if (! fmDone && v.fmIndex > kFmFloor)
        fmSpan (v, s.sum, sounding);
    if (v.subtractiveOn && ! oscillatorDone)
        oscillatorSpan (v, s.sum, sounding);
    if (! noiseDone && v.clickAmp > 5.0e-5f)
        noiseSpan (v, s.sum, sounding);
    if (withSaw)
        for (int i = 0; i < sounding; ++i)
            s.sum[i] += s.saw[i];
}

// The string and the output stage, ending in the mono output h.
void spanFromString (Voice& v, Span& s, int sounding, float* h, bool stringDone = false) noexcept
{
    if (v.stringOn && ! stringDone)
        stringSpan (v, s.sum, sounding);
    outputSpan (v, s, h, sounding);
}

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

// Where a span starts in the control rhythm: the counter before it, and whether the glide, drift or
// vibrato still runs (then the counter moves on by the span's length).
struct SpanStart
{
    uint32_t counter = 0;
    bool timed = false;
    int len = 0; // the longest span the voice can render from here
};

// A control step is due at the span's start: the glide, drift or vibrato runs and the counter is on
// the 16-sample rhythm. The counter wraps modulo 2^32 (a multiple of 16), so a note held for days
// keeps its control rhythm instead of overflowing.
bool controlStepDue (const Voice& v) noexcept
{
    return controlGateOpen (v) && static_cast<uint32_t> (v.controlCounter) % kControlInterval == 0;
}

// Says how far the voice may render with fixed increments, at most `remaining` samples and one
// scratch span, once the control step due (if any) has run; gateWasOpen is controlGateOpen from
// before that step.
SpanStart spanAfterControl (Voice& v, int remaining, bool gateWasOpen) noexcept
{
    SpanStart s;
    s.len = remaining;
    if (gateWasOpen)
    {
        const uint32_t c = static_cast<uint32_t> (v.controlCounter);
        const uint32_t phase = c % kControlInterval;
        if (controlGateOpen (v))
        {
            const int toNextStep = kControlInterval - static_cast<int> (phase);
            s.len = s.len < toNextStep ? s.len : toNextStep;
            s.counter = c;
            s.timed = true;
        }
        else
            v.controlCounter = static_cast<int> (c + 1u); // the glide settled: the counter stops here
    }
    s.len = s.len < kSpan ? s.len : kSpan;
    return s;
}

// Runs the control step when one is due and says how far the voice may render from here.
SpanStart beginSpan (Voice& v, int remaining) noexcept
{
    const bool gateWasOpen = controlGateOpen (v);
    if (controlStepDue (v))
        controlStep (v);
    return spanAfterControl (v, remaining, gateWasOpen);
}

// The voice renders len samples (no more than s.len) from the span start. A shorter span than the
// longest one leaves the next one to start off the step, so the rhythm is the same.
void commitSpan (Voice& v, const SpanStart& s, int len) noexcept
{
    if (s.timed)
        v.controlCounter = static_cast<int> (s.counter + static_cast<uint32_t> (len));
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

// ------------------------------------------------------------------------------------------------
// Voices side by side. The voices are independent of each other until they add into the bus, so a
// chunk is rendered group by group, each group of up to four voices stepping through the same
// spans (the shortest span any of them needs; a span cut shorter gives the same samples), and
// their mono outputs are panned into the bus afterwards in index order.

namespace qz
{
namespace
{
constexpr double kLanePhaseLimit = 549755813888.0; // 2^39 cycles: phase * table size stays below 2^52
constexpr double kLaneIncLimit = 1048576.0;        // so a whole chunk cannot pass 2^52 either

// The lane kernel covers phases that only grow, well inside the exact range of its index trick.
bool partialsFitLanes (const Voice& v) noexcept
{
    for (int k = 0; k < v.partialCount; ++k)
        if (! (v.partialPhase[k] >= 0.0 && v.partialPhase[k] < kLanePhaseLimit && v.partialInc[k] >= 0.0
               && v.partialInc[k] < kLaneIncLimit))
            return false;
    return v.partialCount > 0;
}

// The same for the FM pair, whose carrier phase also takes the modulation (at most 0.12 times the
// index either way) and so may dip below zero.
bool fmFitsLanes (const Voice& v) noexcept
{
    return v.fmCarrierPhase >= 0.0 && v.fmCarrierPhase < kLanePhaseLimit && v.fmModPhase >= 0.0
           && v.fmModPhase < kLanePhaseLimit && v.fmCarrierInc >= 0.0 && v.fmCarrierInc < kLaneIncLimit
           && v.fmModInc >= 0.0 && v.fmModInc < kLaneIncLimit && std::abs (v.fmIndex) < 1.0e6f;
}

int laneOrder (const Voice& v) noexcept
{
    const int wave = v.subtractiveOn ? v.instrument->wave : kWaveNone;
    return (wave + 1) * 128 + (v.stringOn ? 64 : 0) + v.partialCount * 2 + (v.fmIndex > kFmFloor ? 1 : 0);
}

// Where in the 16-sample control rhythm the voice's steps fall, or -1 for a voice that runs none.
int controlRhythm (const Voice& v) noexcept
{
    return controlGateOpen (v) ? static_cast<int> (static_cast<uint32_t> (v.controlCounter) % kControlInterval) : -1;
}

// A group's spans end at every control step of any of its voices, so voices whose steps fall apart
// would cut each other's spans short: each rhythm gets groups of its own. The voices without steps
// cut nothing and join the rhythm most voices share.
void rhythmsOf (const Voice* voices, int count, int* rhythm) noexcept
{
    int voicesOn[kControlInterval] = {};
    for (int v = 0; v < count; ++v)
        if (voices[v].active)
        {
            rhythm[v] = controlRhythm (voices[v]);
            voicesOn[rhythm[v] < 0 ? 0 : rhythm[v]] += rhythm[v] < 0 ? 0 : 1;
        }
    int common = 0;
    for (int r = 1; r < kControlInterval; ++r)
        common = voicesOn[r] > voicesOn[common] ? r : common;
    for (int v = 0; v < count; ++v)
        rhythm[v] = rhythm[v] < 0 ? common : rhythm[v];
}

// The voices of a group that one lane kernel runs side by side, with their running sums. Lanes past
// the used ones repeat voice 0 into a scratch sum; the kernel stores back only the used ones.
struct LaneGroup
{
    static constexpr int kLanes = 4;
    static_assert (kNoiseLanes == kLanes && kStringLanes == kLanes && kOscillatorLanes == kLanes);

    Voice* voices[kLanes];
    float* sums[kLanes];
    int used = 0;

    // Takes the group's voices that sound the whole span and pass fits; true when two or more do.
    template <typename Fits>
    bool gather (Voice* all, const int* ids, int size, const int* sounding, int len, Span* spans, float* scratchSum,
                 Fits&& fits) noexcept
    {
        for (int j = 0; j < size; ++j)
        {
            Voice& v = all[ids[j]];
            if (sounding[j] == len && fits (v))
            {
                voices[used] = &v;
                sums[used++] = spans[j].sum;
            }
        }
        if (used < 2)
            return false;
        for (int l = used; l < kLanes; ++l)
        {
            voices[l] = voices[0];
            sums[l] = scratchSum;
        }
        return true;
    }

    // Marks done the group's voices that ran here.
    void markDone (Voice* all, const int* ids, int size, bool* done) const noexcept
    {
        for (int j = 0; j < size; ++j)
            for (int l = 0; l < used; ++l)
                done[j] = done[j] || voices[l] == &all[ids[j]];
    }
};

// Runs the attack noise of the group's voices that still sound one, when two or more do; marks them done.
void noisesInLanes (Voice* voices, const int* ids, int size, const int* sounding, int len, Span* spans, bool* done,
                    float* scratchSum) noexcept
{
    LaneGroup lanes;
    if (! lanes.gather (voices, ids, size, sounding, len, spans, scratchSum,
                        [] (const Voice& v) noexcept { return v.clickAmp > 5.0e-5f; }))
        return;
    noiseLanes (lanes.voices, lanes.used, lanes.sums, len);
    lanes.markDone (voices, ids, size, done);
}

// Runs the strings of the group's voices that can share lanes, when two or more can; marks them done.
void stringsInLanes (Voice* voices, const int* ids, int size, const int* sounding, int len, Span* spans, bool* done,
                     float* scratchSum) noexcept
{
    LaneGroup lanes;
    if (! lanes.gather (voices, ids, size, sounding, len, spans, scratchSum,
                        [] (const Voice& v) noexcept { return stringFitsLanes (v); }))
        return;
    stringLanes (lanes.voices, lanes.used, lanes.sums, len);
    lanes.markDone (voices, ids, size, done);
}

// Runs the oscillators of the group's voices of one wave that can share lanes, when two or more
// can; marks them done.
void oscillatorsInLanes (Voice* voices, const int* ids, int size, const int* sounding, int len, Span* spans,
                         int wave, bool* done, float* scratchSum) noexcept
{
    static const float kNoModulation[kSpan] = {};
    LaneGroup lanes;
    if (! lanes.gather (voices, ids, size, sounding, len, spans, scratchSum, [wave] (const Voice& v) noexcept
                        { return v.subtractiveOn && v.instrument->wave == wave && oscillatorFitsLanes (v); }))
        return;
    const float* mods[LaneGroup::kLanes];
    float modulation[LaneGroup::kLanes][kSpan];
    for (int l = 0; l < lanes.used; ++l)
    {
        mods[l] = kNoModulation;
        if (lanes.voices[l]->pwmDepth > 0.0f)
        {
            pulseWidthSpan (*lanes.voices[l], modulation[l], len);
            mods[l] = modulation[l];
        }
    }
    for (int l = lanes.used; l < LaneGroup::kLanes; ++l)
        mods[l] = mods[0];
    oscillatorLanes (lanes.voices, lanes.used, lanes.sums, mods, len);
    lanes.markDone (voices, ids, size, done);
}

// Renders up to kPartialLanes voices over n samples of a chunk into their rows of mono. soundEnd
// gets how many of the chunk's samples each voice produced.
void renderGroup (Voice* voices, const int* ids, int size, int n, float tone, VoiceLaneScratch& scratch,
                  int* soundEnd) noexcept
{
    Span spans[kPartialLanes];
    float dummySum[kSpan], dummySaw[kSpan];
    bool live[kPartialLanes];
    for (int j = 0; j < size; ++j)
        live[j] = true;

    for (int pos = 0; pos < n;)
    {
        // The voices due a control step here take it together.
        SpanStart start[kPartialLanes];
        bool gateWasOpen[kPartialLanes];
        Voice* due[kPartialLanes];
        int dueCount = 0;
        for (int j = 0; j < size; ++j)
            if (live[j])
            {
                Voice& v = voices[ids[j]];
                gateWasOpen[j] = controlGateOpen (v);
                if (controlStepDue (v))
                    due[dueCount++] = &v;
            }
        if (dueCount > 0)
            controlStepGroup (due, dueCount);

        int len = n - pos;
        int liveCount = 0;
        for (int j = 0; j < size; ++j)
            if (live[j])
            {
                start[j] = spanAfterControl (voices[ids[j]], n - pos, gateWasOpen[j]);
                len = start[j].len < len ? start[j].len : len;
                ++liveCount;
            }
        if (liveCount == 0)
            return;

        int sounding[kPartialLanes];
        bool fmInLanes[kPartialLanes];
        PartialLane lanes[kPartialLanes];
        int laned = 0;
        for (int j = 0; j < size; ++j)
        {
            sounding[j] = 0;
            if (! live[j])
                continue;
            Voice& v = voices[ids[j]];
            sounding[j] = envelopeSpan (v, spans[j].env, len);
            // A voice that ends inside the span keeps its own span length for the counter, as alone.
            commitSpan (v, start[j], v.active ? len : start[j].len);
            fmInLanes[j] = false;
            if (sounding[j] == len && partialsFitLanes (v))
            {
                PartialLane& l = lanes[laned++];
                l = PartialLane { v.partialPhase, v.partialAmp, v.partialInc, v.partialSustain, v.partialDecay,
                                  v.partialCount, v.glideMode, spans[j].sum, spans[j].saw };
                if (v.fmIndex > kFmFloor && fmFitsLanes (v))
                {
                    l.fmCarrierPhase = &v.fmCarrierPhase;
                    l.fmModPhase = &v.fmModPhase;
                    l.fmIndex = &v.fmIndex;
                    l.fmCarrierInc = v.fmCarrierInc;
                    l.fmModInc = v.fmModInc;
                    l.fmLevel = v.fmLevel;
                    l.fmDecay = v.fmDecay;
                    fmInLanes[j] = true;
                }
            }
        }

        // One pair alone runs faster outside the lanes.
        int fmLaned = 0;
        for (int l = 0; l < laned; ++l)
            fmLaned += lanes[l].fmIndex != nullptr ? 1 : 0;
        if (fmLaned == 1)
            for (int j = 0; j < size; ++j)
                fmInLanes[j] = false;
        for (int l = 0; l < laned && fmLaned == 1; ++l)
            lanes[l].fmIndex = nullptr;

        const bool useLanes = laned >= 2;
        if (useLanes)
        {
            // Lanes without a voice run no partials into a scratch of their own.
            const PartialLane idle { nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, dummySum, dummySaw };
            std::fill (lanes + laned, lanes + kPartialLanes, idle);
            partialSumLanes (lanes, len, tone, tone * 0.6f > 0.0f);
        }

        // Each voice's blocks in their order: the partials and the FM pair, then the oscillators
        // (side by side where they can be), then the rest alone.
        bool oscillatorDone[kPartialLanes];
        for (int j = 0; j < size; ++j)
        {
            oscillatorDone[j] = false;
            if (sounding[j] == 0)
                continue;
            Voice& v = voices[ids[j]];
            bool inLanes = false;
            for (int l = 0; l < laned && useLanes; ++l)
                inLanes = inLanes || lanes[l].phase == v.partialPhase;
            if (! inLanes)
                partialsSpan (v, spans[j], sounding[j], tone);
            if (! (inLanes && fmInLanes[j]) && v.fmIndex > kFmFloor)
                fmSpan (v, spans[j].sum, sounding[j]);
        }
        int oscillators = 0;
        for (int j = 0; j < size; ++j)
            oscillators += sounding[j] > 0 && voices[ids[j]].subtractiveOn ? 1 : 0;
        for (int wave = kWaveSine; wave <= kWaveNarrowPulse && oscillators >= 2; ++wave)
            oscillatorsInLanes (voices, ids, size, sounding, len, spans, wave, oscillatorDone, dummySum);

        // The oscillators left out of the lanes run before the noise, which may run in lanes.
        for (int j = 0; j < size; ++j)
            if (sounding[j] > 0 && ! oscillatorDone[j] && voices[ids[j]].subtractiveOn)
            {
                oscillatorSpan (voices[ids[j]], spans[j].sum, sounding[j]);
                oscillatorDone[j] = true;
            }
        bool noiseDone[kPartialLanes] = {};
        noisesInLanes (voices, ids, size, sounding, len, spans, noiseDone, dummySum);
        for (int j = 0; j < size; ++j)
            if (sounding[j] > 0)
                spanBeforeString (voices[ids[j]], spans[j], sounding[j], tone, true, true, noiseDone[j]);

        bool stringDone[kPartialLanes] = {};
        stringsInLanes (voices, ids, size, sounding, len, spans, stringDone, dummySum);

        for (int j = 0; j < size; ++j)
        {
            if (sounding[j] == 0)
            {
                live[j] = live[j] && voices[ids[j]].active;
                continue;
            }
            Voice& v = voices[ids[j]];
            spanFromString (v, spans[j], sounding[j], scratch.mono[ids[j]] + pos, stringDone[j]);
            soundEnd[ids[j]] = pos + sounding[j];
            live[j] = v.active;
        }
        pos += len;
    }
}
} // namespace

void renderVoicesInLanes (Voice* voices, int count, float* left, float* right, int numSamples,
                          const SynthControls& controls, VoiceLaneScratch& scratch) noexcept
{
    count = count < kMaxLaneVoices ? count : kMaxLaneVoices;
    if (numSamples <= 0 || ! partialLanesSupported())
    {
        for (int v = 0; v < count; ++v)
            voices[v].render (left, right, numSamples, controls);
        return;
    }

    ensureSineTable();
    for (int v = 0; v < count; ++v)
        if (voices[v].active)
            startBlock (voices[v], controls);

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += kLaneChunk)
    {
        const int n = numSamples - chunkStart < kLaneChunk ? numSamples - chunkStart : kLaneChunk;

        // Voices with the same oscillator wave, with strings, and with the same number of partials
        // side by side waste the fewest lanes, and those with an FM pair sounding share its lanes;
        // but first, voices stepping at the same samples.
        int ids[kMaxLaneVoices], keys[kMaxLaneVoices];
        int soundEnd[kMaxLaneVoices], rhythm[kMaxLaneVoices];
        int active = 0;
        constexpr int kRhythmKey = 1024; // above every laneOrder
        rhythmsOf (voices, count, rhythm);
        for (int v = 0; v < count; ++v)
        {
            soundEnd[v] = 0;
            if (! voices[v].active)
                continue;
            const int key = rhythm[v] * kRhythmKey + laneOrder (voices[v]);
            int at = active++;
            for (; at > 0 && keys[at - 1] < key; --at)
            {
                ids[at] = ids[at - 1];
                keys[at] = keys[at - 1];
            }
            ids[at] = v;
            keys[at] = key;
        }
        if (active == 0)
            break;

        for (int g = 0, size = 0; g < active; g += size)
        {
            for (size = 1; size < kPartialLanes && g + size < active && keys[g + size] / kRhythmKey == keys[g] / kRhythmKey;)
                ++size;
            renderGroup (voices, ids + g, size, n, controls.tone, scratch, soundEnd);
        }

        float* const l = left + chunkStart;
        float* const r = right + chunkStart;
        for (int v = 0; v < count; ++v)
        {
            const float pl = voices[v].panLeft, pr = voices[v].panRight;
            const float* h = scratch.mono[v];
            for (int i = 0; i < soundEnd[v]; ++i)
            {
                l[i] += pl * h[i];
                r[i] += pr * h[i];
            }
        }
    }

    for (int v = 0; v < count; ++v)
        endBlock (voices[v]);
}

} // namespace qz
