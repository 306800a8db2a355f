#pragma once

#include "engine/synth/ControlStep.h"
#include "engine/synth/SynthControls.h"
#include "engine/synth/Voice.h"

#include <cstdint>

// The voice render's blocks, shared by the one-voice render (VoiceRender.cpp) and the lane render
// (VoiceLanes.cpp). A voice renders in spans: the pitch-dependent values change only at control
// steps, so between two steps each sound block runs as its own tight loop into a scratch sum. The
// blocks add into the sum in the same order as a sample-by-sample mix would, so the result is the
// same to the last bit; only the work is grouped differently.

namespace qz::spans
{
constexpr int kSpan = 256;             // scratch length; longer runs are split
constexpr float kFmFloor = 5.0e-4f;    // the FM pair is skipped once its index is not above this
constexpr float kClickFloor = 5.0e-5f; // the attack noise stops once its level is not above this

// Scratch for one span: the voice's mono sum, its amplitude envelope and the tone saw (which
// is computed with the first partial but mixed after the noise).
struct Span
{
    float sum[kSpan];
    float env[kSpan];
    float saw[kSpan];
};

// Where a span starts in the control rhythm: the counter before it, and whether the glide, drift or
// vibrato still runs (then the counter moves on by the span's length).
struct SpanStart
{
    uint32_t counter = 0;
    bool timed = false;
    int len = 0; // the longest span the voice can render from here
};

// Which blocks a caller has already run for the span (side by side with other voices).
struct DoneBlocks
{
    bool fm = false, oscillator = false, noise = false, string = false;
};

inline bool controlGateOpen (const Voice& v) noexcept
{
    return v.logFreq != v.logFreqTarget || v.driftDepth > 0.0f || v.vibratoDepth > 0.0f;
}

// A control step is due at the span's start: the glide, drift or vibrato runs and the counter is on
// the control rhythm. The counter wraps modulo 2^32 (a multiple of the interval), so a note held
// for days keeps its control rhythm instead of overflowing.
inline bool controlStepDue (const Voice& v) noexcept
{
    return controlGateOpen (v) && static_cast<uint32_t> (v.controlCounter) % kControlInterval == 0;
}

// Says how far the voice may render with fixed increments, at most `remaining` samples and one
// scratch span, once the control step due (if any) has run; gateWasOpen is controlGateOpen from
// before that step.
inline SpanStart spanAfterControl (Voice& v, int remaining, bool gateWasOpen) noexcept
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

// The voice renders len samples (no more than s.len) from the span start. A shorter span than the
// longest one leaves the next one to start off the step, so the rhythm is the same.
inline void commitSpan (Voice& v, const SpanStart& s, int len) noexcept
{
    if (s.timed)
        v.controlCounter = static_cast<int> (s.counter + static_cast<uint32_t> (len));
}

// Fills env[0..len) and returns how many samples the voice still sounds (fewer than len when
// its release ends inside the span, which also ends the voice).
int envelopeSpan (Voice& v, float* env, int len) noexcept;

// The additive partials, and alongside the first one the tone saw's samples; they start the sum.
void partialsSpan (Voice& v, Span& s, int len, float tone) noexcept;

void fmSpan (Voice& v, float* sum, int len) noexcept;

// The pulse-width LFO's offsets for the span; moves the LFO on.
void pulseWidthSpan (Voice& v, float* mod, int len) noexcept;

// The oscillator pair, sub, filter and formant, added into the sum.
void oscillatorSpan (Voice& v, float* sum, int len) noexcept;

// The attack noise, added into the sum.
void noiseSpan (Voice& v, float* sum, int len) noexcept;

// The plucked string, added into the sum.
void stringSpan (Voice& v, float* sum, int len) noexcept;

// Ring modulation, amplitude, tremolo and drive: the voice's mono output h before the pan.
void outputSpan (Voice& v, const Span& s, float* h, int len) noexcept;

// The blocks after the partials up to the string, in the order they add into the sum.
inline void spanBeforeString (Voice& v, Span& s, int sounding, float tone, DoneBlocks done = {}) noexcept
{
    const bool withSaw = tone * 0.6f > 0.0f && v.partialCount > 0;
    if (! done.fm && v.fmIndex > kFmFloor)
        fmSpan (v, s.sum, sounding);
    if (v.subtractiveOn && ! done.oscillator)
        oscillatorSpan (v, s.sum, sounding);
    if (! done.noise && v.clickAmp > kClickFloor)
        noiseSpan (v, s.sum, sounding);
    if (withSaw)
        for (int i = 0; i < sounding; ++i)
            s.sum[i] += s.saw[i];
}

// The string and the output stage, ending in the mono output h.
inline void spanFromString (Voice& v, Span& s, int sounding, float* h, DoneBlocks done = {}) noexcept
{
    if (v.stringOn && ! done.string)
        stringSpan (v, s.sum, sounding);
    outputSpan (v, s, h, sounding);
}

// What a voice does at the start and the end of each block, around its spans.
void startBlock (Voice& v, const SynthControls& controls) noexcept;
void endBlock (Voice& v) noexcept;
} // namespace qz::spans
