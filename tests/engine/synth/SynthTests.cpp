/*
 * Checks the polyphonic synth engine through its public parts: the shared sine table and its
 * lookups, the per-waveform oscillator, the fixed table of instrument records and note ranges,
 * voice allocation and stealing in PolySynth, per-note set-up of each Voice, and rendering. Most
 * cases drive a PolySynth through prepare, noteOn and render, then read voice fields directly.
 * Set-up checks rebuild expected values from the same seeded random generator the synth uses. The
 * bit-for-bit case runs two copies of one voice through Voice::render and qz::reference::render in
 * the same blocks and compares the output bytes.
 */
#include "SynthReference.h"

#include "engine/maths/SineTable.h"
#include "engine/model/SoundRanges.h"
#include "engine/synth/Instrument.h"
#include "engine/synth/PolySynth.h"
#include "engine/synth/SynthRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using qz::Instrument;
using qz::kInstruments;
using qz::kSoundRanges;
using qz::NoteRange;
using qz::PolySynth;
using qz::SynthControls;
using qz::Voice;

// Default rate for the fixture; expected sample counts and coefficients below are derived from it,
// e.g. 12 ms is 529.2 samples.
constexpr double kRate = 44100.0;

// Two zero-filled channels of equal length, handed to render as raw pointers; render adds into
// them, so starting at zero makes the output the voices alone.
struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (int n) : left (static_cast<size_t> (n), 0.0f), right (static_cast<size_t> (n), 0.0f) {}
    // Length is taken from the left channel; both channels are built with the same size.
    int size() const { return static_cast<int> (left.size()); }
};

// Largest absolute sample over both channels from index from to the end; returns 0 when from is at
// or past the end, which the release checks use to demand an exactly silent tail.
float peakOf (const Stereo& s, int from = 0)
{
    float peak = 0.0f;
    for (int i = from; i < s.size(); ++i)
        peak = std::fmax (
            peak, std::fmax (std::abs (s.left[static_cast<size_t> (i)]), std::abs (s.right[static_cast<size_t> (i)])));
    return peak;
}

// Returns false on the first NaN or infinity in either channel.
bool allFinite (const Stereo& s)
{
    for (int i = 0; i < s.size(); ++i)
        if (! std::isfinite (s.left[static_cast<size_t> (i)]) || ! std::isfinite (s.right[static_cast<size_t> (i)]))
            return false;
    return true;
}

// Each test gets a fresh synth prepared at kRate, so every voice starts inactive.
struct SynthFixture : ::testing::Test
{
    PolySynth synth;
    void SetUp() override { synth.prepare (kRate); }

    // Indices of active voices in envStage 3, the stage that release and fadeOut set, in ascending
    // order so results compare directly with a vector literal.
    std::vector<int> releasingVoices() const
    {
        std::vector<int> result;
        for (int i = 0; i < PolySynth::kNumVoices; ++i)
            if (synth.voices[i].active && synth.voices[i].envStage == 3)
                result.push_back (i);
        return result;
    }
};

// ----------------------------------------------------------------------------------------------
// Sine table

TEST (SynthSineTable, HoldsOneSingleSinePrecisionCycleWithItsGuardEntry)
{
    // Makes sure the table is filled before it is read directly.
    qz::ensureSineTable();
    EXPECT_EQ (qz::sineTable[0], 0.0f);
    EXPECT_EQ (qz::sineTable[1024], 1.0f);
    EXPECT_FLOAT_EQ (qz::sineTable[3072], -1.0f);
    // The guard entry after the full cycle is compared exactly with a tiny nonzero value, so the
    // table end is computed in single precision and not forced to zero; entry 777 must match
    // std::sin of the float angle bit for bit.
    EXPECT_EQ (qz::sineTable[4096], 1.7484555e-7f);
    EXPECT_EQ (qz::sineTable[777], std::sin (777.0f * 6.28318530717958647692f / 4096.0f));
}

TEST (SynthSineTable, LookupInterpolatesAndNeverLeavesTheTable)
{
    struct Case
    {
        double phase;
        float expected;
    };
    // Whole cycles are discarded before lookup, so 1.25 and -0.75 both land on the quarter-cycle
    // peak; half a table step in interpolates halfway between entries 0 and 1; NaN and infinity
    // must give 0 rather than read outside the table.
    const Case cases[] = {
        { 0.25, 1.0f },
        { 1.25, 1.0f },
        { -0.75, 1.0f },
        { 0.5 / 4096.0, 0.5f * qz::sineTable[1] },
        { -1.0e-20, 0.0f }, // fraction rounds to 1.0: the start of the cycle, not past the guard
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_EQ (qz::sine (c.phase), c.expected) << "phase " << c.phase;
}

TEST (SynthSineTable, PositivePhaseShortcutMatchesTheGeneralLookup)
{
    // Fixed seed, so every run checks the same 20000 phases.
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i)
    {
        // As i runs through its nine residues the scale steps from 10^-2 up to 10^6, covering tiny
        // fractions up to a million cycles, and the second draw adds a small sub-cycle offset.
        const double scale = std::pow (10.0, static_cast<double> (i % 9) - 2.0);
        const double phase = qz::synthRandomDraw (state) * scale + qz::synthRandomDraw (state) * 1.0e-3;
        // ASSERT stops at the first mismatch so one bad phase does not flood the log; equality is
        // exact, not approximate.
        ASSERT_EQ (qz::sineOfPositivePhase (phase), qz::sine (phase)) << "phase " << phase;
    }
}

