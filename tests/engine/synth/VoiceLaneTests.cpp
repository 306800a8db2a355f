/*
 * Renders the same notes through two synths, one forced to a lane width of 1 and one using
 * `qz::kPartialLanes`, over 60 blocks of varied size, and requires identical bus bits after each
 * block and identical voice state at the end. Each case fixes the sounds, Glide and tone. Mid-run
 * events exercise late starts, short fades, retargets and a full release. The test skips itself
 * when lanes are unsupported.
 */
#include "engine/model/SoundRanges.h"
#include "engine/synth/PartialLanes.h"
#include "engine/synth/PolySynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// The voices rendered side by side in vector lanes against the same voices rendered one at a time:
// every sample of the bus and every piece of voice state must match bit for bit.

namespace
{
using qz::PolySynth;
using qz::Voice;

// Comparing raw bytes tells -0.0 apart from 0.0 and one NaN from another, which `==` would miss.
bool sameBits (const void* a, const void* b, size_t bytes) { return std::memcmp (a, b, bytes) == 0; }

// The state a later block reads, for a voice that still sounds.
void expectSameVoice (const Voice& a, const Voice& b, int index)
{
    SCOPED_TRACE ("voice " + std::to_string (index));
    // ASSERT_EQ returns from this function on a mismatch, so the field checks below run only when
    // both voices agree on being active.
    ASSERT_EQ (a.active, b.active);
    if (! a.active)
        return; // an ended voice is set up afresh by its next note
    EXPECT_TRUE (sameBits (a.partialPhase, b.partialPhase, sizeof a.partialPhase));
    EXPECT_TRUE (sameBits (a.partialAmp, b.partialAmp, sizeof a.partialAmp));
    EXPECT_TRUE (sameBits (a.partialSustain, b.partialSustain, sizeof a.partialSustain));
    // Values are copied into pairs so that one byte comparison loop covers every double field.
    const double doubles[][2] = { { a.frequency, b.frequency },   { a.fmCarrierPhase, b.fmCarrierPhase },
                                  { a.fmModPhase, b.fmModPhase }, { a.oscPhaseA, b.oscPhaseA },
                                  { a.oscPhaseB, b.oscPhaseB },   { a.subPhase, b.subPhase } };
    for (const auto& d : doubles)
        EXPECT_TRUE (sameBits (&d[0], &d[1], sizeof d[0]));
    // clang-format off
    const float floats[][2] = {
        { a.ampEnv, b.ampEnv },           { a.filterEnv, b.filterEnv },       { a.lowpass1, b.lowpass1 },
        { a.lowpass2, b.lowpass2 },       { a.formantLow1, b.formantLow1 },   { a.formantBand1, b.formantBand1 },
        { a.formantLow2, b.formantLow2 }, { a.formantBand2, b.formantBand2 }, { a.fmIndex, b.fmIndex },
        { a.clickAmp, b.clickAmp },       { a.clickNoise, b.clickNoise },     { a.noiseLow, b.noiseLow },
        { a.noiseBand, b.noiseBand },     { a.stringLowpass, b.stringLowpass }, { a.stringPeak, b.stringPeak },
        { a.pwmPhase, b.pwmPhase },       { a.ringPhase, b.ringPhase },       { a.tremoloPhase, b.tremoloPhase },
    };
    // clang-format on
    for (const auto& f : floats)
        EXPECT_TRUE (sameBits (&f[0], &f[1], sizeof f[0])) << "field " << (&f - floats);
    // Integer and enum state can be compared with plain equality.
    EXPECT_EQ (a.rng, b.rng);
    EXPECT_EQ (a.stringWrite, b.stringWrite);
    EXPECT_EQ (a.controlCounter, b.controlCounter);
    EXPECT_EQ (a.envStage, b.envStage);
    EXPECT_EQ (a.filterStage, b.filterStage);
}

struct Case
{
    const char* name;
    // Each entry indexes `qz::kSoundRanges`, and the vector's length sets how many voices the case
    // plays.
    std::vector<int> sounds; // one per voice, in start order
    bool glide;
    float tone;
};

// Starts voice i of the case on a note of its own (note and channel pairs never repeat).
void startVoice (PolySynth& synth, const Case& c, int i, int noteShift)
{
    const int sound = c.sounds[static_cast<size_t> (i)];
    const qz::NoteRange r = qz::kSoundRanges[sound];
    const int span = r.high - r.low + 1;
    // The offset wraps into the sound's note range. For example, i = 17 with noteShift 0 gives 1*5
    // + 0 + 51 = 56, taken modulo span. Its channel is 1 + 17 % 16 = 2, and its velocity is 60 +
    // 187 % 68 = 111, so velocities stay within 60..127.
    const int note = r.low + (i / 16 * 5 + noteShift + i * 3) % span;
    synth.noteOn (note, 1 + i % 16, 60 + (i * 11) % 68, sound);
}

std::vector<int> repeated (int sound, int count) { return std::vector<int> (static_cast<size_t> (count), sound); }

std::vector<int> mixOf (int count)
{
    std::vector<int> sounds;
    for (int i = 0; i < count; ++i)
        sounds.push_back (i % qz::kSounds);
    return sounds;
}

TEST (SynthLanes, LanesGiveTheSameBitsAsVoicesRenderedAlone)
{
    if (! qz::voiceLanesSupported())
        GTEST_SKIP() << "no AVX2 here: every voice renders alone, and there are no lanes to compare with";
    const Case cases[] = {
        { "mix of 48", mixOf (48), false, 0.3f },
        { "mix of 47 under Glide", mixOf (47), true, 0.7f },
        { "5 Glass Keys (partials, FM)", repeated (0, 5), false, 0.5f },
        { "5 Cloud Bell (tremolo), no tone saw", repeated (12, 5), false, 0.0f },
        { "6 Dust Piano (string, drive)", repeated (9, 6), false, 0.4f },
        { "7 Breath Box (vibrato) under Glide", repeated (13, 7), true, 0.6f },
        { "9 Felt Marimba, high notes above the alias limit", repeated (17, 9), false, 1.0f },
        { "6 Wool Choir (saw pair, sub, formant, vibrato)", repeated (15, 6), false, 0.3f },
        { "5 Airy Pluck (triangle pair, partials)", repeated (5, 5), true, 0.5f },
        { "4 Saw Pluck, 4 Round Sub, 3 Reed Organ", { 23, 16, 23, 33, 16, 23, 33, 16, 23, 33, 16 }, false, 0.2f },
        { "pulses with and without the width LFO", { 22, 19, 4, 22, 19, 4, 22, 19, 4 }, true, 0.4f },
        { "strings with and without a formant", { 31, 35, 14, 34, 31, 35, 26 }, false, 0.5f },
        { "one voice", repeated (3, 1), false, 0.3f },
    };
    // The sizes include 1, odd values and values just past 256, so blocks end at many different
    // points. The list is reused cyclically over 60 blocks.
    const int blocks[] = { 64, 7, 300, 1, 512, 33, 256, 257, 64, 90 };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        PolySynth alone, lanes;
        alone.prepare (48000.0);
        lanes.prepare (48000.0);
        // `setLaneWidth` returns the width it applied, so these checks confirm that each synth
        // really runs the intended path.
        EXPECT_EQ (alone.setLaneWidth (1), 1);
        EXPECT_EQ (lanes.setLaneWidth (qz::kPartialLanes), qz::kPartialLanes);
        for (PolySynth* s : { &alone, &lanes })
        {
            s->controls.glide = c.glide;
            s->controls.tone = c.tone;
            s->controls.decay = 0.4f;
        }

        const int voices = static_cast<int> (c.sounds.size());
        // With one voice, max(1, -2) is 1, so that voice starts at once and nothing starts later.
        // A mix of 48 starts 45 voices now and 3 later.
        const int firstWave = std::max (1, voices - 3); // the last few start later, mid-stream
        // Only the case named for the alias limit shifts its notes up by 40.
        const bool high = std::string (c.name).find ("alias") != std::string::npos;
        for (PolySynth* s : { &alone, &lanes })
            for (int i = 0; i < firstWave; ++i)
                startVoice (*s, c, i, high ? 40 : 0);
        if (voices > 1)
        {
            // Far along a note the phases leave the lanes' range: that voice runs alone.
            alone.voices[0].partialPhase[0] = lanes.voices[0].partialPhase[0] = 1.0e12;
        }

        std::vector<float> a[2], b[2];
        for (int block = 0; block < 60; ++block)
        {
            // Blocks cycle through the size table six times.
            const int n = blocks[block % 10];
            // The late voices start at block 5 with noteShift 5 and again at block 9 with
            // noteShift 9, so the second start lands on different notes.
            if (block == 5 || block == 9)
                for (PolySynth* s : { &alone, &lanes })
                    for (int i = firstWave; i < voices; ++i)
                        startVoice (*s, c, i, block);
            if (block == 20) // short releases that end inside later blocks
                for (PolySynth* s : { &alone, &lanes })
                    for (int i = 2; i < voices; i += 3)
                        s->voices[i].fadeOut (2.0f + static_cast<float> (i), 48000.0);
            if (block == 30 && c.glide)
                for (PolySynth* s : { &alone, &lanes })
                    for (int i = 1; i < voices; i += 2)
                        s->voices[i].retarget (s->voices[i].note + 5, 40.0f);
            if (block == 40)
                for (PolySynth* s : { &alone, &lanes })
                    s->releaseAll (0.1f);

            for (auto* out : { a, b })
                for (auto& channel : { &out[0], &out[1] })
                {
                    // The bus is prefilled with 0.25 so rendering has to add onto existing
                    // content. Both synths receive identical starting buffers.
                    channel->assign (static_cast<size_t> (n), 0.25f);
                    (*channel)[0] = -0.0f; // a negative zero already on the bus stays exactly as alone
                }
            alone.render (a[0].data(), a[1].data(), n);
            lanes.render (b[0].data(), b[1].data(), n);
            // A failed assert ends the case at the first block that differs, which avoids a
            // cascade of later failures.
            ASSERT_TRUE (sameBits (a[0].data(), b[0].data(), sizeof (float) * static_cast<size_t> (n)))
                << "block " << block;
            ASSERT_TRUE (sameBits (a[1].data(), b[1].data(), sizeof (float) * static_cast<size_t> (n)))
                << "block " << block;
        }
        // Voices still sounding at the end mean the state comparison below covers live state and
        // not only ended voices.
        EXPECT_GT (alone.activeVoiceCount(), 0) << "the run should end with voices still sounding";
        // Every slot is compared, including slots that were never used or have ended.
        for (int i = 0; i < PolySynth::kNumVoices; ++i)
            expectSameVoice (alone.voices[i], lanes.voices[i], i);
    }
}

} // namespace
