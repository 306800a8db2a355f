#include <gtest/gtest.h>

#include "engine/maths/ExpDoubleBatch.h"
#include "engine/maths/SineDoubleBatch.h"
#include "engine/synth/ControlStep.h"
#include "engine/synth/Voice.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// The control step of several voices at once against each voice stepped alone: every value the
// step writes must match bit for bit, whichever voices share the step.

namespace
{
using qz::Voice;

struct Wobble
{
    double logFreq, logFreqTarget;
    float driftPhase, driftInc, driftDepth;
    float vibratoPhase, vibratoInc, vibratoDepth, vibratoOnset;
    int partials;
    float topRatio; // the last partial's ratio: high ones pass the alias limit as the pitch rises
    bool subtractive, string, ring;
};

// Glides up and down, drift and vibrato alone and together, phases from zero to far beyond what a
// note reaches (there the library takes over), partials from none to all eight.
const Wobble kWobbles[] = {
    { 5.0, 7.5, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3, 3.0f, false, false, false },
    { 7.0, 4.0, 1.0f, 0.01f, 0.002f, 0.0f, 0.0f, 0.0f, 0.0f, 8, 14.0f, true, false, false },
    { 6.0, 6.0, 0.0f, 0.0f, 0.0f, 0.3f, 0.2f, 0.01f, 0.0f, 5, 5.0f, false, true, true },
    { 8.5, 9.9, 12000.0f, 0.05f, 0.003f, 25000.0f, 0.4f, 0.02f, 0.5f, 8, 40.0f, true, true, true },
    { 3.0, 3.0, 0.0f, 1.0e-9f, 0.001f, 0.0f, 1.0e-8f, 0.005f, 1.0f, 1, 1.0f, false, false, true },
    { 5.5, 5.5, 2.0e8f, 3.0f, 0.002f, 1.2e8f, 3.0f, 0.01f, 1.0f, 0, 1.0f, true, false, false },
    { 4.0, 10.2, 2.3f, 0.02f, 0.004f, 0.9f, 0.3f, 0.015f, 0.2f, 4, 30.0f, false, true, false },
};

Voice makeVoice (const Wobble& w)
{
    Voice v;
    v.active = true;
    v.sampleRate = 48000.0;
    v.logFreq = v.logFreqMid = w.logFreq;
    v.logFreqTarget = w.logFreqTarget;
    v.glideCoef = 0.08;
    v.driftPhase = w.driftPhase;
    v.driftInc = w.driftInc;
    v.driftDepth = w.driftDepth;
    v.vibratoPhase = w.vibratoPhase;
    v.vibratoInc = w.vibratoInc;
    v.vibratoDepth = w.vibratoDepth;
    v.vibratoOnset = w.vibratoOnset;
    v.vibratoOnsetInc = 0.03f;
    v.partialCount = w.partials;
    for (int k = 0; k < Voice::kMaxPartials; ++k)
    {
        v.partialRatio[k] = k + 1 < w.partials ? static_cast<float> (k + 1) * 1.003f : w.topRatio;
        v.partialAmp[k] = 0.5f;
    }
    v.fmRatio = 1.41f;
    v.detuneRatio = 1.0058;
    v.subtractiveOn = w.subtractive;
    v.stringOn = w.string;
    v.ringAmount = w.ring ? 0.4f : 0.0f;
    return v;
}

template <typename T> bool same (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof a) == 0; }

void expectSameStep (const Voice& alone, const Voice& grouped)
{
    EXPECT_TRUE (same (alone.logFreq, grouped.logFreq) && same (alone.logFreqMid, grouped.logFreqMid));
    EXPECT_TRUE (same (alone.driftPhase, grouped.driftPhase) && same (alone.vibratoPhase, grouped.vibratoPhase)
                 && same (alone.vibratoOnset, grouped.vibratoOnset));
    EXPECT_TRUE (same (alone.frequency, grouped.frequency)) << alone.frequency << " " << grouped.frequency;
    EXPECT_TRUE (same (alone.partialInc, grouped.partialInc));
    EXPECT_TRUE (same (alone.partialAmp, grouped.partialAmp));
    EXPECT_TRUE (same (alone.fmCarrierInc, grouped.fmCarrierInc) && same (alone.fmModInc, grouped.fmModInc));
    EXPECT_TRUE (same (alone.oscIncA, grouped.oscIncA) && same (alone.oscIncB, grouped.oscIncB)
                 && same (alone.subInc, grouped.subInc) && same (alone.keyTrackHz, grouped.keyTrackHz));
    EXPECT_TRUE (same (alone.stringDelay, grouped.stringDelay) && same (alone.ringInc, grouped.ringInc));
}
} // namespace

// Every group of one to four of the voices above (in order, wrapping round), stepped together for
// a long glide, against the same voices stepped alone.
TEST (ControlStep, VoicesSteppedTogetherMatchEachSteppedAlone)
{
    if (! qz::sinDoubleBatchIsVectorised() || ! qz::expDoubleBatchIsVectorised())
        GTEST_SKIP() << "no fused four-lane maths here: a group steps each voice alone, as the reference does";
    constexpr int kCount = static_cast<int> (std::size (kWobbles));
    int aliased = 0;
    for (int size = 1; size <= 4; ++size)
        for (int first = 0; first < kCount; ++first)
        {
            std::vector<Voice> alone, grouped;
            for (int j = 0; j < size; ++j)
            {
                alone.push_back (makeVoice (kWobbles[(first + j) % kCount]));
                grouped.push_back (alone.back());
            }
            Voice* group[4];
            for (int j = 0; j < size; ++j)
                group[j] = &grouped[static_cast<size_t> (j)];
            for (int step = 0; step < 120; ++step)
            {
                for (auto& v : alone)
                    qz::controlStep (v);
                qz::controlStepGroup (group, size);
                for (int j = 0; j < size; ++j)
                {
                    SCOPED_TRACE ("group of " + std::to_string (size) + " from " + std::to_string (first) + ", voice "
                                  + std::to_string (j) + ", step " + std::to_string (step));
                    expectSameStep (alone[static_cast<size_t> (j)], grouped[static_cast<size_t> (j)]);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
            for (const auto& v : alone)
                for (int k = 0; k < v.partialCount; ++k)
                    aliased += v.partialAmp[k] == 0.0f ? 1 : 0;
        }
    EXPECT_GT (aliased, 0); // some partials passed the alias limit and fell silent
}