TEST (SynthOscillator, WaveformsStayInRangeAndPulseWidthIsLimited)
{
    struct Case
    {
        int wave;
        double phase;
        float mod;
        float expected;
    };
    // Pulse modulation moves the width, which is clamped between 0.05 and 0.95: with mod 5 even
    // phase 0.9 stays high, and with mod -5 the edge sits at 0.05, so 0.04 is high and 0.06 low.
    // The narrow pulse swings to ±0.85, and wave number 7 yields 0.
    const Case cases[] = {
        { qz::kWaveSine, 0.25, 0.0f, 1.0f },          { qz::kWaveTriangle, 0.0, 0.0f, -1.0f },
        { qz::kWaveTriangle, 0.5, 0.0f, 1.0f },       { qz::kWaveSaw, 0.5, 0.0f, 0.0f },
        { qz::kWavePulse, 0.25, 0.0f, 1.0f },         { qz::kWavePulse, 0.75, 0.0f, -1.0f },
        { qz::kWavePulse, 0.9, 5.0f, 1.0f },   // width limited to 0.95
        { qz::kWavePulse, 0.04, -5.0f, 1.0f }, // width limited to 0.05
        { qz::kWavePulse, 0.06, -5.0f, -1.0f },       { qz::kWaveNarrowPulse, 0.25, 0.0f, 0.85f },
        { qz::kWaveNarrowPulse, 0.35, 0.0f, -0.85f }, { 7, 0.3, 0.0f, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ (Voice::osc (c.wave, c.phase, 0.001, c.mod), c.expected)
            << "wave " << c.wave << " phase " << c.phase;
}

// ----------------------------------------------------------------------------------------------
// The sound table

TEST (SynthSounds, NamesAndRangesByIndex)
{
    // Expected name and playable note range for each sound index; the same index is what noteOn
    // takes as its sound argument.
    struct Row
    {
        const char* name;
        int low, high;
    };
    // clang-format off
    const Row rows[qz::kSounds] = {
        { "Glass Keys", 43, 91 }, { "Felt Keys", 40, 84 }, { "Soft Mallet", 48, 96 }, { "Music Box", 60, 100 },
        { "Digital Toy", 48, 91 }, { "Airy Pluck", 55, 96 }, { "Soft Pad", 43, 84 }, { "Round Bass", 28, 55 },
        { "Muted Pluck", 48, 91 }, { "Dust Piano", 36, 88 }, { "Chalk Rhodes", 33, 88 }, { "Wood Block", 48, 96 },
        { "Cloud Bell", 55, 100 }, { "Breath Box", 48, 92 }, { "Nylon Pluck", 40, 88 }, { "Wool Choir", 43, 84 },
        { "Round Sub", 24, 50 }, { "Felt Marimba", 48, 96 }, { "FM Tines", 36, 91 }, { "Pulse Keys", 40, 91 },
        { "Ring Marimba", 52, 96 }, { "FM Bell", 60, 103 }, { "Chip Lead", 48, 96 }, { "Saw Pluck", 43, 91 },
        { "Vox Pad", 48, 88 }, { "Reese Bass", 24, 50 }, { "Steel Pluck", 45, 93 }, { "Toy Piano", 55, 100 },
        { "Kalimba", 52, 93 }, { "Vibraphone", 53, 96 }, { "Glockenspiel", 72, 108 }, { "Harp", 40, 96 },
        { "Tubular Bell", 52, 91 }, { "Reed Organ", 43, 88 }, { "Upright Bass", 24, 50 }, { "Ukulele", 50, 93 },
    };
    // clang-format on
    for (int i = 0; i < qz::kSounds; ++i)
    {
        // Names compare as strings; the streamed index identifies a failing row.
        EXPECT_STREQ (kInstruments[i].name, rows[i].name) << i;
        EXPECT_EQ (kSoundRanges[i].low, rows[i].low) << i;
        EXPECT_EQ (kSoundRanges[i].high, rows[i].high) << i;
    }
}

TEST (SynthSounds, BlocksInUseMatchEachSoundsDesign)
{
    // partials, FM, oscillator wave, string, ring, PWM, formant, tremolo, vibrato, breath, drive
    struct Row
    {
        int partials;
        bool fm;
        int wave;
        bool string, ring, pwm, formant, tremolo, vibrato, breath, drive;
    };
    // clang-format off
    const Row rows[qz::kSounds] = {
        { 6, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0 }, { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0 }, { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 5, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0 }, { 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0 }, { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 1, 0, -1, 1, 0, 0, 0, 0, 0, 0, 1 }, { 2, 1, -1, 0, 0, 0, 0, 0, 0, 0, 1 }, { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 1 },
        { 5, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0 }, { 2, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0 }, { 1, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0 },
        { 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }, { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 1 }, { 0, 0, 4, 0, 0, 1, 0, 0, 0, 0, 0 }, { 3, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0 },
        { 1, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 3, 0, 1, 1, 0, 0, 0, 0, 1 }, { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1 },
        { 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 0 }, { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1 }, { 2, 0, -1, 1, 0, 0, 0, 0, 0, 0, 1 },
        { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 1 }, { 2, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0 }, { 4, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0 },
        { 5, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0 }, { 1, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0 }, { 4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0 },
        { 6, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0 }, { 1, 0, -1, 1, 0, 0, 0, 0, 0, 0, 1 }, { 1, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0 },
    };
    // clang-format on
    for (int i = 0; i < qz::kSounds; ++i)
    {
        const Instrument& r = kInstruments[i];
        const Row& e = rows[i];
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.partialCount, e.partials);
        // Slots past partialCount, up to the eighth, must have zero amplitude so no unused partial
        // record adds sound.
        for (int k = r.partialCount; k < 8; ++k)
            EXPECT_EQ (r.partials[k].amp, 0.0f);
        // A block counts as in use exactly when its amount field is above zero; a wave of -1 means
        // no oscillator, so oscLevel must then be 0.
        EXPECT_EQ (r.fmIndex > 0.0f, e.fm);
        EXPECT_EQ (r.wave, e.wave);
        EXPECT_EQ (r.oscLevel > 0.0f, e.wave >= 0);
        EXPECT_EQ (r.stringLevel > 0.0f, e.string);
        EXPECT_EQ (r.ringAmount > 0.0f, e.ring);
        EXPECT_EQ (r.pwmDepth > 0.0f, e.pwm);
        EXPECT_EQ (r.formantMix > 0.0f, e.formant);
        EXPECT_EQ (r.tremoloDepth > 0.0f, e.tremolo);
        EXPECT_EQ (r.vibratoDepth > 0.0f, e.vibrato);
        EXPECT_EQ (r.breath > 0.0f, e.breath);
        EXPECT_EQ (r.drive > 0.0f, e.drive);
    }
}

TEST (SynthSounds, SampleRecordsFieldByField)
{
    // Index 22 is Chip Lead, 35 Ukulele, 13 Breath Box and 32 Tubular Bell, per the name table
    // above; each value list is paired position by position with its expected list, and the
    // streamed index names the failing field.
    const Instrument& chip = kInstruments[22];
    EXPECT_EQ (chip.wave, qz::kWavePulse);
    const float chipValues[] = { chip.oscLevel,    chip.detuneCents,   chip.subLevel, chip.filterAttack,
                                 chip.filterDecay, chip.filterSustain, chip.cutoff,   chip.envHz,
                                 chip.keyTrack,    chip.clickLevel,    chip.clickMs,  chip.clickTone,
                                 chip.attackMs,    chip.releaseMs,     chip.gain,     chip.panSpread,
                                 chip.ringRatio,   chip.ringAmount,    chip.pwmDepth, chip.pwmRate,
                                 chip.drive };
    // Exact float equality: each expected literal must round to the same float as the record's
    // value.
    const float chipExpected[] = { 0.62f, 0,    0,  0.001f, 0.3f,  0.55f, 15000, 0,     0, 0.02f, 3,
                                   1,     0.4f, 60, 0.7f,   0.15f, 2,     0.22f, 0.35f, 6, 0.3f };
    for (size_t i = 0; i < std::size (chipValues); ++i)
        EXPECT_EQ (chipValues[i], chipExpected[i]) << "Chip Lead field " << i;

    const Instrument& uke = kInstruments[35];
    const float ukeValues[] = { uke.partials[0].ratio,
                                uke.partials[0].amp,
                                uke.partials[0].decaySec,
                                uke.keyDecay,
                                uke.keyAmp,
                                uke.clickLevel,
                                uke.clickMs,
                                uke.clickTone,
                                uke.attackMs,
                                uke.releaseMs,
                                uke.gain,
                                uke.panSpread,
                                uke.stringLevel,
                                uke.stringDamping,
                                uke.burstMs,
                                uke.stringTone,
                                uke.formant1,
                                uke.formant2,
                                uke.formantQ,
                                uke.formantMix };
    const float ukeExpected[] = { 1,     0.12f, 0.4f, 0.55f, 0.8f, 0.2f,  5,   0.5f, 0.8f, 110,
                                  1.28f, 0.3f,  1,    0.22f, 1.4f, 0.86f, 410, 1320, 3.2f, 0.55f };
    for (size_t i = 0; i < std::size (ukeValues); ++i)
        EXPECT_EQ (ukeValues[i], ukeExpected[i]) << "Ukulele field " << i;

    const Instrument& breath = kInstruments[13];
    const float breathValues[] = { breath.vibratoHz,  breath.vibratoDepth, breath.vibratoOnsetMs, breath.breath,
                                   breath.breathBand, breath.attackMs,     breath.releaseMs,      breath.gain };
    const float breathExpected[] = { 4.6f, 0.004f, 320, 0.42f, 0.85f, 60, 260, 0.92f };
    for (size_t i = 0; i < std::size (breathValues); ++i)
        EXPECT_EQ (breathValues[i], breathExpected[i]) << "Breath Box field " << i;

    const Instrument& tube = kInstruments[32];
    // Tubular Bell's first two partials sit 0.5 % apart in ratio, and their decay times fall as
    // the ratio rises.
    const float tubeRatios[] = { 1, 1.005f, 2.76f, 5.4f };
    const float tubeDecays[] = { 5, 4.6f, 2.6f, 1.4f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (tube.partials[k].ratio, tubeRatios[k]);
        EXPECT_EQ (tube.partials[k].decaySec, tubeDecays[k]);
    }
}

// ----------------------------------------------------------------------------------------------
// Allocation, retrigger and stealing

TEST_F (SynthFixture, NotesTakeTheFirstFreeVoiceAndRetriggerFadesOnlyTheSameNoteAndChannel)
{
    // The first free voice is the lowest index: this note takes voice 0 and the channel-2 note
    // takes voice 1.
    synth.noteOn (60, 1, 100, 0);
    synth.noteOn (60, 2, 100, 0); // other channel: independent
    EXPECT_TRUE (releasingVoices().empty());

    // The retrigger starts the new note in voice 2 and fades voice 0 instead of cutting it, so
    // three voices are active at once.
    synth.noteOn (60, 1, 100, 0); // same note and channel: the first voice fades over 12 ms
    EXPECT_EQ (releasingVoices(), std::vector<int> ({ 0 }));
    EXPECT_TRUE (synth.voices[2].active);
    EXPECT_EQ (synth.voices[2].note, 60);
    // The fade coefficient's log times 529.2 samples (12 ms at 44.1 kHz) is -6.9077554, the
    // natural log of 1/1000, a 60 dB fall.
    EXPECT_FLOAT_EQ (synth.voices[0].releaseCoef, std::exp (-6.9077554f / (44100.0f * 0.012f)));
    EXPECT_EQ (synth.activeVoiceCount(), 3);

    // Both sound together until the fade ends.
    Stereo out (1024);
    // 1024 samples runs past the fade's end, so voice 0 frees itself while the new note keeps
    // sounding.
    synth.render (out.left.data(), out.right.data(), out.size());
    EXPECT_FALSE (synth.voices[0].active);
    EXPECT_TRUE (synth.voices[2].active);
}

TEST_F (SynthFixture, AFullSynthStealsTheQuietestVoiceLowestIndexOnTies)
{
    // Every voice holds a distinct note on channel 1, so a note on channel 5 cannot retrigger and
    // must steal.
    for (int i = 0; i < PolySynth::kNumVoices; ++i)
        synth.noteOn (30 + i, 1, 100, 0);

    struct Case
    {
        std::vector<int> quiet;
        int expected;
    };
    // Each case quarters the ampEnv of its listed voices; with no quiet voice every estimate ties
    // and index 0 wins.
    const Case cases[] = {
        { { 17 }, 17 },
        { { 40, 9 }, 9 }, // equal estimates: the lower index
        { {}, 0 },        // all equal
    };
    for (const Case& c : cases)
    {
        // Resetting all voices each pass undoes the previous case, leaving only the fields the
        // estimate reads.
        for (Voice& v : synth.voices)
        {
            v.ampEnv = 1.0f; // identical estimates except where a case makes a voice quieter
            v.partialAmp[0] = 1.0f;
            v.fmIndex = 0.0f;
        }
        for (int q : c.quiet)
            synth.voices[q].ampEnv = 0.25f;
        synth.voices[c.expected].envStage = 3; // releasing voices compete like any other
        // Note 100 on channel 5 matches no held note, so the only way in is by stealing.
        synth.noteOn (100, 5, 100, 3);
        EXPECT_EQ (synth.voices[c.expected].note, 100);
        EXPECT_EQ (synth.voices[c.expected].channel, 5);
        EXPECT_EQ (synth.voices[c.expected].envStage, 1);
        // The stolen voice restarts its envelope from zero in stage 1 instead of fading the old
        // note first, and the active count stays at the full pool.
        EXPECT_EQ (synth.voices[c.expected].ampEnv, 0.0f); // taken over at once, no fade
        EXPECT_EQ (synth.activeVoiceCount(), PolySynth::kNumVoices);
        // Without this, the next case's note 100 on channel 5 would match this voice and retrigger
        // it instead of stealing.
        synth.voices[c.expected].note = 200 + c.expected; // out of the way for the next case
    }
}

TEST_F (SynthFixture, LoudnessEstimateCountsPartialsFmAndTheOscillatorEnvelope)
{
    // Soft Pad's estimate rests on its oscillator, so filterEnv is the only field made to differ
    // between voices.
    for (int i = 0; i < PolySynth::kNumVoices; ++i)
        synth.noteOn (30 + i, 1, 100, 6); // Soft Pad: oscillator only, partialAmp[0] stays 0
    for (Voice& v : synth.voices)
    {
        v.ampEnv = 1.0f;
        v.filterEnv = 0.5f;
        v.fmIndex = 0.0f;
    }
    synth.voices[30].filterEnv = 0.1f;
    // With subtractiveOn false voice 12 estimates 0, below voice 30, so it is stolen first even
    // though its filterEnv is higher.
    synth.voices[12].subtractiveOn = false; // an oscillator that does not count: estimate 0
    synth.noteOn (100, 2, 100, 0);
    EXPECT_EQ (synth.voices[12].note, 100);
    // Once voice 12's fields are restored, voice 30, with filterEnv 0.1 against 0.5, is the
    // quietest.
    synth.voices[12].subtractiveOn = true;
    synth.voices[12].filterEnv = 0.5f;
    synth.voices[12].ampEnv = 1.0f;
    synth.noteOn (101, 2, 100, 0);
    EXPECT_EQ (synth.voices[30].note, 101);
}

TEST_F (SynthFixture, SoundChoiceFollowsTheChannelTableAndIsClamped)
{
    // A negative sound takes the channel's table entry, read as channelSound[channel - 1], as the
    // later write to channelSound[2] for channel 3 shows; -5 acts like -1, channels 0 and 40 give
    // sound 0, and explicit sounds above 35 are clamped to 35.
    struct Case
    {
        int sound, channel, expected;
    };
    // clang-format off
    const Case cases[] = {
        { -1, 3, 2 }, { -1, 12, 0 }, { -1, 9, 8 }, { -1, 0, 0 }, { -1, 40, 0 }, { -5, 2, 1 },
        { 40, 1, 35 }, { 35, 1, 35 }, { 17, 4, 17 }, { 0, 16, 0 },
    };
    // clang-format on
    for (const Case& c : cases)
    {
        // hardKill empties every voice, so each note lands in voice 0.
        synth.hardKill();
        synth.noteOn (60, c.channel, 100, c.sound);
        EXPECT_EQ (synth.voices[0].instrument, &kInstruments[c.expected])
            << "sound " << c.sound << " channel " << c.channel;
    }
    // A change to the channel table takes effect on the next note without preparing again.
    synth.channelSound[2] = 30;
    synth.hardKill();
    synth.noteOn (60, 3, 100, -1);
    EXPECT_EQ (synth.voices[0].instrument, &kInstruments[30]);
}

// ----------------------------------------------------------------------------------------------
// Per-note set-up

TEST_F (SynthFixture, RandomnessIsFixedByNoteAndChannel)
{
    // The three voices differ from one another only in channel or in note.
    synth.noteOn (60, 1, 100, 0);
    synth.noteOn (60, 2, 100, 0);
    synth.noteOn (61, 1, 100, 0);
    // A synth at another rate, with another velocity and sound, still gets the same detune and
    // drift phase for note 60 on channel 1: these draws depend only on note and channel.
    PolySynth other;
    other.prepare (48000.0);
    other.noteOn (60, 1, 30, 5);

    const Voice& a = synth.voices[0];
    EXPECT_EQ (a.detuneCents, other.voices[0].detuneCents);
    EXPECT_EQ (a.driftPhase, other.voices[0].driftPhase);
    EXPECT_NE (a.detuneCents, synth.voices[1].detuneCents);
    EXPECT_NE (a.detuneCents, synth.voices[2].detuneCents);

    // The hash for note 60, channel 1, then two generator steps.
    const uint32_t h = (60u * 2654435761u) ^ 40503u ^ 2654435769u;
    const uint32_t s1 = qz::synthRandomStep (h), s2 = qz::synthRandomStep (s1);
    // Detune is (r - 0.5) × 3 cents, so a draw of 0.9 gives +1.2 cents; for draws in 0..1 the
    // bound checked below holds.
    EXPECT_EQ (a.detuneCents, (qz::synthRandomValue (s1) - 0.5f) * 3.0f);
    // Frequency is equal-tempered from 440 Hz at note 69 plus the detune; logFreq starts at its
    // target, so no glide is in progress.
    EXPECT_DOUBLE_EQ (a.frequency, 440.0 * std::exp2 (a.detuneCents / 1200.0 + (60 - 69) / 12.0));
    EXPECT_EQ (a.logFreq, std::log (a.frequency));
    EXPECT_EQ (a.logFreqTarget, a.logFreq);
    for (const Voice* v : { &synth.voices[0], &synth.voices[1], &synth.voices[2] })
        EXPECT_LE (std::abs (v->detuneCents), 1.5f);

    // Glass Keys has no string, so the pan is the third draw after the hash.
    const float r3 = qz::synthRandomValue (qz::synthRandomStep (s2));
    // Constant-power pan: the draw moves theta away from the middle of a quarter turn by up to
    // panSpread; a draw of 0.5 gives theta = π/4, where both gains are about 0.707.
    const double theta = (0.5 + (r3 - 0.5) * 2.0 * kInstruments[0].panSpread) * 3.14159265358979323846 / 2.0;
    EXPECT_FLOAT_EQ (a.panLeft, static_cast<float> (std::cos (theta)));
    EXPECT_FLOAT_EQ (a.panRight, static_cast<float> (std::sin (theta)));
}

TEST_F (SynthFixture, StringBurstDrawsBeforeThePan)
{
    // The same note with a string sound draws its burst first, so its pan comes from a later draw.
    synth.noteOn (60, 1, 100, 14); // Nylon Pluck
    const Voice& v = synth.voices[0];
    const uint32_t h = (60u * 2654435761u) ^ 40503u ^ 2654435769u;
    // Two steps past the seed, as in the test above, before the string burst draws.
    uint32_t state = qz::synthRandomStep (qz::synthRandomStep (h));
    const double loop = kRate / v.frequency;
    // Burst length in samples is capped at one loop plus one sample, and at least four draws are
    // taken even for a shorter burst.
    const int burst =
        std::min (static_cast<int> (kInstruments[14].burstMs * 0.001 * kRate), static_cast<int> (loop) + 1);
    for (int i = 0; i < std::max (burst, 4); ++i)
        state = qz::synthRandomStep (state);
    const float r3 = qz::synthRandomValue (qz::synthRandomStep (state));
    const double theta = (0.5 + (r3 - 0.5) * 2.0 * kInstruments[14].panSpread) * 3.14159265358979323846 / 2.0;
    EXPECT_FLOAT_EQ (v.panRight, static_cast<float> (std::sin (theta)));
    // The write index sits one past the loop length and the delay keeps the fractional loop as a
    // float; the buffer holds burst noise at index 0 and nothing yet at loop + 1.
    EXPECT_EQ (v.stringWrite, static_cast<int> (loop) + 1);
    EXPECT_FLOAT_EQ (v.stringDelay, static_cast<float> (loop));
    EXPECT_NE (v.stringBuffer[0], 0.0f);
    EXPECT_EQ (v.stringBuffer[static_cast<size_t> (loop) + 1], 0.0f);
}

TEST_F (SynthFixture, VelocityAndKeyShapeLoudnessAndBrightness)
{
    struct Case
    {
        int velocity;
        float gain;
    };
    // Gain rises from 0.42 at velocity 0 to 1 at 127 along a 1.3 power curve; velocities outside
    // 0..127 are clamped, and velocity 0 still starts a voice. At 64, (64/127)^1.3 ≈ 0.41, giving
    // about 0.66.
    const Case cases[] = { { 0, 0.42f },
                           { -20, 0.42f },
                           { 127, 1.0f },
                           { 300, 1.0f },
                           { 64, 0.42f + 0.58f * std::pow (64.0f / 127.0f, 1.3f) } };
    for (const Case& c : cases)
    {
        synth.hardKill();
        synth.noteOn (60, 1, c.velocity, 0);
        EXPECT_TRUE (synth.voices[0].active);
        EXPECT_FLOAT_EQ (synth.voices[0].velocityGain, c.gain) << "velocity " << c.velocity;
    }

    // Upper partials are quieter and decay faster higher up.
    synth.hardKill();
    // Both notes are at velocity 127 so only the key differs; a smaller partialDecay factor means
    // faster decay.
    synth.noteOn (48, 1, 127, 0);
    synth.noteOn (84, 1, 127, 0);
    const Voice& low = synth.voices[0];
    const Voice& high = synth.voices[1];
    EXPECT_EQ (low.partialAmp[0], 1.0f); // the fundamental is never scaled
    EXPECT_EQ (high.partialAmp[0], 1.0f);
    EXPECT_GT (low.partialAmp[1], high.partialAmp[1]);
    EXPECT_LT (low.partialDecay[0], 1.0f);
    EXPECT_LT (high.partialDecay[0], low.partialDecay[0]);
}

TEST_F (SynthFixture, PartialsAboveTheAliasLimitStaySilent)
{
    // At 44.1 kHz note 100 is about 2637 Hz, so ratio 10.7 puts that partial near 28.2 kHz, past
    // 0.45 × 44100 = 19845 Hz; a partial over the limit at note start gets zero amplitude.
    synth.noteOn (100, 1, 100, 27); // Toy Piano: ratio 19.4 and 10.7 partials above 0.45 * rate
    const Voice& v = synth.voices[0];
    EXPECT_EQ (v.partialAmp[3], 0.0f);
    EXPECT_EQ (v.partialAmp[2], 0.0f);
    EXPECT_GT (v.partialAmp[1], 0.0f);

    // Gliding far down does not bring them back.
    synth.voices[0].retarget (40, 10.0f);
    Stereo out (8192);
    synth.render (out.left.data(), out.right.data(), out.size());
    EXPECT_LT (v.partialInc[3], 0.45);
    EXPECT_EQ (v.partialAmp[3], 0.0f);
}

TEST_F (SynthFixture, GlideArticulationSetsSustainLevelsAndFloors)
{
    struct Case
    {
        int sound;
        bool glide;
        float sustain0;
        int attackAtLeast;
        float releaseMs;
    };
    // Attack sample counts are truncated from ms × 44.1, e.g. 1.5 ms is 66.15 samples, stored as
    // 66; a floor applies only where the sound's own value is shorter, as Vox Pad's 300 ms attack
    // shows.
    const Case cases[] = {
        { 0, false, 0.0f, 66, 170 },    // Glass Keys, Step: 1.5 ms attack, no sustain
        { 0, true, 0.85f, 793, 170 },   // Glide: 18 ms attack floor, fundamental sustains at 0.85
        { 22, true, 0.0f, 793, 140 },   // Chip Lead: no partials, 140 ms release floor
        { 24, true, 0.0f, 13230, 800 }, // Vox Pad: its own 300 ms attack is longer
    };
    for (const Case& c : cases)
    {
        synth.hardKill();
        synth.controls.glide = c.glide;
        synth.noteOn (64, 1, 127, c.sound);
        const Voice& v = synth.voices[0];
        SCOPED_TRACE (kInstruments[c.sound].name);
        EXPECT_FLOAT_EQ (v.partialSustain[0], c.sustain0 * v.partialAmp[0]);
        EXPECT_EQ (v.partialSustainBase[0], v.partialSustain[0]);
        EXPECT_EQ (v.attackSamples, c.attackAtLeast);
        EXPECT_EQ (v.releaseMs, c.releaseMs);
        EXPECT_EQ (v.glideMode, c.glide);
        // Pitch drift is enabled only under glide, at a fixed depth.
        EXPECT_EQ (v.driftDepth, c.glide ? 0.0023f : 0.0f);
    }

    // Harmonic shares under Glide: 2nd 0.2, 3rd 0.07, 4th (whole) 0.02 of the fundamental.
    synth.hardKill();
    synth.controls.glide = true;
    synth.noteOn (60, 1, 127, 1); // Felt Keys: ratios 1, 2, 3, 4
    const Voice& v = synth.voices[0];
    // Each partialSustain[k] is the smaller of 1.25 × the partial's own amplitude and its share of
    // the fundamental's amplitude; index 0 holds the 0.85 share and is not checked by this loop.
    const float shares[] = { 0.85f, 0.2f, 0.07f, 0.02f };
    for (int k = 1; k < 4; ++k)
        EXPECT_FLOAT_EQ (v.partialSustain[k], std::fmin (1.25f * v.partialAmp[k], shares[k] * v.partialAmp[0])) << k;
}

TEST_F (SynthFixture, SampleRateThatIsNotUsableFallsBackTo44100)
{
    // Zero, negative, NaN and infinite rates all fall back, and a note still renders finite,
    // audible output at the fallback rate.
    const double rates[] = { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() };
    for (double rate : rates)
    {
        PolySynth s;
        s.prepare (rate);
        EXPECT_EQ (s.sampleRate, 44100.0) << rate;
        s.noteOn (60, 1, 100, 9);
        Stereo out (2048);
        s.render (out.left.data(), out.right.data(), out.size());
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (peakOf (out), 0.0f);
    }
    // A rate written straight into the field never reaches the voices either.
    synth.sampleRate = 0.0;
    synth.noteOn (60, 1, 100, 0);
    EXPECT_EQ (synth.voices[0].sampleRate, 44100.0);
}

TEST (SynthPrepare, SizesStringBuffersOnceAndSilencesVoices)
{
    PolySynth s;
    // A default-constructed synth holds no string memory until it is prepared or a string note
    // starts.
    EXPECT_TRUE (s.voices[0].stringBuffer.empty());
    // Sound 31 is Harp, a string sound per the block table.
    s.noteOn (50, 1, 100, 31); // unprepared: the string note sizes its own buffer
    EXPECT_EQ (s.voices[0].stringBuffer.size(), 4096u);
    s.prepare (48000.0);
    for (const Voice& v : s.voices)
    {
        EXPECT_EQ (v.stringBuffer.size(), 4096u);
        EXPECT_FALSE (v.active);
        EXPECT_EQ (v.envStage, 0);
    }
    // A second prepare reuses the existing buffers, seen by the unchanged data pointer, while
    // still updating the rate.
    const float* before = s.voices[3].stringBuffer.data();
    s.prepare (48000.0);
    EXPECT_EQ (s.voices[3].stringBuffer.data(), before);
    EXPECT_EQ (s.sampleRate, 48000.0);
}

TEST_F (SynthFixture, VeryHighNoteLimitsTheStringLoopToFourSamples)
{
    // Note 127 on Ukulele would want a loop shorter than four samples; it is held at 4, with the
    // write index one past it.
    synth.noteOn (127, 1, 100, 35);
    EXPECT_EQ (synth.voices[0].stringDelay, 4.0f);
    EXPECT_EQ (synth.voices[0].stringWrite, 5);
    // Note 0 on Upright Bass wants the longest loop, which must stay at least four samples inside
    // the 4096-sample buffer.
    synth.noteOn (0, 1, 100, 34);
    EXPECT_LE (synth.voices[1].stringDelay, 4092.0f);
}

// ----------------------------------------------------------------------------------------------
// Voice operations

TEST_F (SynthFixture, ReleaseFallsSixtyDecibelsOverTheStretchedReleaseTime)
{
    struct Case
    {
        float releaseMs;
        float decay;
        double rate;
        float expectedSamples;
    };
    // The stretch is 2^(2 × decay): decay 0.5 doubles the release and 1.0 quadruples it, so 170 ms
    // at decay 1 and 48 kHz spans 32640 samples; a near-zero release is floored at 8 samples.
    const Case cases[] = {
        { 170, 0.0f, 44100, 170 * 44.1f },
        { 170, 0.5f, 44100, 170 * 2 * 44.1f },
        { 170, 1.0f, 48000, 170 * 4 * 48.0f },
        { 0.01f, 0.0f, 44100, 8 }, // never faster than 8 samples
    };
    for (const Case& c : cases)
    {
        Voice v;
        v.sampleRate = c.rate;
        v.releaseMs = c.releaseMs;
        // Releasing clears each partial's sustain, so the partials fall toward zero instead of
        // toward a held level.
        v.partialSustain[2] = 0.4f;
        v.envStage = 2;
        v.release (c.decay);
        EXPECT_EQ (v.envStage, 3);
        EXPECT_EQ (v.partialSustain[2], 0.0f);
        EXPECT_NEAR (std::log (v.releaseCoef) * c.expectedSamples, -6.9077554f, 1.0e-3f)
            << c.releaseMs << " " << c.decay;
    }

    // fadeOut also works from stage 1, taking its time in ms and its rate as arguments in place of
    // the voice's release time.
    Voice v;
    v.envStage = 1;
    v.partialSustain[0] = 1.0f;
    v.fadeOut (60.0f, 48000.0);
    EXPECT_EQ (v.envStage, 3);
    EXPECT_EQ (v.partialSustain[0], 0.0f);
    EXPECT_FLOAT_EQ (v.releaseCoef, std::exp (-6.9077554f / (48000.0f * 0.06f)));
}

TEST_F (SynthFixture, RetargetGlidesWithoutRestartingAndKeepsTheVoicesDetune)
{
    synth.noteOn (60, 3, 100, 0);
    synth.noteOn (62, 4, 100, 0);
    // A short render moves the voice on from its start, so the checks below show retarget keeps
    // phase and stage rather than resetting them.
    Stereo out (64);
    synth.render (out.left.data(), out.right.data(), out.size());
    Voice& a = synth.voices[0];
    const float detune = a.detuneCents;
    const int stage = a.envStage;
    const double phase = a.partialPhase[0];

    a.retarget (67, 90.0f);
    EXPECT_EQ (a.note, 67);
    EXPECT_EQ (a.channel, 3);
    EXPECT_EQ (a.detuneCents, detune);
    EXPECT_EQ (a.envStage, stage);
    EXPECT_EQ (a.partialPhase[0], phase);
    // The coefficient for a 90 ms glide at 44.1 kHz is pinned both as a formula and as its decimal
    // value, about 0.01877.
    EXPECT_NEAR (a.glideCoef, 1.0 - std::exp (-4.7 / 248.0625), 1.0e-12);
    EXPECT_NEAR (a.glideCoef, 0.018768, 1.0e-6);
    // The target keeps the voice's original detune, so retargeting draws nothing new.
    EXPECT_DOUBLE_EQ (a.logFreqTarget, std::log (440.0 * std::exp2 ((67 - 69) / 12.0 + detune / 1200.0)));

    // Two voices gliding to the same note keep their own detunes.
    synth.voices[1].retarget (67, 90.0f);
    // One second lets the glide converge exactly: logFreq reaches its target bit for bit.
    Stereo more (44100);
    synth.render (more.left.data(), more.right.data(), more.size());
    EXPECT_EQ (a.logFreq, a.logFreqTarget);
    // Each voice keeps its own detune through the glide, so the two end at different frequencies,
    // each within 1 Hz of the undetuned 392 Hz.
    EXPECT_NE (a.frequency, synth.voices[1].frequency);
    EXPECT_NEAR (a.frequency, 440.0 * std::exp2 (-2.0 / 12.0), 1.0);
}

TEST_F (SynthFixture, VoiceSetOperationsTouchTheRightVoices)
{
    enum Op
    {
        ReleaseAll,
        ReleaseChannel2,
        ReleaseAnyChannel,
        ReleaseNote61On2,
        FadeAll,
        Glide60On1,
        GlideMissing,
        HardKill
    };
    struct Case
    {
        Op op;
        std::vector<int> releasing;
        int active;
    };
    // Voices: 0 = note 60 ch 1, 1 = 61 ch 2, 2 = 61 ch 1, 3 = 62 ch 2 (already releasing), 4 idle.
    const Case cases[] = {
        { ReleaseAll, { 0, 1, 2, 3 }, 4 },
        { ReleaseChannel2, { 1, 3 }, 4 },
        { ReleaseAnyChannel, { 0, 1, 2, 3 }, 4 },
        { ReleaseNote61On2, { 1, 3 }, 4 },
        { FadeAll, { 0, 1, 2, 3 }, 4 },
        { Glide60On1, { 3 }, 4 },
        { GlideMissing, { 3 }, 4 },
        { HardKill, {}, 0 },
    };
    // Each case rebuilds the same four voices; voice 3 is put into a 500 ms fade so the case shows
    // whether an operation overwrites a release already running.
    for (const Case& c : cases)
    {
        synth.hardKill();
        synth.noteOn (60, 1, 100, 0);
        synth.noteOn (61, 2, 100, 0);
        synth.noteOn (61, 1, 100, 0);
        synth.noteOn (62, 2, 100, 0);
        synth.voices[3].fadeOut (500.0f, kRate);
        const float keptCoef = synth.voices[3].releaseCoef;
        switch (c.op)
        {
            case ReleaseAll: synth.releaseAll (0.0f); break;
            case ReleaseChannel2: synth.releaseChannel (2, 0.0f); break;
            // A channel of -1 makes releaseChannel act on every channel.
            case ReleaseAnyChannel: synth.releaseChannel (-1, 0.0f); break;
            case ReleaseNote61On2: synth.releaseNote (61, 2, 0.0f); break;
            case FadeAll: synth.fadeOutAll (60.0f); break;
            // glide finds the voice holding note 60 on channel 1 and retargets it to 72 without
            // releasing it; it returns false when no voice holds that note on that channel, or
            // when that voice is already releasing, as note 62 on channel 2 is.
            case Glide60On1: EXPECT_TRUE (synth.glide (60, 1, 72)); break;
            case GlideMissing:
                EXPECT_FALSE (synth.glide (60, 2, 72));
                EXPECT_FALSE (synth.glide (62, 2, 72));
                break;
            case HardKill: synth.hardKill(); break;
        }
        SCOPED_TRACE (static_cast<int> (c.op));
        EXPECT_EQ (releasingVoices(), c.releasing);
        EXPECT_EQ (synth.activeVoiceCount(), c.active);
        // fadeOutAll replaces even voice 3's release with the 60 ms fade, while every other
        // operation that leaves voices active keeps voice 3's coefficient.
        if (c.op == FadeAll)
        {
            EXPECT_FLOAT_EQ (synth.voices[3].releaseCoef, std::exp (-6.9077554f / (44100.0f * 0.06f)));
        }
        else if (c.active > 0)
        {
            EXPECT_EQ (synth.voices[3].releaseCoef, keptCoef); // a releasing voice keeps its release
        }
        if (c.op == Glide60On1)
        {
            EXPECT_EQ (synth.voices[0].note, 72);
        }
    }
}

// ----------------------------------------------------------------------------------------------
// Rendering

struct RenderCase
{
    // One parameter set: a sound index and whether the glide control is on.
    int sound;
    bool glide;
};

class EverySound : public ::testing::TestWithParam<RenderCase>
{};

TEST_P (EverySound, SoundsAcrossItsRangeAndFallsSilentAfterRelease)
{
    const RenderCase rc = GetParam();
    const Instrument& r = kInstruments[rc.sound];
    const NoteRange range = kSoundRanges[rc.sound];
    // Low, middle and high notes of the sound's range, each played in a fresh synth at 48 kHz.
    const int notes[] = { range.low, (range.low + range.high) / 2, range.high };
    for (int note : notes)
    {
        SCOPED_TRACE (std::string (r.name) + " note " + std::to_string (note));
        PolySynth synth;
        synth.prepare (48000.0);
        synth.controls.glide = rc.glide;
        synth.controls.tone = 0.5f;
        synth.noteOn (note, 1, 100, rc.sound);
        Voice& v = synth.voices[0];

        Stereo held (9600); // 200 ms held
        synth.render (held.left.data(), held.right.data(), held.size());
        EXPECT_TRUE (allFinite (held));
        EXPECT_GT (peakOf (held), 1.0e-3f);

        // Some sounds may end by themselves within 200 ms, so release is only called while the
        // voice is still active.
        if (v.active)
            synth.releaseAll (0.0f);
        // The release falls 60 dB in releaseMs; from full level to the end level takes 1.1 times that.
        const int releaseSamples = static_cast<int> (v.releaseMs * 1.1f * 48.0f) + 64;
        Stereo tail (releaseSamples + 480);
        synth.render (tail.left.data(), tail.right.data(), tail.size());
        EXPECT_TRUE (allFinite (tail));
        EXPECT_FALSE (v.active);
        EXPECT_EQ (peakOf (tail, releaseSamples), 0.0f);
    }
}

// Every sound is paired with glide off and on, giving two parameterised runs per sound.
std::vector<RenderCase> allSounds()
{
    std::vector<RenderCase> cases;
    for (int s = 0; s < qz::kSounds; ++s)
        for (bool glide : { false, true })
            cases.push_back ({ s, glide });
    return cases;
}

// Names runs like sound3Glide and sound3Step, so each run's name is a valid test identifier.
INSTANTIATE_TEST_SUITE_P (SynthRender, EverySound, ::testing::ValuesIn (allSounds()),
                          [] (const ::testing::TestParamInfo<RenderCase>& info) {
                              return "sound" + std::to_string (info.param.sound)
                                     + (info.param.glide ? "Glide" : "Step");
                          });

TEST (SynthRender, ReleaseEndsTheVoiceAfterItsReleaseTime)
{
    // Held at full level, then released: the voice ends where the amplitude crosses 5e-4,
    // 1.1 times the (stretched) release time later.
    struct Case
    {
        int sound;
        float decay;
    };
    // Sounds 21 and 22 run without stretch; the others use decays 0.5, 1 and 0.25 to exercise the
    // stretch.
    const Case cases[] = { { 21, 0.0f }, { 22, 0.0f }, { 12, 0.5f }, { 6, 1.0f }, { 0, 0.25f } };
    for (const Case& c : cases)
    {
        PolySynth synth;
        synth.prepare (48000.0);
        // Under glide notes do not decay away by themselves, so one second reaches stage 2 and the
        // release starts from full level.
        synth.controls.glide = true; // nothing ends by itself
        synth.controls.decay = c.decay;
        synth.noteOn (64, 1, 100, c.sound);
        Voice& v = synth.voices[0];
        Stereo attack (48000);
        synth.render (attack.left.data(), attack.right.data(), attack.size());
        ASSERT_EQ (v.envStage, 2);
        synth.releaseAll (c.decay);

        // ln(5e-4)/ln(1e-3) ≈ 1.1003, so a 170 ms release at decay 0.25 (stretch √2 ≈ 1.414) is
        // expected to end after about 264.5 ms.
        const float expectedMs = v.releaseMs * std::exp2 (2.0f * c.decay) * std::log (5.0e-4f) / std::log (1.0e-3f);
        int samples = 0;
        float buffer[2][64];
        // One sample per call through Voice::render, so the end is found to the sample; the
        // 20-second cap stops the loop if the voice never ends.
        while (v.active && samples < 48000 * 20)
        {
            std::memset (buffer, 0, sizeof (buffer));
            v.render (buffer[0], buffer[1], 1, synth.controls);
            // The sample during which the voice ends is not counted.
            samples += v.active ? 1 : 0;
        }
        // The measured time must be within 0.2 % of the expected one.
        EXPECT_NEAR (samples / 48.0f, expectedMs, expectedMs * 2.0e-3f) << kInstruments[c.sound].name;
    }
}

TEST (SynthRender, DecayingSoundsEndByThemselvesOscillatorsAndGlideNotesDoNot)
{
    struct Case
    {
        int sound;
        bool glide;
        bool endsWithin8s;
    };
    const Case cases[] = {
        { 11, false, true },  // Wood Block
        { 8, false, true },   // Muted Pluck
        { 14, false, true },  // Nylon Pluck: the string must die away too
        { 11, true, false },  // under Glide
        { 6, false, false },  // Soft Pad: oscillator
        { 13, false, false }, // Breath Box: oscillator and breath noise
    };
    for (const Case& c : cases)
    {
        PolySynth synth;
        synth.prepare (44100.0);
        synth.controls.glide = c.glide;
        synth.noteOn (60, 1, 100, c.sound);
        // Eight seconds in a single render call; plain decaying sounds must have ended by then,
        // while glide notes and oscillator sounds must still be active.
        Stereo out (44100 * 8);
        synth.render (out.left.data(), out.right.data(), out.size());
        EXPECT_EQ (! synth.voices[0].active, c.endsWithin8s) << kInstruments[c.sound].name << (c.glide ? " glide" : "");
    }
}

TEST (SynthRender, AddsIntoTheBuffersAndStopsMidBlockWhenTheReleaseEnds)
{
    PolySynth synth;
    synth.prepare (44100.0);
    // Soft Pad at full velocity, warmed up for 100 ms so the fade starts from a sounding level.
    synth.noteOn (60, 1, 127, 6);
    Stereo warm (4410);
    synth.render (warm.left.data(), warm.right.data(), warm.size());
    // 1 ms at 44.1 kHz, times the 1.1 end factor, is about 48.5 samples.
    synth.voices[0].fadeOut (1.0f, 44100.0); // about 48 samples to the end level

    Stereo out (256);
    // Only the left channel is prefilled; samples still exactly 0.25 were never added to, so the
    // last changed index marks where the voice stopped.
    for (float& x : out.left)
        x = 0.25f;
    synth.render (out.left.data(), out.right.data(), out.size());
    EXPECT_FALSE (synth.voices[0].active);
    int lastTouched = -1;
    for (int i = 0; i < out.size(); ++i)
        if (out.left[static_cast<size_t> (i)] != 0.25f)
            lastTouched = i;
    EXPECT_GT (lastTouched, 30);
    EXPECT_LT (lastTouched, 60);
}

// The span-wise renderer must give exactly what a sample-by-sample mix gives, whatever the
// block sizes, including glides, drift, vibrato, strings, formants and releases inside a block.
TEST (SynthRender, MatchesTheSampleBySampleMixBitForBit)
{
    struct Case
    {
        int sound;
        int note;
        bool glide;
        float tone;
        int block;
    };
    // One case per sound at its middle note: glide on even indices, tone 0 on every third, and
    // block sizes cycling through the list, from single samples to blocks larger than 512.
    std::vector<Case> cases;
    const int blocks[] = { 1, 13, 64, 512, 1000 };
    for (int s = 0; s < qz::kSounds; ++s)
        cases.push_back ({ s, (kSoundRanges[s].low + kSoundRanges[s].high) / 2, s % 2 == 0, s % 3 == 0 ? 0.0f : 0.7f,
                           blocks[s % 5] });
    cases.push_back ({ 27, 100, false, 0.4f, 37 }); // aliasing partials
    cases.push_back ({ 35, 127, true, 1.0f, 5 });   // shortest string loop

    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::string (kInstruments[c.sound].name) + " block " + std::to_string (c.block));
        PolySynth synth;
        synth.prepare (48000.0);
        synth.controls.glide = c.glide;
        synth.controls.tone = c.tone;
        synth.controls.decay = 0.3f;
        synth.noteOn (c.note, 2, 90, c.sound);
        // Two copies of the freshly started voice, so both renderers begin from identical state.
        Voice fast = synth.voices[0];
        Voice slow = synth.voices[0];

        const int total = 48000;
        Stereo a (total), b (total);
        for (int i = 0; i < total; i += c.block)
        {
            const int n = std::min (c.block, total - i);
            // The retarget lands at the start of the block that contains sample 9000, at the same
            // point for both copies.
            if (i >= 9000 && i < 9000 + c.block)
            {
                fast.retarget (c.note - 7, 90.0f);
                slow.retarget (c.note - 7, 90.0f);
            }
            // The release likewise lands in the block that contains sample 30000, and only when
            // the voice is still sounding and not already releasing.
            if (i >= 30000 && i < 30000 + c.block && fast.active && fast.envStage != 3)
            {
                fast.release (0.3f);
                slow.release (0.3f);
            }
            fast.render (a.left.data() + i, a.right.data() + i, n, synth.controls);
            qz::reference::render (slow, b.left.data() + i, b.right.data() + i, n, synth.controls);
        }
        ASSERT_EQ (fast.active, slow.active);
        // Byte comparison, so even a difference in the sign of zero counts as a mismatch.
        EXPECT_EQ (std::memcmp (a.left.data(), b.left.data(), sizeof (float) * total), 0);
        EXPECT_EQ (std::memcmp (a.right.data(), b.right.data(), sizeof (float) * total), 0);
        EXPECT_EQ (fast.frequency, slow.frequency);
        if (fast.active) // an ended voice's counter is not used again
        {
            EXPECT_EQ (fast.controlCounter, slow.controlCounter);
        }
    }
}

