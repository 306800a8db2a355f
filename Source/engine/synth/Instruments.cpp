/*
 * Builds the constant table of every sound a voice can copy at note start, one entry per pen kind
 * and colour. Each entry begins as a named Sound whose record is all zero, passes through a chain
 * of setters that each fill one group of Instrument fields, and is then turned into a plain
 * Instrument by the conversion operator inside the array initializer. The setters can be called in
 * any order and a later call of the same setter overwrites the earlier one. A group that a sound
 * never sets keeps the zeros from construction, which Instrument's field comments treat as "off"
 * for the oscillator level, string, ring and formant.
 */
#include "engine/synth/Instrument.h"

#include <initializer_list>

namespace qz
{
namespace
{
// Builds one record with the fields grouped as a sound designer thinks of them; anything a group
// does not set stays 0 (and the waveform stays "none"). Every step is constexpr, so the table is
// constant-initialised and safe to read from any static initialiser.
class Sound
{
public:
    // r() value-initialises the whole record, so the name pointer, every count, every partial slot
    // and every float start at zero before the two assignments below.
    constexpr explicit Sound (const char* name) : r()
    {
        r.name = name;
        // Zero is kWaveSine in the Wave enum, so without this line a sound that never calls osc
        // would record a sine wave instead of kWaveNone (-1).
        r.wave = kWaveNone;
    }

    // Keeps at most the 8 slots of Instrument::partials, in list order. An empty list gives
    // partialCount 0, and unused slots stay zero: Glass Keys passes 6 partials, so slots 6 and 7
    // keep ratio, amp and decay at 0.
    constexpr Sound partials (std::initializer_list<Instrument::Partial> list)
    {
        int count = 0;
        // The loop still walks the whole list but stops writing once 8 are kept, so a 10-entry
        // list yields partialCount 8 and the last two entries are dropped without any error.
        for (const auto& p : list)
            if (count < 8)
                r.partials[count++] = p;
        // The count is overwritten, not added to. A second partials call therefore replaces the
        // first, and any older entries past the new count are left in the array but lie beyond
        // partialCount.
        r.partialCount = count;
        // Each setter changes the object it is called on and then returns a copy by value, so a
        // chain such as Sound (...).partials (...).key (...) carries the record forward from copy
        // to copy.
        return *this;
    }

    // Sounds built only from the oscillator pass (0, 0) here, which stores the same zeros the
    // constructor already set.
    constexpr Sound key (float keyDecay, float keyAmp)
    {
        r.keyDecay = keyDecay;
        r.keyAmp = keyAmp;
        return *this;
    }

    // The decay is stored as given, in seconds. Sounds that never call fm keep fmIndex and fmLevel
    // at 0.
    constexpr Sound fm (float ratio, float index, float decaySec, float level)
    {
        r.fmRatio = ratio;
        r.fmIndex = index;
        r.fmDecay = decaySec;
        r.fmLevel = level;
        return *this;
    }

    // All arguments after the wave are floats in a fixed order, so a swapped pair still compiles.
    // Example, Round Bass: a single saw at level 0.42 (detune 0 means one oscillator), no sub, a 4
    // ms filter attack, a 0.35 s decay to sustain 0.55, and a cutoff of 240 Hz that rises by up to
    // 520 Hz at full envelope, plus 0.3 of the note frequency.
    constexpr Sound osc (Wave wave, float level, float detuneCents, float subLevel, float attackSec, float decaySec,
                         float sustain, float cutoffHz, float envHz, float keyTrack)
    {
        r.wave = wave;
        r.oscLevel = level;
        r.detuneCents = detuneCents;
        r.subLevel = subLevel;
        // The filter attack and decay arrive in seconds, unlike amp's attack and release in
        // milliseconds. Soft Pad, for instance, has a 0.11 s filter attack but a 12 ms amplitude
        // attack.
        r.filterAttack = attackSec;
        r.filterDecay = decaySec;
        r.filterSustain = sustain;
        r.cutoff = cutoffHz;
        r.envHz = envHz;
        r.keyTrack = keyTrack;
        return *this;
    }

    // The click length is in milliseconds and its tone ranges over 0..1.
    constexpr Sound click (float level, float ms, float tone)
    {
        r.clickLevel = level;
        r.clickMs = ms;
        r.clickTone = tone;
        return *this;
    }

