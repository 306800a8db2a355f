/*
 * Runs a fixed set of voices. noteOn picks a free voice or steals the quietest, draws per-note
 * randomness from a hash of note and channel, then runs the set-up helpers in a fixed order,
 * because later steps read fields written by earlier ones. The release, fade and kill calls walk
 * every voice and act on those whose flags and note or channel match. render either hands all
 * voices to the four-lane renderer or runs each voice alone; setLaneWidth chooses which, and the
 * constructor calls it once. play turns each NoteEvent into one of these calls.
 */
#include "engine/synth/PolySynth.h"

#include "common/Clamp.h"
#include "common/HostValues.h"
#include "engine/maths/Constants.h"
#include "engine/maths/SineTable.h"
#include "engine/synth/ControlStep.h"
#include "engine/synth/PartialLanes.h"
#include "engine/synth/SynthRandom.h"

#include <algorithm>
#include <cmath>

namespace qz
{

namespace
{
// Natural log of 0.001. releaseCoef is exp(kLn0001 / releaseSamples), so after that many
// multiplications the level has fallen to 0.001. For example, 100 ms at 48 kHz is 4800 samples,
// which gives a coefficient of about 0.99856.
constexpr float kLn0001 = -6.9077554f;
constexpr float kRetriggerFadeMs = 12.0f;

// How loud a voice is, roughly: the quietest one is stolen when all are busy.
float loudnessEstimate (const Voice& v) noexcept
{
    // The filter envelope counts only for voices whose subtractive oscillator is on, since it is
    // not set up for the others.
    return v.ampEnv * (v.partialAmp[0] + 0.2f * v.fmIndex + (v.subtractiveOn ? v.filterEnv : 0.0f));
}

// Values shared by several set-up steps of one note.
struct NoteShape
{
    float velocityGain, vf; // loudness and brightness from velocity
    float o;                // decay stretch 1..4
    float t;                // faster decays up the keyboard
    float u;                // less brightness up the keyboard
    float g;                // brightness of upper partials
};

// With velocity 127, velocityGain and vf are both 1; with velocity 0 they are 0.42 and 0.72. m is
// 0 at middle C and 1 three octaves up, clamped to ±1.5. So t and u change only above note 60; for
// example, note 96 with keyDecay 1 gives t = 2^-1.5, about 0.354.
NoteShape noteShape (const Instrument& r, int note, int velocity, float r2, const SynthControls& c) noexcept
{
    NoteShape s;
    const float v = clampf (static_cast<float> (velocity) / 127.0f, 0.0f, 1.0f);
    s.velocityGain = 0.42f + 0.58f * std::pow (v, 1.3f);
    s.vf = 0.72f + 0.28f * v;
    const float m = clampf (static_cast<float> (note - 60) / 36.0f, -1.5f, 1.5f);
    s.o = std::exp2 (2.0f * c.decay);
    s.t = std::exp2 (-1.5f * r.keyDecay * std::max (m, 0.0f));
    s.u = 1.0f - 0.75f * r.keyAmp * clampf (m, 0.0f, 1.0f);
    s.g = (1.0f + 0.75f * c.tone) * s.u * s.vf * (1.0f + 0.06f * (r2 - 0.5f));
    return s;
}

void setUpPartials (Voice& v, const Instrument& r, const NoteShape& s, float srf) noexcept
{
    // Every slot is reset, not just the sounding ones, so nothing from the voice's previous note
    // leaks into the unused partials.
    v.partialCount = std::min (std::max (r.partialCount, 0), Voice::kMaxPartials);
    for (int k = 0; k < Voice::kMaxPartials; ++k)
    {
        v.partialPhase[k] = 0.0;
        v.partialSustain[k] = 0.0f;
        if (k >= v.partialCount)
        {
            v.partialInc[k] = 0.0;
            v.partialAmp[k] = 0.0f;
            v.partialDecay[k] = 0.0f;
            v.partialRatio[k] = 0.0f;
            continue;
        }
        const Instrument::Partial& p = r.partials[k];
        v.partialInc[k] = p.ratio * v.frequency / v.sampleRate;
        // Only partials with a ratio above 1.01 get the brightness factor g; the fundamental keeps
        // its own level.
        v.partialAmp[k] = p.amp * (p.ratio > 1.01f ? s.g : 1.0f);
        v.partialRatio[k] = p.ratio;
        // A per-sample multiplier with the time constant floored at 10 ms. A decay stretch s.o of
        // 4 makes each partial ring four times as long.
        v.partialDecay[k] = std::exp (-1.0f / (std::max (p.decaySec * s.o * s.t, 0.01f) * srf));
        if (v.partialInc[k] > 0.45) // above the alias limit
            v.partialAmp[k] = 0.0f;
    }
}

void setUpFm (Voice& v, const Instrument& r, const NoteShape& s, float tone, float srf) noexcept
{
    v.fmIndex = (1.0f + 0.75f * tone) * r.fmIndex * s.u * s.vf;
    v.fmLevel = r.fmLevel;
    // The FM decay stretches only by the square root of s.o, so a stretch of 4 doubles it.
    v.fmDecay = std::exp (-1.0f / (std::max (std::sqrt (s.o) * r.fmDecay, 0.01f) * srf));
    v.fmCarrierPhase = v.fmModPhase = 0.0;
    v.fmCarrierInc = v.frequency / v.sampleRate;
    v.fmModInc = r.fmRatio * v.frequency / v.sampleRate;
    v.fmRatio = r.fmRatio;
}

void setUpOscillator (Voice& v, const Instrument& r, const NoteShape& s, float tone, float srf) noexcept
{
    v.subtractiveOn = r.wave != kWaveNone && r.oscLevel > 0.0f;
    // When the oscillator is off, its fields keep their values from the voice's previous note.
    if (! v.subtractiveOn)
        return;
    // Oscillator A goes up by the detune ratio and B down by it. At 10 cents the ratio is about
    // 1.00579.
    v.detuneRatio = std::exp2 (r.detuneCents / 1200.0);
    v.oscIncA = v.frequency * v.detuneRatio / v.sampleRate;
    v.oscIncB = v.frequency / v.detuneRatio / v.sampleRate;
    v.subInc = 0.5 * v.frequency / v.sampleRate;
    v.oscPhaseA = 0.0;
    // B starts at a different phase from A, so the two saws do not begin in step.
    v.oscPhaseB = 0.37;
    v.subPhase = 0.0;
    v.filterStage = 1;
    v.filterEnv = 0.0f;
    // The attack increment is floored at one sample, so an attack of zero reaches the top in a
    // single step.
    v.filterAttackInc = 1.0f / std::max (r.filterAttack * srf, 1.0f);
    v.filterDecay = std::exp (-1.0f / std::max (r.filterDecay * s.o * srf, 1.0f));
    v.filterSustain = r.filterSustain;
    // Each unit of tone doubles the cutoff. Velocity moves it by at most 20 %: vf 0.72 gives a
    // factor of 0.944.
    v.cutoffHz = std::exp2 (tone) * r.cutoff * (0.2f * s.vf + 0.8f);
    v.envAmountHz = r.envHz * s.vf;
    v.keyTrackHz = static_cast<float> (v.frequency) * r.keyTrack;
    v.lowpass1 = v.lowpass2 = 0.0f;
}

// How much of each partial a held Glide note keeps: mostly the fundamental, a little of the
// low harmonics, less of inharmonic partials.
float glideSustainShare (float ratio) noexcept
{
    // Each test allows 0.05 of slack around its ratio. Ratio 4.02 falls to the near-integer case
    // (0.02) and 2.5 to the inharmonic one (0.04).
    if (std::abs (ratio - 1.0f) < 0.05f)
        return 0.85f;
    if (std::abs (ratio - 2.0f) < 0.05f)
        return 0.2f;
    if (std::abs (ratio - 3.0f) < 0.05f)
        return 0.07f;
    if (std::abs (ratio - std::round (ratio)) < 0.05f)
        return 0.02f;
    return 0.04f;
}

void setUpGlideSustain (Voice& v, const NoteShape& s, bool glide) noexcept
{
    if (glide && v.partialCount > 0)
    {
        for (int k = 0; k < v.partialCount; ++k)
        {
            const float ratio = v.partialRatio[k];
            const float share = glideSustainShare (ratio) * v.partialAmp[0] * (ratio > 1.01f ? s.u : 1.0f);
            v.partialSustain[k] = std::min (1.25f * v.partialAmp[k], share);
            if (v.partialInc[k] > 0.45)
                v.partialSustain[k] = 0.0f;
        }
    }
    // This runs even without Glide. setUpPartials zeroed every sustain, so the base values are
    // then all zero.
    for (int k = 0; k < Voice::kMaxPartials; ++k)
        v.partialSustainBase[k] = v.partialSustain[k];
}

void setUpClickAndEnvelope (Voice& v, const Instrument& r, bool glide, float srf) noexcept
{
    // Reads velocityGain, so noteOn must set it before calling here.
    v.clickAmp = (glide ? 0.5f : 1.0f) * v.velocityGain * r.clickLevel;
    v.clickDecay = std::exp (-1.0f / (std::max (r.clickMs, 0.5f) * 0.001f * srf));
    // The click's low-pass sits between 400 and 9400 Hz, set by clickTone squared, as 2π·f/sr
    // clamped to [0, 1]. With clickTone 1 at 48 kHz this is about 1.23, clamped to 1.
    v.clickLowpassCoef = clampf ((9000.0f * (r.clickTone * r.clickTone) + 400.0f) / srf * kTwoPiF, 0.0f, 1.0f);
    v.clickNoise = 0.0f;

    v.ampEnv = 0.0f;
    v.envStage = 1;
    // Glide forces at least 18 ms of attack and 140 ms of release. The attack is never shorter
    // than 8 samples.
    const double attackMs = std::max (glide ? 18.0f : 0.0f, r.attackMs);
    v.attackSamples = std::max (8, static_cast<int> (attackMs * 0.001 * v.sampleRate));
    v.attackCounter = 0;
    v.releaseMs = std::max (glide ? 140.0f : 0.0f, r.releaseMs);
    v.releaseCoef = std::exp (kLn0001 / std::max (v.releaseMs * 0.001f * srf, 8.0f));
}

// The string is plucked by a short burst of low-passed noise written into its delay line. The
// burst draws from the voice's generator, so it comes before the pan draw.
void setUpString (Voice& v, const Instrument& r) noexcept
{
    v.stringOn = r.stringLevel > 0.0f;
    if (! v.stringOn)
    {
        v.stringLevel = 0.0f;
        v.stringPeak = 0.0f;
        return;
    }
    if (v.stringBuffer.size() != static_cast<size_t> (Voice::kStringBufferSize))
        v.stringBuffer.assign (Voice::kStringBufferSize, 0.0f); // only when the owner did not size it
    else
        std::fill (v.stringBuffer.begin(), v.stringBuffer.end(), 0.0f);

    // The loop length is the period in samples, with frequency floored at 20 Hz. At 440 Hz and 48
    // kHz it is about 109.09, so wholeLoop is 109 and writing starts at 110.
    const double loop = clampd (v.sampleRate / std::max (v.frequency, 20.0), 4.0, 4092.0);
    const int wholeLoop = static_cast<int> (loop);
    v.stringDelay = static_cast<float> (loop);
    v.stringFeedback = clampf (0.9995f - 0.02f * r.stringDamping, 0.9f, 0.99995f);
    v.stringLowpass = 0.0f;
    v.stringLevel = r.stringLevel;
    v.stringPeak = 1.0f;
    v.stringWrite = (wholeLoop + 1) % Voice::kStringBufferSize;
    const float b = clampf (0.06f + 0.94f * r.stringTone, 0.02f, 1.0f);
    v.stringDamp = clampf (1.0f - 0.9f * r.stringDamping, 0.05f, 1.0f);

    int n = static_cast<int> (std::max (r.burstMs, 0.2f) * 0.001 * v.sampleRate);
    // At 48 kHz a 2 ms burst is 96 samples. The count is kept between 4 and one full loop.
    n = n < 4 ? 4 : std::min (n, wholeLoop + 1);
    float s = 0.0f;
    for (int i = 0; i <= wholeLoop; ++i)
    {
        // Noise fills only the first n samples. The zeros after it let the one-pole smoother with
        // coefficient b decay over the rest of the loop.
        const float x = i < n ? 2.0f * synthRandomDraw (v.rng) - 1.0f : 0.0f;
        s = s + (x - s) * b;
        v.stringBuffer[static_cast<size_t> (i)] = s;
    }
}

void setUpModulation (Voice& v, const Instrument& r, float srf) noexcept
{
    v.ringAmount = r.ringAmount;
    v.ringInc = r.ringAmount > 0.0f ? static_cast<float> (r.ringRatio * v.frequency / v.sampleRate) : 0.0f;
    v.ringPhase = 0.0f;

    v.pwmDepth = r.pwmDepth;
    v.pwmInc = static_cast<float> (std::max (r.pwmRate, 0.01f) / v.sampleRate);
    v.pwmPhase = 0.0f;

    v.formantMix = r.formantMix;
    if (v.formantMix > 0.0f)
    {
        const auto coefficient = [&v] (float hz) {
            const double w = hz / v.sampleRate;
            // Frequencies at or above 0.45 of the sample rate take a fixed value, which the clamp
            // then limits to 1.4 like any value above it.
            const double c = w < 0.45 ? 2.0 * std::sin (kPi * w) : 1.9753767;
            return static_cast<float> (clampd (c, 0.0, 1.4));
        };
        v.formantCoef1 = coefficient (r.formant1);
        v.formantCoef2 = coefficient (r.formant2);
        v.formantDamping = clampf (1.0f / (2.0f * std::max (r.formantQ, 0.5f)), 0.02f, 1.0f);
        // Formant state is reset only when the formant is mixed in.
        v.formantLow1 = v.formantBand1 = v.formantLow2 = v.formantBand2 = 0.0f;
    }

    v.tremoloPhase = 0.0f;
    v.tremoloInc = static_cast<float> (r.tremoloHz / v.sampleRate);
    v.tremoloDepth = r.tremoloDepth;

    v.vibratoPhase = 0.0f;
    // The vibrato advances once per control step, so its increment is radians per kControlInterval
    // samples.
    v.vibratoInc = static_cast<float> (r.vibratoHz * static_cast<double> (kControlInterval) / v.sampleRate) * kTwoPiF;
    v.vibratoDepth = r.vibratoDepth;
    v.vibratoOnset = 0.0f;
    // The onset ramps to full over vibratoOnsetMs, counted in control steps, with a floor of one
    // step.
    v.vibratoOnsetInc = 1.0f / std::max (r.vibratoOnsetMs * 0.001f * srf / static_cast<float> (kControlInterval), 1.0f);

    v.noiseBandMix = r.breathBand;
    v.noiseLow = v.noiseBand = 0.0f;
    // The breath band is centred on twice the note frequency, capped at 0.45 of the sample rate
    // before the sine.
    v.noiseBandCoef =
        r.breathBand > 0.0f ? static_cast<float> (clampd (
            2.0 * std::sin (kPi * std::min (2.0 * static_cast<float> (v.frequency) / v.sampleRate, 0.45)), 0.0, 1.4))
                            : 0.0f;
    v.noiseBandDamping = 0.12f;
    // Reads clickAmp, so this set-up must run after setUpClickAndEnvelope.
    v.noiseFloor = r.breath * v.clickAmp;

    v.gain = r.gain;
    v.drive = r.drive;
    // Drive 1 gives a makeup gain of 1/2.6, about 0.385.
    v.driveMakeup = 1.0f / (1.6f * r.drive + 1.0f);
}
} // namespace

PolySynth::PolySynth() noexcept
{
    static_assert (kNumVoices <= kMaxLaneVoices, "the lane scratch holds every voice");
    // The sine table is built before any render can read it.
    ensureSineTable();
    // Picks four lanes when the CPU supports them, and otherwise one voice at a time.
    setLaneWidth (kPartialLanes);
}

void PolySynth::prepare (double newSampleRate)
{
    sampleRate = saneSampleRate (newSampleRate, kDefaultSampleRate);
    // Sizes the string buffers here, so setUpString later only clears them.
    for (Voice& v : voices)
        if (v.stringBuffer.size() != static_cast<size_t> (Voice::kStringBufferSize))
            v.stringBuffer.assign (Voice::kStringBufferSize, 0.0f);
    // Every voice is stopped, because its increments were computed for the old rate.
    hardKill();
}

// Sanitized again, so a noteOn that comes before prepare still gets a usable rate.
double PolySynth::effectiveSampleRate() const noexcept { return saneSampleRate (sampleRate, kDefaultSampleRate); }

void PolySynth::noteOn (int note, int channel, int velocity, int sound, bool live) noexcept
{
    // A second start of a sounding note and channel fades the first one quickly.
    for (Voice& v : voices)
        if (v.active && v.note == note && v.channel == channel)
            v.fadeOut (kRetriggerFadeMs, effectiveSampleRate());

    // A voice that was just faded is still active, so it is never picked as free, though it may be
    // stolen.
    Voice* chosen = nullptr;
    for (Voice& v : voices)
        if (! v.active)
        {
            chosen = &v;
            break;
        }
    if (chosen == nullptr)
    {
        // Steal the quietest; strictly smaller wins, so the lowest index takes a tie.
        float quietest = 1.0e9f;
        chosen = &voices[0]; // only when every estimate is non-finite
        for (Voice& v : voices)
        {
            const float estimate = loudnessEstimate (v);
            if (estimate < quietest)
            {
                quietest = estimate;
                chosen = &v;
            }
        }
    }
    Voice& v = *chosen;

    // A negative sound means the channel's own sound; channels 1 to 16 map to slots 0 to 15.
    if (sound < 0)
        sound = channelSound[clampi (channel - 1, 0, 15)];
    const Instrument& r = kInstruments[clampi (sound, 0, kSounds - 1)];

    v.note = note;
    v.channel = channel;
    v.live = live;
    v.sampleRate = effectiveSampleRate();
    v.instrument = &r;
    const float srf = static_cast<float> (v.sampleRate);
    const bool glide = controls.glide;

    // Detune, drift and brightness vary per voice but repeat for the same note and channel.
    const uint32_t h =
        (static_cast<uint32_t> (note) * 2654435761u) ^ (static_cast<uint32_t> (channel) * 40503u) ^ 2654435769u;
    // r1 and r2 come from the hash alone, so the same note on the same channel always gets the
    // same detune, drift and brightness. The generator then carries on in v.rng for the string
    // burst and the pan.
    uint32_t state = h;
    const float r1 = synthRandomDraw (state);
    const float r2 = synthRandomDraw (state);
    v.rng = state;
    v.detuneCents = (r1 - 0.5f) * 3.0f;

    // Note 69 gives 440 Hz, scaled by the detune.
    v.frequency = 440.0 * std::exp2 (v.detuneCents / 1200.0 + (note - 69) / 12.0);
    v.logFreq = v.logFreqMid = v.logFreqTarget = std::log (v.frequency);
    v.controlCounter = 0;
    v.glideMode = glide;

    const NoteShape shape = noteShape (r, note, velocity, r2, controls);
    v.velocityGain = shape.velocityGain;
    setUpPartials (v, r, shape, srf);
    setUpFm (v, r, shape, controls.tone, srf);
    setUpOscillator (v, r, shape, controls.tone, srf);
    // Must follow setUpPartials, since it reads the partials' ratios, amplitudes and increments.
    setUpGlideSustain (v, shape, glide);
    setUpClickAndEnvelope (v, r, glide, srf);

    v.driftPhase = r1 * kTwoPiF;
    v.driftInc = (0.45f + 0.5f * r2) * kTwoPiF * static_cast<float> (kControlInterval) / srf;
    v.driftDepth = glide ? 0.0023f : 0.0f;

    setUpString (v, r);
    setUpModulation (v, r, srf);

    // This draw comes after setUpString's burst, so the pan depends on how many draws the string
    // used.
    const float r3 = synthRandomDraw (v.rng);
    const double theta = (0.5 + (r3 - 0.5) * 2.0 * r.panSpread) * kPi / 2.0;
    // cos² + sin² = 1 keeps the power constant across the pan. A panSpread of 0 gives θ = π/4,
    // about 0.707 on each side.
    v.panLeft = static_cast<float> (std::cos (theta));
    v.panRight = static_cast<float> (std::sin (theta));

    // Set last, after every field of the new note is written.
    v.active = true;
}

void PolySynth::hardKill() noexcept
{
    for (Voice& v : voices)
    {
        v.active = false;
        v.envStage = 0;
    }
}

void PolySynth::hardKillAllButHeldKeys() noexcept
{
    for (Voice& v : voices)
        if (! (v.active && v.live && ! v.isReleasing()))
        {
            v.active = false;
            v.envStage = 0;
        }
}

void PolySynth::releaseAll (float decay) noexcept
{
    for (Voice& v : voices)
        if (v.active && ! v.isReleasing())
            v.release (decay);
}

void PolySynth::releaseChannel (int channel, float decay) noexcept
{
    for (Voice& v : voices)
        if (v.active && ! v.isReleasing() && (channel < 0 || v.channel == channel))
            v.release (decay);
}

void PolySynth::releaseNote (int note, int channel, float decay) noexcept
{
    for (Voice& v : voices)
        if (v.active && ! v.isReleasing() && v.note == note && v.channel == channel)
            v.release (decay);
}

void PolySynth::fadeOutAll (float ms) noexcept
{
    for (Voice& v : voices)
        if (v.active)
            v.fadeOut (ms, effectiveSampleRate());
}

bool PolySynth::glide (int fromNote, int channel, int toNote) noexcept
{
    // Only the first matching held voice moves. If none matches it returns false, and play starts
    // a new note instead.
    for (Voice& v : voices)
        if (v.active && ! v.isReleasing() && v.note == fromNote && v.channel == channel)
        {
            v.retarget (toNote, controls.glideMs);
            return true;
        }
    return false;
}

void PolySynth::render (float* left, float* right, int numSamples) noexcept
{
    if (lanes > 1)
        renderVoicesInLanes (voices, kNumVoices, left, right, numSamples, controls, laneScratch);
    else
        for (Voice& v : voices)
            v.render (left, right, numSamples, controls);
}

int PolySynth::setLaneWidth (int width) noexcept
{
    // Any width below kPartialLanes, or a CPU without lane support, gives 1. The width actually
    // chosen is returned.
    lanes = width >= kPartialLanes && voiceLanesSupported() ? kPartialLanes : 1;
    return lanes;
}

int PolySynth::activeVoiceCount() const noexcept
{
    int count = 0;
    for (const Voice& v : voices)
        count += v.active ? 1 : 0;
    return count;
}

void PolySynth::play (const NoteEvent& e, float decay) noexcept
{
    // A channel-off releases the whole channel; any other event that is neither a glide nor a
    // note-on releases just that note and channel.
    if (e.isChannelOff())
        releaseChannel (e.channel, decay);
    else if (e.isGlide())
    {
        if (! glide (e.glideFrom, e.channel, e.note))
            noteOn (e.note, e.channel, e.velocity, e.sound);
    }
    else if (e.isOn)
        noteOn (e.note, e.channel, e.velocity, e.sound);
    else
        releaseNote (e.note, e.channel, decay);
}

} // namespace qz