TEST (SynthRender, ToneAddsASawOnlyToSoundsWithPartials)
{
    struct Case
    {
        int sound;
        bool changes;
    };
    // Sounds 0 and 33 have partials and must change with tone; 6 and 16 have none and must stay
    // bit-identical.
    const Case cases[] = { { 0, true }, { 6, false }, { 16, false }, { 33, true } };
    for (const Case& c : cases)
    {
        Stereo out[2] = { Stereo (4800), Stereo (4800) };
        for (int t = 0; t < 2; ++t)
        {
            PolySynth synth;
            synth.prepare (48000.0);
            synth.noteOn (60, 1, 100, c.sound);
            synth.controls.tone = t == 0 ? 0.0f : 1.0f; // after the note start, so only the saw differs
            synth.render (out[t].left.data(), out[t].right.data(), 4800);
        }
        // Vector comparison checks every sample of the left channel.
        EXPECT_EQ (out[0].left != out[1].left, c.changes) << kInstruments[c.sound].name;
    }
}

TEST (SynthRender, HeldGlideNoteSwellsTowardTwiceItsSustainWithFullDecay)
{
    // Each block the sustain becomes min(2 x base, 1.3 x present amplitude): the fundamental
    // climbs until it reaches twice its 0.85 share, 1.7 times where it started.
    PolySynth synth;
    synth.prepare (48000.0);
    synth.controls.glide = true;
    synth.controls.decay = 1.0f;
    synth.noteOn (60, 1, 127, 2); // Soft Mallet: a fundamental decaying within a few seconds
    const Voice& v = synth.voices[0];
    const float start = v.partialAmp[0];
    float buffer[2][512] = {};
    // 48000 × 30 / 512 truncates to 2812 blocks, just under 30 seconds.
    for (int i = 0; i < 48000 * 30 / 512; ++i)
        synth.render (buffer[0], buffer[1], 512);
    EXPECT_GT (v.partialAmp[0], 1.6f * start);
    // The upper bound allows 0.1 % above 1.7 times the start for rounding.
    EXPECT_LE (v.partialAmp[0], 1.7f * start * 1.001f);

    synth.controls.decay = 0.0f; // back to the plain share: it settles at 0.85 of the start
    for (int i = 0; i < 48000 * 30 / 512; ++i)
        synth.render (buffer[0], buffer[1], 512);
    EXPECT_NEAR (v.partialAmp[0], 0.85f * start, 0.01f * start);
}

} // namespace
