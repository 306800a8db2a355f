#pragma once

#include "engine/model/Pens.h"

#include <cstdint>

namespace qz
{

// Oscillator waveforms of Instrument::wave.
enum Wave : int
{
    kWaveNone = -1,
    kWaveSine = 0,
    kWaveTriangle = 1,
    kWaveSaw = 2,
    kWavePulse = 3,
    kWaveNarrowPulse = 4
};

// One sound: every value a voice copies at note start. Plain constant data so the table can live in
// read-only storage. (Its natural note range, which only the scan engine reads, is in kSoundRanges.)
// Units differ between fields that share a name with a voice field; each is stated below.
struct Instrument
{
    struct Partial
    {
        float ratio;    // frequency as a multiple of the note frequency
        float amp;      // linear start amplitude
        float decaySec; // decay time constant, seconds
    };

    const char* name;
    int partialCount; // 0..8
    Partial partials[8];
    float keyDecay; // how much faster partials decay above note 60
    float keyAmp;   // how much quieter upper partials and FM are above note 60

    float fmRatio; // modulator / carrier frequency ratio
    float fmIndex; // start modulation index
    float fmDecay; // seconds: time constant of the index (the voice's fmDecay is a per-sample multiplier)
    float fmLevel;

    int wave;            // -1 none, 0 sine, 1 triangle, 2 saw, 3 pulse, 4 narrow pulse
    float oscLevel;      // 0 = no oscillator
    float detuneCents;   // cents either side of the note for the two oscillators; 0 = one oscillator
    float subLevel;      // sine one octave below
    float filterAttack;  // seconds
    float filterDecay;   // seconds: time constant (the voice's filterDecay is a per-sample multiplier)
    float filterSustain; // 0..1
    float cutoff;        // Hz
    float envHz;         // Hz added at full envelope
    float keyTrack;      // fraction of the note frequency added to the cutoff

    float clickLevel;
    float clickMs;   // milliseconds
    float clickTone; // 0..1

    float attackMs;  // milliseconds
    float releaseMs; // milliseconds: 60 dB fall time of the release
    float gain;
    float panSpread; // 0..1

    float stringLevel;   // 0 = no string
    float stringDamping; // 0..1
    float burstMs;       // milliseconds
    float stringTone;    // 0..1

    float ringRatio;
    float ringAmount; // 0..1, 0 = off

    float pwmDepth;
    float pwmRate; // Hz

    float formant1; // Hz
    float formant2; // Hz
    float formantQ;
    float formantMix; // 0..1, 0 = off

    float tremoloHz;
    float tremoloDepth; // 0..1

    float vibratoHz;
    float vibratoDepth;   // natural-log frequency units
    float vibratoOnsetMs; // milliseconds

    float breath;     // level the attack noise settles to, as a fraction of its start
    float breathBand; // 0..1
    float drive;      // 0 = off
};

// Indexed by sound = pen kind * kPenColours + colour.
extern const Instrument kInstruments[kSounds];

} // namespace qz
