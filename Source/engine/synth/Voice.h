#pragma once

#include "engine/synth/Instrument.h"
#include "engine/synth/SynthControls.h"

#include <cstdint>
#include <vector>

namespace qz
{

// One note of the synthesizer: plain state, started by PolySynth::noteOn and rendered in place.
// Several fields share a name with an Instrument field but not its unit; the comments say which.
struct Voice
{
    static constexpr int kMaxPartials = 8;
    static constexpr int kStringBufferSize = 4096;

    // --- life
    bool active = false;
    int note = -1;
    int channel = 1;   // 1..16
    bool live = false; // started by a key of a MIDI keyboard, not by the drawing

    // --- plucked string
    std::vector<float> stringBuffer; // exactly kStringBufferSize once sized
    int stringWrite = 0;
    float stringDelay = 0.0f; // loop length in samples, 4..4092
    float stringFeedback = 0.0f;
    float stringDamp = 0.0f;
    float stringLowpass = 0.0f;
    float stringLevel = 0.0f;
    float stringPeak = 0.0f; // decaying peak of the loop, used to end the voice
    bool stringOn = false;

    // --- filter states
    float formantLow1 = 0.0f, formantBand1 = 0.0f, formantLow2 = 0.0f, formantBand2 = 0.0f;
    float noiseLow = 0.0f, noiseBand = 0.0f;

    // --- formant: two band-passes, mixed into the dry signal by formantMix at these shares
    static constexpr float kFormantGain1 = 0.9f;
    static constexpr float kFormantGain2 = 0.6f;
    float formantCoef1 = 0.0f, formantCoef2 = 0.0f;
    float formantDamping = 0.5f;
    float formantMix = 0.0f;

    // --- noise
    float noiseBandCoef = 0.0f, noiseBandDamping = 0.5f;
    float noiseBandMix = 0.0f;
    float noiseFloor = 0.0f;

    // --- ring modulator (phase in cycles, increment per sample)
    float ringPhase = 0.0f, ringInc = 0.0f, ringAmount = 0.0f;

    // --- pulse-width LFO (cycles)
    float pwmPhase = 0.0f, pwmInc = 0.0f, pwmDepth = 0.0f;

    // --- tremolo (cycles)
    float tremoloPhase = 0.0f, tremoloInc = 0.0f, tremoloDepth = 0.0f;

    // --- vibrato
    float vibratoPhase = 0.0f;    // radians, not wrapped
    float vibratoInc = 0.0f;      // radians per 16-sample control step
    float vibratoDepth = 0.0f;    // natural-log frequency units
    float vibratoOnset = 0.0f;    // fade-in 0..1
    float vibratoOnsetInc = 0.0f; // per control step

    // --- drive
    float drive = 0.0f, driveMakeup = 1.0f;

    // --- sound
    const Instrument* instrument = &kInstruments[0];
    double sampleRate = 44100.0;
    double frequency = 440.0; // Hz, current
    uint32_t rng = 1;
    float velocityGain = 1.0f;
    float gain = 0.5f;
    float panLeft = 0.7f, panRight = 0.7f;

    // --- additive partials
    int partialCount = 0;
    double partialPhase[kMaxPartials] = {}; // cycles, never wrapped
    double partialInc[kMaxPartials] = {};   // cycles per sample
    float partialAmp[kMaxPartials] = {};    // decays toward partialSustain
    float partialDecay[kMaxPartials] = {};  // per-sample multiplier
    float partialRatio[kMaxPartials] = {};
    float partialSustain[kMaxPartials] = {};
    float partialSustainBase[kMaxPartials] = {};

    // --- envelope
    float releaseMs = 150.0f; // milliseconds: 60 dB release time before the decay stretch

    // --- FM pair
    float fmIndex = 0.0f; // decays per sample; also scales the pair's output
    float fmLevel = 0.0f;
    float fmDecay = 1.0f; // per-sample multiplier (the record holds seconds)
    float fmRatio = 1.0f;
    double fmCarrierPhase = 0.0, fmModPhase = 0.0;
    double fmCarrierInc = 0.0, fmModInc = 0.0;

    // --- pitch (natural log of Hz)
    double logFreq = 0.0;
    double logFreqMid = 0.0;
    double logFreqTarget = 0.0;
    double glideCoef = 0.1;   // per control step
    double detuneRatio = 1.0; // ratio of the sound's two oscillators
    float detuneCents = 0.0f; // cents: this voice's own random detune, -1.5..+1.5 (not the sound's spread)
    int controlCounter = 0;
    bool glideMode = false;
    float driftPhase = 0.0f, driftInc = 0.0f, driftDepth = 0.0f; // radians, not wrapped

    // --- oscillator and filter
    bool subtractiveOn = false;
    double oscPhaseA = 0.0, oscPhaseB = 0.0, subPhase = 0.0;
    double oscIncA = 0.0, oscIncB = 0.0, subInc = 0.0;
    float filterEnv = 0.0f;
    float filterAttackInc = 0.0f;
    float filterDecay = 1.0f; // per-sample multiplier toward filterSustain (the record holds seconds)
    float filterSustain = 0.0f;
    float cutoffHz = 1000.0f;
    float envAmountHz = 0.0f;
    float keyTrackHz = 0.0f;
    float lowpass1 = 0.0f, lowpass2 = 0.0f;
    int filterStage = 0; // 1 attack, 2 decay/sustain

    // --- click and noise
    float clickAmp = 0.0f;
    float clickDecay = 1.0f; // per-sample multiplier toward noiseFloor
    float clickLowpassCoef = 1.0f;
    float clickNoise = 0.0f;

    // --- amplitude envelope
    float ampEnv = 0.0f;
    float releaseCoef = 1.0f; // per-sample multiplier while releasing
    int envStage = 0;         // 0 idle, 1 attack, 2 sustain, 3 release
    int attackSamples = 8;
    int attackCounter = 0;

    // The normal note end: a 60 dB fall over releaseMs stretched by 2^(2 * decay), at least 8 samples.
    void release (float decay) noexcept;

    // A forced release of the given length at the given rate, whatever the stage.
    void fadeOut (float ms, double rate) noexcept;

    // Moves a sounding voice to another note, gliding there over about glideMs.
    void retarget (int newNote, float glideMs) noexcept;

    // Adds the next numSamples samples into left and right. May end the voice.
    void render (float* left, float* right, int numSamples, const SynthControls& controls) noexcept;

    // One sample of the waveform oscillator; mod shifts the pulse width.
    static float osc (int wave, double phase, double inc, float mod) noexcept;

    bool isReleasing() const noexcept { return envStage == 3; }
};

} // namespace qz