    // Both times here are milliseconds, and releaseMs is the time the release takes to fall by 60
    // dB. For example, Cloud Bell's 600 means 0.6 s to drop to one thousandth of its level.
    constexpr Sound amp (float attackMs, float releaseMs, float gain, float panSpread)
    {
        r.attackMs = attackMs;
        r.releaseMs = releaseMs;
        r.gain = gain;
        r.panSpread = panSpread;
        return *this;
    }

    // stringLevel above 0 is what gives a sound the string part, since Instrument treats 0 as no
    // string. burstMs is milliseconds and damping and tone are 0..1.
    constexpr Sound string (float level, float damping, float burstMs, float tone)
    {
        r.stringLevel = level;
        r.stringDamping = damping;
        r.burstMs = burstMs;
        r.stringTone = tone;
        return *this;
    }

    // Instrument treats an amount of 0 as off, so a ratio set with a zero amount has no recorded
    // effect.
    constexpr Sound ring (float ratio, float amount)
    {
        r.ringRatio = ratio;
        r.ringAmount = amount;
        return *this;
    }

    // The rate is in Hz and the depth is added to the pulse width, which pulseWave keeps within
    // 0.05..0.95.
    constexpr Sound pwm (float depth, float rateHz)
    {
        r.pwmDepth = depth;
        r.pwmRate = rateHz;
        return *this;
    }

    // The two centre frequencies share one Q. The oscillator lane loop runs the formant only where
    // formantMix > 0, and then blends (1 - mix) of the dry signal with mix times the gained
    // band-passes. Wool Choir's 0.72, for instance, leaves 28% dry.
    constexpr Sound formant (float f1Hz, float f2Hz, float q, float mix)
    {
        r.formant1 = f1Hz;
        r.formant2 = f2Hz;
        r.formantQ = q;
        r.formantMix = mix;
        return *this;
    }

    constexpr Sound tremolo (float hz, float depth)
    {
        r.tremoloHz = hz;
        r.tremoloDepth = depth;
        return *this;
    }

    // The depth is in natural-log frequency units, so 0.004 swings the pitch by about a factor of
    // e^0.004, roughly 0.4% or 7 cents. onsetMs is in milliseconds.
    constexpr Sound vibrato (float hz, float depth, float onsetMs)
    {
        r.vibratoHz = hz;
        r.vibratoDepth = depth;
        r.vibratoOnsetMs = onsetMs;
        return *this;
    }

    // The level is the fraction of its starting level that the attack noise settles to, and the
    // band is 0..1.
    constexpr Sound breath (float level, float band)
    {
        r.breath = level;
        r.breathBand = band;
        return *this;
    }

    // An amount of 0 leaves the drive off.
    constexpr Sound drive (float amount)
    {
        r.drive = amount;
        return *this;
    }

    // The implicit conversion lets each finished chain stand directly as an element of
    // kInstruments, returning a copy of the record so the temporary Sound can end.
    constexpr operator Instrument() const { return r; }

private:
    // The record under construction; it is reached only through the setters and the conversion
    // above.
    Instrument r;
};
} // namespace

// Index = pen kind * 9 + colour: markers 0..8, chalk 9..17, pens 18..26, pencil crayons 27..35.
const Instrument kInstruments[kSounds] = {
    // 0
    Sound ("Glass Keys")
        .partials ({ { 1, 1, 2.4f },
                     { 2, 0.34f, 1.3f },
                     { 3, 0.16f, 0.75f },
                     { 4, 0.075f, 0.45f },
                     { 5, 0.04f, 0.32f },
                     { 7, 0.02f, 0.2f } })
        .key (0.45f, 0.7f)
        .fm (2, 0.55f, 0.22f, 0.35f)
        .click (0.045f, 6, 0.75f)
        .amp (1.5f, 170, 0.66f, 0.25f),
    // 1
    Sound ("Felt Keys")
        .partials ({ { 1, 1, 1.7f }, { 2, 0.22f, 0.8f }, { 3, 0.06f, 0.4f }, { 4, 0.02f, 0.25f } })
        .key (0.5f, 0.85f)
        .click (0.09f, 14, 0.15f)
        .amp (3, 220, 0.72f, 0.2f),
    // 2
    Sound ("Soft Mallet")
        .partials ({ { 1, 1, 0.55f }, { 4, 0.38f, 0.22f }, { 9.95f, 0.1f, 0.11f }, { 2, 0.06f, 0.3f } })
        .key (0.55f, 0.8f)
        .click (0.12f, 4, 0.4f)
        .amp (1, 130, 0.5f, 0.3f),
    // 3
    Sound ("Music Box")
        .partials ({ { 1, 1, 2.6f },
                     { 2, 0.28f, 1.9f },
                     { 2.76f, 0.22f, 1.3f },
                     { 5.4f, 0.1f, 0.6f },
                     { 8.93f, 0.04f, 0.25f } })
        .key (0.5f, 0.9f)
        .fm (3, 0.35f, 0.12f, 0.25f)
        .click (0.05f, 2.5f, 0.9f)
        .amp (1, 320, 0.55f, 0.35f),
    // 4
    Sound ("Digital Toy")
        .partials ({ { 1, 0.6f, 0.35f } })
        .key (0.3f, 0.5f)
        .osc (kWaveNarrowPulse, 0.55f, 0, 0, 0.002f, 0.22f, 0.45f, 3200, 1800, 0.4f)
        .click (0, 1, 0.5f)
        .amp (1, 70, 0.5f, 0.2f),
    // 5
    Sound ("Airy Pluck")
        .partials ({ { 1, 1, 0.95f }, { 2, 0.2f, 0.5f }, { 3, 0.08f, 0.3f } })
        .key (0.4f, 0.6f)
        .osc (kWaveTriangle, 0.28f, 4, 0, 0.03f, 0.4f, 0.55f, 2400, 600, 0.5f)
        .click (0.22f, 85, 0.55f)
        .amp (2, 190, 0.62f, 0.3f),
    // 6
    Sound ("Soft Pad")
        .key (0, 0)
        .osc (kWaveSaw, 1, 9, 0, 0.11f, 0.5f, 0.85f, 780, 520, 0.45f)
        .click (0, 1, 0.5f)
        .amp (12, 420, 0.46f, 0.4f),
    // 7
    Sound ("Round Bass")
        .partials ({ { 1, 1, 1.1f } })
        .key (0.3f, 0)
        .osc (kWaveSaw, 0.42f, 0, 0, 0.004f, 0.35f, 0.55f, 240, 520, 0.3f)
        .click (0.035f, 9, 0.1f)
        .amp (2.5f, 120, 0.78f, 0.05f),
    // 8
    Sound ("Muted Pluck")
        .partials ({ { 1, 1, 0.38f }, { 2, 0.45f, 0.19f }, { 3, 0.22f, 0.11f }, { 5, 0.07f, 0.06f } })
        .key (0.5f, 0.7f)
        .click (0.16f, 5, 0.45f)
        .amp (1, 90, 0.5f, 0.3f),
    // 9
    Sound ("Dust Piano")
        .partials ({ { 1, 0.3f, 0.9f } })
        .key (0.5f, 0.9f)
        .click (0.3f, 26, 0.3f)
        .amp (2, 180, 0.62f, 0.2f)
        .string (1.05f, 0.42f, 6, 0.45f)
        .drive (0.12f),
    // 10
    Sound ("Chalk Rhodes")
        .partials ({ { 1, 0.85f, 2.2f }, { 4, 0.09f, 0.45f } })
        .key (0.45f, 0.8f)
        .fm (14, 1.7f, 0.14f, 0.5f)
        .click (0.05f, 8, 0.5f)
        .amp (2, 240, 0.6f, 0.18f)
        .drive (0.34f),
    // 11
    Sound ("Wood Block")
        .partials ({ { 1, 1, 0.28f }, { 2.72f, 0.55f, 0.13f }, { 5.41f, 0.28f, 0.07f }, { 8.93f, 0.1f, 0.04f } })
        .key (0.7f, 0.6f)
        .click (0.55f, 4, 0.55f)
        .amp (0.6f, 70, 0.52f, 0.32f)
        .drive (0.1f),
    // 12
    Sound ("Cloud Bell")
        .partials ({ { 1, 0.9f, 4.5f },
                     { 2.76f, 0.5f, 3 },
                     { 5.4f, 0.28f, 2 },
                     { 8.93f, 0.14f, 1.3f },
                     { 11.34f, 0.07f, 0.9f } })
        .key (0.35f, 0.7f)
        .click (0.06f, 9, 0.8f)
        .amp (2, 600, 0.5f, 0.3f)
        .tremolo (2.7f, 0.35f),
    // 13
    Sound ("Breath Box")
        .partials ({ { 1, 0.22f, 1.2f }, { 2, 0.06f, 0.7f } })
        .key (0.4f, 0.8f)
        .osc (kWaveTriangle, 0.3f, 0, 0, 0.09f, 0.6f, 0.75f, 900, 700, 0.35f)
        .click (0.55f, 120, 0.65f)
        .amp (60, 260, 0.92f, 0.25f)
        .vibrato (4.6f, 0.004f, 320)
        .breath (0.42f, 0.85f),
    // 14
    Sound ("Nylon Pluck")
        .partials ({ { 1, 0.2f, 0.8f } })
        .key (0.5f, 0.8f)
        .click (0.32f, 12, 0.22f)
        .amp (1, 150, 0.6f, 0.3f)
        .string (1, 0.4f, 4.5f, 0.34f),
    // 15
    Sound ("Wool Choir")
        .key (0, 0)
        .osc (kWaveSaw, 0.55f, 9, 0.1f, 0.35f, 1.2f, 0.85f, 700, 260, 0.1f)
        .click (0.03f, 60, 0.25f)
        .amp (240, 700, 0.8f, 0.45f)
        .formant (620, 1180, 5.5f, 0.72f)
        .vibrato (4.9f, 0.0026f, 500),
    // 16
    Sound ("Round Sub")
        .key (0, 0)
        .osc (kWaveSine, 0.85f, 0, 0.55f, 0.006f, 0.55f, 0.55f, 130, 340, 0.14f)
        .click (0.05f, 16, 0.06f)
        .amp (3, 180, 0.86f, 0)
        .drive (0.22f),
    // 17
    Sound ("Felt Marimba")
        .partials ({ { 1, 1, 0.85f }, { 3.93f, 0.32f, 0.28f }, { 9.22f, 0.1f, 0.11f }, { 15.1f, 0.03f, 0.05f } })
        .key (0.6f, 0.8f)
        .click (0.2f, 7, 0.28f)
        .amp (1, 120, 0.6f, 0.28f),
    // 18
    Sound ("FM Tines")
        .partials ({ { 1, 0.55f, 1.8f } })
        .key (0.4f, 0.75f)
        .fm (2, 3.4f, 0.22f, 0.85f)
        .click (0.05f, 5, 0.9f)
        .amp (1, 200, 0.56f, 0.2f)
        .drive (0.15f),
    // 19
    Sound ("Pulse Keys")
        .key (0, 0)
        .osc (kWaveNarrowPulse, 0.7f, 0, 0.25f, 0.002f, 0.35f, 0.25f, 420, 2600, 0.3f)
        .click (0.1f, 4, 0.85f)
        .amp (0.5f, 110, 0.82f, 0.22f)
        .pwm (0.55f, 0.35f),
    // 20
    Sound ("Ring Marimba")
        .partials ({ { 1, 1, 0.7f }, { 3.93f, 0.22f, 0.24f }, { 9.22f, 0.06f, 0.09f } })
        .key (0.6f, 0.8f)
        .click (0.14f, 5, 0.6f)
        .amp (0.8f, 110, 0.48f, 0.3f)
        .ring (3.71f, 0.45f),
    // 21
    Sound ("FM Bell")
        .partials ({ { 1, 0.35f, 3.2f } })
        .key (0.3f, 0.6f)
        .fm (3.51f, 4.2f, 1.5f, 0.9f)
        .click (0.04f, 6, 0.95f)
        .amp (1, 900, 0.2f, 0.35f),
    // 22
    Sound ("Chip Lead")
        .key (0, 0)
        .osc (kWavePulse, 0.62f, 0, 0, 0.001f, 0.3f, 0.55f, 15000, 0, 0)
        .click (0.02f, 3, 1)
        .amp (0.4f, 60, 0.7f, 0.15f)
        .ring (2, 0.22f)
        .pwm (0.35f, 6)
        .drive (0.3f),
    // 23
    Sound ("Saw Pluck")
        .key (0, 0)
        .osc (kWaveSaw, 0.72f, 4, 0.12f, 0.001f, 0.2f, 0, 300, 4200, 0.45f)
        .click (0.07f, 3, 0.8f)
        .amp (0.4f, 90, 0.86f, 0.25f)
        .drive (0.2f),
    // 24
    Sound ("Vox Pad")
        .key (0, 0)
        .osc (kWaveSaw, 0.5f, 14, 0.06f, 0.5f, 1.6f, 0.9f, 1100, 300, 0.1f)
        .click (0.02f, 80, 0.4f)
        .amp (300, 800, 0.88f, 0.5f)
        .formant (420, 2100, 7, 0.8f)
        .vibrato (5.4f, 0.0022f, 600),
    // 25
    Sound ("Reese Bass")
        .key (0, 0)
        .osc (kWaveSaw, 0.8f, 16, 0.3f, 0.004f, 0.7f, 0.7f, 150, 260, 0.18f)
        .click (0.03f, 12, 0.1f)
        .amp (2, 150, 0.82f, 0.1f)
        .drive (0.28f),
    // 26
    Sound ("Steel Pluck")
        .partials ({ { 1, 0.14f, 0.9f }, { 2.02f, 0.09f, 0.6f } })
        .key (0.5f, 0.75f)
        .click (0.26f, 2.5f, 1)
        .amp (0.6f, 140, 0.56f, 0.3f)
        .string (1, 0.3f, 1.1f, 0.95f)
        .drive (0.26f),
    // 27
    Sound ("Toy Piano")
        .partials ({ { 1, 1, 0.55f }, { 4.12f, 0.45f, 0.2f }, { 10.7f, 0.2f, 0.09f }, { 19.4f, 0.07f, 0.04f } })
        .key (0.65f, 0.55f)
        .click (0.42f, 4, 0.9f)
        .amp (0.5f, 90, 0.5f, 0.28f)
        .drive (0.16f),
    // 28
    Sound ("Kalimba")
        .partials ({ { 1, 0.42f, 0.55f }, { 5.4f, 0.12f, 0.16f } })
        .key (0.6f, 0.85f)
        .click (0.22f, 5, 0.4f)
        .amp (0.6f, 110, 0.6f, 0.3f)
        .string (0.95f, 0.46f, 3.4f, 0.36f),
    // 29
    Sound ("Vibraphone")
        .partials ({ { 1, 1, 3.4f }, { 4, 0.3f, 1.6f }, { 9.6f, 0.1f, 0.7f }, { 16, 0.03f, 0.35f } })
        .key (0.45f, 0.75f)
        .click (0.08f, 8, 0.35f)
        .amp (1.5f, 500, 0.56f, 0.3f)
        .tremolo (5.4f, 0.55f),
    // 30
    Sound ("Glockenspiel")
        .partials ({ { 1, 0.85f, 2.2f },
                     { 2.97f, 0.55f, 1.5f },
                     { 5.81f, 0.3f, 0.9f },
                     { 9.72f, 0.16f, 0.5f },
                     { 14.4f, 0.06f, 0.25f } })
        .key (0.55f, 0.5f)
        .click (0.3f, 3, 1)
        .amp (0.4f, 320, 0.44f, 0.35f),
    // 31
    Sound ("Harp")
        .partials ({ { 1, 0.14f, 1.4f } })
        .key (0.45f, 0.8f)
        .click (0.07f, 6, 0.62f)
        .amp (2, 420, 0.84f, 0.35f)
        .string (1, 0.08f, 5, 0.62f)
        .formant (300, 880, 2.4f, 0.38f),
    // 32
    Sound ("Tubular Bell")
        .partials ({ { 1, 0.9f, 5 }, { 1.005f, 0.8f, 4.6f }, { 2.76f, 0.35f, 2.6f }, { 5.4f, 0.15f, 1.4f } })
        .key (0.3f, 0.65f)
        .click (0.24f, 6, 0.7f)
        .amp (1, 900, 0.3f, 0.35f),
    // 33
    Sound ("Reed Organ")
        .partials ({ { 1, 0.7f, 30 },
                     { 2, 0.42f, 30 },
                     { 3, 0.22f, 30 },
                     { 4, 0.14f, 30 },
                     { 6, 0.07f, 30 },
                     { 8, 0.04f, 30 } })
        .key (0, 0.5f)
        .osc (kWaveTriangle, 0.16f, 0, 0, 0.05f, 2, 0.95f, 2400, 0, 0)
        .click (0.03f, 40, 0.3f)
        .amp (26, 180, 0.58f, 0.25f)
        .vibrato (5.2f, 0.0032f, 420),
    // 34
    Sound ("Upright Bass")
        .partials ({ { 1, 0.1f, 0.5f } })
        .key (0.5f, 0.9f)
        .click (0.34f, 30, 0.12f)
        .amp (3, 170, 0.86f, 0.05f)
        .string (1, 0.5f, 10, 0.24f)
        .drive (0.2f),
    // 35
    Sound ("Ukulele")
        .partials ({ { 1, 0.12f, 0.4f } })
        .key (0.55f, 0.8f)
        .click (0.2f, 5, 0.5f)
        .amp (0.8f, 110, 1.28f, 0.3f)
        .string (1, 0.22f, 1.4f, 0.86f)
        .formant (410, 1320, 3.2f, 0.55f),
};

} // namespace qz
