#include <gtest/gtest.h>

#include "OutputChainProbe.h"

#include "engine/effects/OutputChain.h"
#include "engine/maths/Constants.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace qz;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaNd = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfd = std::numeric_limits<double>::infinity();

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

ChainControls controls (float space, float output, float decay, float chorus, double bpm = 120.0)
{
    return { space, output, decay, chorus, bpm };
}

const ChainControls kAllOff = controls (0.0f, 0.0f, 0.0f, 0.0f);
const ChainControls kAllMax = controls (1.0f, 6.0f, 1.0f, 1.0f);

OutputChain preparedChain (double rate, int maxBlock, const ChainControls& c)
{
    OutputChain chain;
    chain.prepare (rate, maxBlock);
    chain.snapControls (c);
    return chain;
}

// Runs the signal through the chain in place, block by block, with the same controls throughout.
void run (OutputChain& chain, Stereo& s, int block, const ChainControls& c)
{
    for (size_t start = 0; start < s.size(); start += static_cast<size_t> (block))
    {
        const auto n = static_cast<int32_t> (std::min (s.size() - start, static_cast<size_t> (block)));
        chain.process (s.left.data() + start, s.right.data() + start, n, c);
    }
}

Stereo noise (size_t n, float amplitude, unsigned seed)
{
    Stereo s (n);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = d (rng);
        s.right[i] = d (rng);
    }
    return s;
}

float peak (const std::vector<float>& v, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max (p, std::fabs (v[i]));
    return p;
}

// Finite, within the limiter's ceiling and never subnormal.
bool isClean (float x)
{
    return std::isfinite (x) && std::fabs (x) <= 0.944f * (1.0f + 1.0e-6f) && std::fpclassify (x) != FP_SUBNORMAL;
}

bool allZero (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The smoothed control levels

TEST (SmoothedLevel, RampsLinearlyAndSkipsWholeBlocks)
{
    SmoothedLevel s;
    s.setRampLength (4);
    s.snap (0.0f);
    s.setTarget (1.0f);
    EXPECT_FLOAT_EQ (s.next(), 0.25f);
    EXPECT_FLOAT_EQ (s.next(), 0.5f);
    s.setTarget (1.0f + 1.0e-8f); // the same target again: the ramp runs on
    EXPECT_FLOAT_EQ (s.next(), 0.75f);
    EXPECT_EQ (s.next(), 1.0f) << "the last step lands exactly on the target";
    EXPECT_EQ (s.next(), 1.0f);

    s.setTarget (0.0f);
    EXPECT_FLOAT_EQ (s.skip (2), 0.5f);
    EXPECT_EQ (s.skip (10), 0.0f);

    s.setTarget (0.8f);
    s.snap (0.3f); // snapping stops the ramp
    EXPECT_EQ (s.next(), 0.3f);

    s.setRampLength (0);
    s.setTarget (0.6f);
    EXPECT_EQ (s.current, 0.6f) << "without a ramp length the value jumps";
}

namespace
{
struct SnapCase
{
    ChainControls in;
    float space, gain, delay, chorus;
};
} // namespace

class ChainSnap : public ::testing::TestWithParam<SnapCase>
{};

TEST_P (ChainSnap, LevelsJumpToTheControls)
{
    const SnapCase& c = GetParam();
    OutputChain chain;
    chain.prepare (48000.0, 512);
    chain.snapControls (c.in);
    EXPECT_FLOAT_EQ (probe (chain).spaceLevel().current, c.space);
    EXPECT_FLOAT_EQ (probe (chain).outputGain().current, c.gain);
    EXPECT_FLOAT_EQ (probe (chain).delayLevel().current, c.delay);
    EXPECT_FLOAT_EQ (probe (chain).chorusLevel().current, c.chorus);
    const OutputChainProbe in { chain };
    for (const SmoothedLevel* l : { &in.spaceLevel(), &in.outputGain(), &in.delayLevel(), &in.chorusLevel() })
    {
        EXPECT_EQ (l->stepsLeft, 0);
        EXPECT_EQ (l->current, l->target);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Controls, ChainSnap,
    ::testing::Values (SnapCase { controls (0.5f, 0.0f, 0.25f, 0.75f), 0.5f, 0.7079458f, 0.25f, 0.75f },
                       // Space, delay and chorus are clamped; the output gain is not held to its range.
                       SnapCase { controls (2.0f, 6.0f, -1.0f, kNaN), 1.0f, 1.4125376f, 0.0f, 0.0f },
                       SnapCase { controls (-3.0f, -24.0f, 1.5f, 0.2f), 0.0f, 0.04466836f, 1.0f, 0.2f },
                       SnapCase { controls (0.0f, 12.0f, 0.0f, 0.0f), 0.0f, 2.8183829f, 0.0f, 0.0f },
                       // A control that is not a number cannot make the gain one.
                       SnapCase { controls (0.0f, kNaN, 0.0f, 0.0f), 0.0f, 0.7079458f, 0.0f, 0.0f }));

// ---------------------------------------------------------------------------------------------
// Preparation

namespace
{
struct RateCase
{
    double rate;
    double expected;
    size_t delayLength, chorusLength;
    int32_t ramp;
};
} // namespace

class ChainPrepare : public ::testing::TestWithParam<RateCase>
{};

TEST_P (ChainPrepare, SizesEverythingForTheRate)
{
    const RateCase& c = GetParam();
    OutputChain chain;
    chain.prepare (c.rate, 256);
    EXPECT_EQ (probe (chain).sampleRate(), c.expected);
    EXPECT_EQ (probe (chain).chorusSampleRate(), c.expected);
    EXPECT_EQ (probe (chain).reverb().sampleRate(), c.expected);
    EXPECT_EQ (probe (chain).delayL().size(), c.delayLength);
    EXPECT_EQ (probe (chain).delayR().size(), c.delayLength);
    EXPECT_EQ (probe (chain).chorusL().size(), c.chorusLength);
    EXPECT_EQ (probe (chain).chorusR().size(), c.chorusLength);
    EXPECT_EQ (probe (chain).reverbIn().size(), 8208u);
    EXPECT_EQ (probe (chain).spaceLevel().rampLength, c.ramp);
    EXPECT_EQ (probe (chain).outputGain().rampLength, c.ramp);
    EXPECT_FLOAT_EQ (probe (chain).outputGain().current, 0.7079458f);
    EXPECT_EQ (probe (chain).delaySamples(), 0.0);
    EXPECT_EQ (probe (chain).limiterGain(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, ChainPrepare,
                          ::testing::Values (RateCase { 44100.0, 44100.0, 110258, 2213, 1102 },
                                             RateCase { 48000.0, 48000.0, 120008, 2408, 1200 },
                                             RateCase { 96000.0, 96000.0, 240008, 4808, 2400 },
                                             RateCase { 0.0, 44100.0, 110258, 2213, 1102 },
                                             RateCase { -96000.0, 44100.0, 110258, 2213, 1102 },
                                             RateCase { kNaNd, 44100.0, 110258, 2213, 1102 },
                                             RateCase { kInfd, 44100.0, 110258, 2213, 1102 },
                                             RateCase { -kInfd, 44100.0, 110258, 2213, 1102 }));

// Absurd but positive rates are held to 1 Hz .. 4 MHz; at either end every buffer still holds
// its longest read.
TEST (OutputChain, AbsurdRatesStaySafe)
{
    for (const auto& [rate, expected] : { std::pair { 1.0e-300, 1.0 }, std::pair { 1.0, 1.0 },
                                          std::pair { 100.0, 100.0 }, std::pair { 1.0e9, 4.0e6 } })
    {
        OutputChain chain = preparedChain (rate, 4096, kAllMax);
        EXPECT_EQ (probe (chain).sampleRate(), expected);
        Stereo s = noise (40960, 2.0f, 4);
        run (chain, s, 4096, kAllMax);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_TRUE (isClean (s.left[i]) && isClean (s.right[i])) << "rate " << rate << ", sample " << i;
    }
}

TEST (OutputChain, CoefficientsFollowTheRate)
{
    OutputChain chain;
    chain.prepare (44100.0, 512);
    EXPECT_NEAR (probe (chain).dcCoef(), 0.9974387f, 1e-7);
    EXPECT_NEAR (probe (chain).sendCoef(), 0.9691415f, 1e-7);
    EXPECT_NEAR (probe (chain).compAttack(), 0.9971696f, 1e-7);
    EXPECT_NEAR (probe (chain).compRelease(), 0.9998740f, 1e-7);
    EXPECT_NEAR (probe (chain).limiterRelease(), 0.9996761f, 1e-7);

    chain.prepare (48000.0, 20000);
    EXPECT_EQ (probe (chain).reverbIn().size(), 20016u) << "a longer announced block gets room for itself";
    EXPECT_NEAR (probe (chain).dcCoef(), std::exp (-2.0 * kPi * 18.0 / 48000.0), 1e-7);
}

// ---------------------------------------------------------------------------------------------
// The dry path

// With every effect off and the output at 0 dB, a quiet tone comes out DC-blocked, with the
// clipper's small-signal slope of 0.7 + 1.25 * 0.3 = 1.075, below the compressor's knee, at -3 dB;
// nothing crosses from one side to the other.
TEST (OutputChain, QuietToneAtDefaultControlsPlaysAtMinus3Db)
{
    OutputChain chain = preparedChain (48000.0, 480, kAllOff);
    Stereo s (48000);
    for (size_t i = 0; i < s.size(); ++i)
        s.left[i] = 0.01f * static_cast<float> (std::sin (2.0 * kPi * 1000.0 * static_cast<double> (i) / 48000.0));
    run (chain, s, 480, kAllOff);

    EXPECT_NEAR (peak (s.left, 43200, 48000), 0.01f * 1.075f * 0.7079458f, 0.01f * 1.075f * 0.7079458f * 0.005f);
    EXPECT_TRUE (allZero (s.right));
}

TEST (OutputChain, ConstantInputDecaysToExactSilence)
{
    OutputChain chain = preparedChain (44100.0, 512, kAllOff);
    Stereo s (44100);
    std::fill (s.left.begin(), s.left.end(), 0.5f);
    std::fill (s.right.begin(), s.right.end(), -0.25f);
    run (chain, s, 512, kAllOff);
    EXPECT_TRUE (std::all_of (s.left.end() - 1000, s.left.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (s.right.end() - 1000, s.right.end(), [] (float x) { return x == 0.0f; }));
}

// A full-scale square, even at +6 dB with every effect at its top, comes out at the limiter's
// ceiling of 0.944 at most.
TEST (OutputChain, LimiterHoldsTheCeiling)
{
    for (const float amplitude : { 1.0f, 1.0e5f })
    {
        OutputChain chain = preparedChain (48000.0, 256, kAllMax);
        Stereo s (96000);
        for (size_t i = 0; i < s.size(); ++i)
            s.left[i] = s.right[i] = ((i / 55) % 2 == 0) ? amplitude : -amplitude;
        run (chain, s, 256, kAllMax);
        EXPECT_LE (peak (s.left, 0, s.size()), 0.944f * (1.0f + 1.0e-6f)) << amplitude;
        EXPECT_LE (peak (s.right, 0, s.size()), 0.944f * (1.0f + 1.0e-6f)) << amplitude;
        EXPECT_GT (peak (s.left, 0, s.size()), 0.9f) << amplitude;
    }
}

// ---------------------------------------------------------------------------------------------
// The delay

// The delay keeps recording while it is off, so the first echoes after turning it up come from
// what was played before; the echoes then alternate between the sides.
TEST (OutputChain, DelayReplaysWhatPlayedWhileOffAndPingPongs)
{
    const ChainControls off = controls (0.0f, 0.0f, 0.0f, 0.0f, 120.0);
    const ChainControls on = controls (0.0f, 0.0f, 1.0f, 0.0f, 120.0);
    OutputChain chain = preparedChain (48000.0, 480, off);

    Stereo s (48000);
    std::fill (s.left.begin(), s.left.begin() + 48, 0.5f);
    Stereo before (s);
    for (size_t start = 0; start < s.size(); start += 480)
        chain.process (s.left.data() + start, s.right.data() + start, 480, start < 9600 ? off : on);

    const size_t echo = 18000; // a dotted eighth at 120 BPM is 0.375 s
    EXPECT_LT (peak (s.left, 12000, echo - 50), 1.0e-3f);
    EXPECT_GT (peak (s.left, echo, echo + 100), 0.1f) << "first echo on the left";
    EXPECT_LT (peak (s.right, echo, echo + 100), 1.0e-3f);
    EXPECT_GT (peak (s.right, 2 * echo, 2 * echo + 150), 0.02f) << "second echo on the right";
    EXPECT_LT (peak (s.left, 2 * echo, 2 * echo + 150), 1.0e-3f);
}

TEST (OutputChain, DelayTimeGlidesAfterATempoChange)
{
    OutputChain chain = preparedChain (48000.0, 4800, controls (0.0f, 0.0f, 1.0f, 0.0f, 120.0));
    Stereo s (4800);
    chain.process (s.left.data(), s.right.data(), 1, controls (0.0f, 0.0f, 1.0f, 0.0f, 120.0));
    EXPECT_EQ (probe (chain).delaySamples(), 18000.0) << "the first delayed block starts at the target";

    chain.process (s.left.data(), s.right.data(), 4800, controls (0.0f, 0.0f, 1.0f, 0.0f, 60.0));
    const double expected = 36000.0 - 18000.0 * std::pow (1.0 - 0.0005, 4800.0);
    EXPECT_NEAR (probe (chain).delaySamples(), expected, expected * 1.0e-9);
}

namespace
{
struct TempoCase
{
    double bpm;
    double seconds;
};
} // namespace

class ChainTempo : public ::testing::TestWithParam<TempoCase>
{};

// The delay is a dotted eighth between 50 ms and 2.4 s; a tempo that is not a number of at least
// 20 BPM plays at 20 BPM.
TEST_P (ChainTempo, DelayTimeIsADottedEighthWithAFloor)
{
    const TempoCase& c = GetParam();
    const ChainControls ctl = controls (0.0f, 0.0f, 1.0f, 0.0f, c.bpm);
    OutputChain chain = preparedChain (48000.0, 64, ctl);
    Stereo s = noise (64, 1.0f, 9);
    chain.process (s.left.data(), s.right.data(), 64, ctl);
    EXPECT_NEAR (probe (chain).delaySamples(), c.seconds * 48000.0, 1.0e-6);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE (isClean (s.left[i]) && isClean (s.right[i]));
}

INSTANTIATE_TEST_SUITE_P (Tempi, ChainTempo,
                          ::testing::Values (TempoCase { 120.0, 0.375 }, TempoCase { 20.0, 2.25 },
                                             TempoCase { 10.0, 2.25 }, TempoCase { 400.0, 0.1125 },
                                             TempoCase { 1.0e12, 0.05 }, TempoCase { 0.0, 2.25 },
                                             TempoCase { -120.0, 2.25 }, TempoCase { kNaNd, 2.25 },
                                             TempoCase { kInfd, 2.25 }, TempoCase { -kInfd, 2.25 }));

// ---------------------------------------------------------------------------------------------
// The reverb send

// With space at 0 the reverb does not run: its tail waits, unchanged, and rings on when space
// comes back.
TEST (OutputChain, SpaceAtZeroFreezesTheReverbTail)
{
    const ChainControls wet = controls (1.0f, 0.0f, 0.0f, 0.0f);
    const ChainControls dry = controls (0.0f, 0.0f, 0.0f, 0.0f);
    OutputChain chain = preparedChain (48000.0, 480, wet);

    Stereo s (48000);
    std::fill (s.left.begin(), s.left.begin() + 480, 0.5f);
    run (chain, s, 480, wet);
    Stereo fade (4800);
    run (chain, fade, 480, dry); // the level ramps down over 25 ms

    const auto frozen = probe (chain).reverb().lines();
    Stereo quiet (48000);
    run (chain, quiet, 480, dry);
    EXPECT_TRUE (probe (chain).reverb().lines() == frozen);
    EXPECT_TRUE (allZero (std::vector<float> (quiet.left.end() - 4800, quiet.left.end())));

    Stereo back (4800);
    run (chain, back, 480, wet);
    EXPECT_GT (peak (back.left, 0, back.size()), 1.0e-4f) << "the tail rings on";
}

// ---------------------------------------------------------------------------------------------
// Resetting and block sizes

class ChainClear : public ::testing::TestWithParam<double>
{};

// clearState silences the chain from the next sample and leaves it sounding exactly like a
// freshly prepared chain with the same controls: no echo, reverb tail, chorus phase or half-glided
// delay time survives.
TEST_P (ChainClear, ClearedChainSoundsLikeAFreshOne)
{
    const double rate = GetParam();
    ChainControls ctl = controls (0.8f, 0.0f, 0.9f, 0.7f, 90.0);
    OutputChain used = preparedChain (rate, 256, ctl);
    Stereo busy = noise (static_cast<size_t> (rate), 0.5f, 1);
    run (used, busy, 256, ctl);
    ctl.bpm = 140.0; // the delay time is half-way through its glide when the state is cleared
    Stereo more = noise (2560, 0.5f, 2);
    run (used, more, 256, ctl);
    used.clearState();

    OutputChain probe = used;
    Stereo silence (static_cast<size_t> (rate));
    run (probe, silence, 256, ctl);
    EXPECT_TRUE (allZero (silence.left) && allZero (silence.right)) << "silence from the next sample";

    OutputChain fresh = preparedChain (rate, 256, ctl);
    Stereo a = noise (static_cast<size_t> (rate) * 2, 0.5f, 3);
    std::fill (a.left.begin() + 4000, a.left.end(), 0.0f); // then let the tails ring
    std::fill (a.right.begin() + 4000, a.right.end(), 0.0f);
    Stereo b = a;
    run (used, a, 256, ctl);
    run (fresh, b, 256, ctl);
    EXPECT_TRUE (a.left == b.left);
    EXPECT_TRUE (a.right == b.right);
    EXPECT_GT (peak (a.left, a.size() / 2, a.size()), 1.0e-3f) << "the comparison covers the tails";
}

INSTANTIATE_TEST_SUITE_P (Rates, ChainClear, ::testing::Values (44100.0, 96000.0));

// With steady controls the output does not depend on how the signal is cut into blocks, also for
// blocks longer than the scratch (the reverb then runs in pieces), and no block makes the chain
// grow a buffer.
TEST (OutputChain, BlockSizeDoesNotChangeTheOutput)
{
    const Stereo input = noise (60000, 0.7f, 5);
    OutputChain reference = preparedChain (48000.0, 64, kAllMax);
    Stereo expected = input;
    run (reference, expected, 64, kAllMax);

    for (const int block : { 1, 13, 1000, 8208, 20000, 60000 })
    {
        OutputChain chain = preparedChain (48000.0, 64, kAllMax);
        const float* scratch = probe (chain).reverbIn().data();
        Stereo s = input;
        run (chain, s, block, kAllMax);
        EXPECT_TRUE (s.left == expected.left) << "block " << block;
        EXPECT_TRUE (s.right == expected.right) << "block " << block;
        EXPECT_EQ (probe (chain).reverbIn().data(), scratch) << "block " << block;
        EXPECT_EQ (probe (chain).reverbIn().size(), 8208u) << "block " << block;
    }
}

// A NaN or infinite sample must not poison the filters and lines for good: it enters as silence
// or as a very loud but finite sample, and the chain recovers.
TEST (OutputChain, NonFiniteInputDoesNotPoisonTheChain)
{
    OutputChain chain = preparedChain (48000.0, 512, kAllOff);
    Stereo s (48000);
    const float wild[] = { kNaN, kInf, -kInf, kNaN };
    for (size_t i = 0; i < 4; ++i)
    {
        s.left[100 + i] = wild[i];
        s.right[200 + i] = wild[3 - i];
    }
    run (chain, s, 512, kAllOff);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE (isClean (s.left[i]) && isClean (s.right[i])) << "sample " << i;
    EXPECT_TRUE (allZero (std::vector<float> (s.left.end() - 4800, s.left.end())));
    EXPECT_TRUE (allZero (std::vector<float> (s.right.end() - 4800, s.right.end())));

    // The delay recorded the loud samples while off; turned up at 20 BPM it replays them 2.25 s on.
    Stereo tails (72000);
    const ChainControls slow = controls (1.0f, 6.0f, 1.0f, 1.0f, 20.0);
    run (chain, tails, 512, slow);
    for (size_t i = 0; i < tails.size(); ++i)
        ASSERT_TRUE (isClean (tails.left[i]) && isClean (tails.right[i])) << "sample " << i;
    EXPECT_GT (peak (tails.left, 59000, 61000), 0.1f);
}

TEST (OutputChain, EmptyBlocksAndMissingChannelsAreIgnored)
{
    OutputChain chain = preparedChain (48000.0, 64, kAllMax);
    Stereo s (64);
    std::fill (s.left.begin(), s.left.end(), 0.3f);
    chain.process (s.left.data(), s.right.data(), 0, kAllMax);
    chain.process (s.left.data(), s.right.data(), -1, kAllMax);
    chain.process (nullptr, s.right.data(), 64, kAllMax);
    chain.process (s.left.data(), nullptr, 64, kAllMax);
    EXPECT_EQ (s.left, std::vector<float> (64, 0.3f));
    EXPECT_EQ (probe (chain).delayWrite(), 0);
}

// ---------------------------------------------------------------------------------------------
// Extremes

namespace
{
enum class Feed
{
    zeros,
    plusMax,
    minusMax,
    alternating,
    random,
    randomPicks,
    nonFinite,
    count
};

void fill (float* left, float* right, int n, Feed feed, std::mt19937& rng)
{
    std::uniform_real_distribution<float> any (-1.0e5f, 1.0e5f);
    const float picks[] = { -1.0e5f, 0.0f, 1.0e5f };
    const float wild[] = { kNaN, kInf, -kInf, 1.0e5f, 0.0f, 3.0e38f };
    for (int i = 0; i < n; ++i)
    {
        float* out[] = { left + i, right + i };
        for (float* x : out)
        {
            switch (feed)
            {
                case Feed::plusMax: *x = 1.0e5f; break;
                case Feed::minusMax: *x = -1.0e5f; break;
                case Feed::alternating: *x = (i % 2 == 0) ? 1.0e5f : -1.0e5f; break;
                case Feed::random: *x = any (rng); break;
                case Feed::randomPicks: *x = picks[rng() % 3]; break;
                case Feed::nonFinite: *x = wild[rng() % 6]; break;
                case Feed::zeros:
                case Feed::count: *x = 0.0f; break;
            }
        }
    }
}

template <typename T, size_t N> T pick (const T (&options)[N], std::mt19937& rng) { return options[rng() % N]; }

// Every control at one of its extremes, or beyond, or not a number at all.
ChainControls extremeControls (std::mt19937& rng)
{
    const float unit[] = { 0.0f, 1.0f, 1.0f, -5.0f, 5.0f, kNaN };
    const float db[] = { -24.0f, 6.0f, 6.0f, -1.0e9f, 1.0e9f, kNaN, kInf };
    const double bpm[] = { 120.0, 20.0, 400.0, 1.0, 0.0, -60.0, 1.0e12, kNaNd, kInfd, -kInfd };
    return { pick (unit, rng), pick (db, rng), pick (unit, rng), pick (unit, rng), pick (bpm, rng) };
}

std::string describe (const ::testing::TestParamInfo<std::tuple<double, int>>& info)
{
    const int block = std::get<1> (info.param);
    return std::to_string (static_cast<int> (std::get<0> (info.param))) + "Hz_"
           + (block == 0 ? std::string ("randomBlocks") : "block" + std::to_string (block));
}
} // namespace

class ChainStress : public ::testing::TestWithParam<std::tuple<double, int>>
{};

// Whatever comes in (full-scale extremes, random extremes, non-finite samples, long silences) and
// whatever the controls and tempo do, every output sample is finite, inside the final clamp and
// never subnormal. A block size of 0 below means a new random size from 1 to 4096 every block.
TEST_P (ChainStress, OutputStaysCleanUnderExtremes)
{
    const double rate = std::get<0> (GetParam());
    const int block = std::get<1> (GetParam());
    std::mt19937 rng (static_cast<unsigned> (rate) + static_cast<unsigned> (block));

    OutputChain chain;
    chain.prepare (rate, block == 0 ? 4096 : std::max (block, 16));
    chain.snapControls (kAllMax);
    ChainControls ctl = kAllMax;

    // At least a few hundred blocks, and at least two seconds so that the tails come into play.
    const int blocks = std::max (400, block == 0 ? 0 : static_cast<int> (2.0 * rate) / block);
    std::vector<float> left (4096), right (4096);
    for (int b = 0; b < blocks; ++b)
    {
        const int n = block == 0 ? static_cast<int> (rng() % 4096) + 1 : block;
        const int phase = b * 10 / blocks; // 0..9: two stretches of silence, 3..5 and 8..9
        const bool silent = (phase >= 3 && phase <= 5) || phase >= 8;
        const Feed feed = silent ? Feed::zeros : static_cast<Feed> (rng() % static_cast<unsigned> (Feed::count));
        if (rng() % 5 == 0)
            ctl = extremeControls (rng);

        fill (left.data(), right.data(), n, feed, rng);
        chain.process (left.data(), right.data(), n, ctl);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (isClean (left[static_cast<size_t> (i)]) && isClean (right[static_cast<size_t> (i)]))
                << "block " << b << ", sample " << i << ": " << left[static_cast<size_t> (i)] << ", "
                << right[static_cast<size_t> (i)];
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ChainStress,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (1, 2, 64, 511, 4096, 0)),
                          describe);

class ChainTail : public ::testing::TestWithParam<double>
{};

// After full-scale random extremes through every effect at its top, silence in ends in exact
// digital silence out: every line, filter and envelope of the chain comes to rest at zero.
TEST_P (ChainTail, SilenceInGivesSilenceOutAfterTheTail)
{
    const double rate = GetParam();
    const int block = 512;
    OutputChain chain = preparedChain (rate, block, kAllMax);
    std::mt19937 rng (11);
    std::vector<float> left (block), right (block);

    for (int b = 0; b < static_cast<int> (rate) / block; ++b)
    {
        fill (left.data(), right.data(), block, Feed::random, rng);
        chain.process (left.data(), right.data(), block, kAllMax);
    }

    const auto needed = static_cast<int64_t> (3.0 * rate); // longer than the longest echo
    const auto limit = static_cast<int64_t> (300.0 * rate);
    int64_t zeroRun = 0, elapsed = 0;
    while (zeroRun < needed && elapsed < limit)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        chain.process (left.data(), right.data(), block, kAllMax);
        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE (isClean (left[static_cast<size_t> (i)]) && isClean (right[static_cast<size_t> (i)]));
            zeroRun =
                (left[static_cast<size_t> (i)] == 0.0f && right[static_cast<size_t> (i)] == 0.0f) ? zeroRun + 1 : 0;
        }
        elapsed += block;
    }
    ASSERT_GE (zeroRun, needed) << "still sounding after " << static_cast<double> (elapsed) / rate << " s";
    RecordProperty ("tailSeconds", std::to_string (static_cast<double> (elapsed - zeroRun) / rate));

    EXPECT_TRUE (allZero (probe (chain).delayL()) && allZero (probe (chain).delayR()));
    EXPECT_TRUE (allZero (probe (chain).chorusL()) && allZero (probe (chain).chorusR()));
    EXPECT_TRUE (allZero (probe (chain).reverb().preDelay()));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_TRUE (allZero (probe (chain).reverb().lines()[k])) << "line " << k;
        EXPECT_TRUE (allZero (probe (chain).reverb().allpass()[k])) << "diffuser " << k;
        EXPECT_EQ (probe (chain).reverb().lineLowpass (k), 0.0f);
    }
    EXPECT_EQ (probe (chain).delayLowpassL(), 0.0f);
    EXPECT_EQ (probe (chain).delayLowpassR(), 0.0f);
    EXPECT_EQ (probe (chain).dcOutL(), 0.0f);
    EXPECT_EQ (probe (chain).sendOut(), 0.0f);
    EXPECT_EQ (probe (chain).compEnv(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, ChainTail, ::testing::Values (44100.0, 48000.0, 96000.0));

// ----------------------------------------------------------------------------------------------
// Silent blocks once every tail has died away

namespace
{
template <typename T> bool sameBits (const T& a, const T& b) { return std::memcmp (&a, &b, sizeof (T)) == 0; }

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool sameLevel (const SmoothedLevel& a, const SmoothedLevel& b)
{
    return sameBits (a.current, b.current) && sameBits (a.target, b.target) && a.stepsLeft == b.stepsLeft
           && sameBits (a.step, b.step);
}

// Every state of the chain that shapes what it plays next, bit for bit.
void expectSameState (const OutputChain& chainA, const OutputChain& chainB)
{
    const OutputChainProbe a { chainA }, b { chainB };
    EXPECT_TRUE (sameBits (a.dcOutL(), b.dcOutL()) && sameBits (a.dcOutR(), b.dcOutR())
                 && sameBits (a.dcInL(), b.dcInL()) && sameBits (a.dcInR(), b.dcInR())
                 && sameBits (a.sendOut(), b.sendOut()) && sameBits (a.sendIn(), b.sendIn())
                 && sameBits (a.compEnv(), b.compEnv()) && sameBits (a.limiterGain(), b.limiterGain()));
    EXPECT_TRUE (sameBits (a.delayL(), b.delayL()) && sameBits (a.delayR(), b.delayR()));
    EXPECT_EQ (a.delayWrite(), b.delayWrite());
    EXPECT_TRUE (sameBits (a.delaySamples(), b.delaySamples()));
    EXPECT_TRUE (sameBits (a.delayLowpassL(), b.delayLowpassL()) && sameBits (a.delayLowpassR(), b.delayLowpassR()));
    EXPECT_TRUE (sameBits (a.chorusL(), b.chorusL()) && sameBits (a.chorusR(), b.chorusR()));
    EXPECT_EQ (a.chorusWrite(), b.chorusWrite());
    EXPECT_TRUE (sameBits (a.chorusPhase(), b.chorusPhase()));
    EXPECT_TRUE (sameLevel (a.spaceLevel(), b.spaceLevel()) && sameLevel (a.outputGain(), b.outputGain())
                 && sameLevel (a.delayLevel(), b.delayLevel()) && sameLevel (a.chorusLevel(), b.chorusLevel()));

    const ReverbProbe ra = a.reverb();
    const ReverbProbe rb = b.reverb();
    EXPECT_TRUE (sameBits (ra.preDelay(), rb.preDelay()));
    EXPECT_EQ (ra.preDelayWrite(), rb.preDelayWrite());
    EXPECT_EQ (ra.preDelayLength(), rb.preDelayLength());
    EXPECT_TRUE (sameBits (ra.feedback(), rb.feedback()) && sameBits (ra.damping(), rb.damping())
                 && sameBits (ra.modDepth(), rb.modDepth()));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_TRUE (sameBits (ra.allpass()[k], rb.allpass()[k]) && sameBits (ra.lines()[k], rb.lines()[k])) << k;
        EXPECT_EQ (ra.allpassIndex (k), rb.allpassIndex (k));
        EXPECT_EQ (ra.lineWrite (k), rb.lineWrite (k));
        EXPECT_TRUE (sameBits (ra.lineLowpass (k), rb.lineLowpass (k)) && sameBits (ra.lfoPhase (k), rb.lfoPhase (k)))
            << k;
    }
}
} // namespace

// A chain that skips silent blocks against one that runs every stage of every block: through
// bursts, tails that die away, long silences with the controls moving (ramps, a reverb switched
// on over a silent network, a frozen reverb tail switched back on), and restarts, in block sizes
// from 1 to longer than the chorus lines. Every sample and every state stays the same to the bit,
// and the silent path really is taken.
TEST (OutputChain, SilentBlocksAreSkippedWithTheSameOutputAndState)
{
    const double rate = 22050.0;
    OutputChain skipping = preparedChain (rate, 4096, kAllMax);
    OutputChain full = preparedChain (rate, 4096, kAllMax);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
    const int blocks[] = { 64, 1, 13, 4096, 700, 512 };
    int blockIndex = 0;
    int64_t skippedSamples = 0;

    // Runs `seconds` of noise or silence; with untilQuiet, silence runs on until the skipping chain
    // is quiet and then `seconds` more.
    const auto play = [&] (double seconds, bool loud, const ChainControls& c, bool untilQuiet = false) {
        auto remaining = static_cast<int64_t> (seconds * rate);
        const auto limit = static_cast<int64_t> (400.0 * rate);
        for (int64_t done = 0; remaining > 0 || (untilQuiet && ! skipping.isQuiet()); done += 0)
        {
            const int n = blocks[blockIndex++ % 6];
            Stereo a (static_cast<size_t> (n));
            if (loud)
                for (int i = 0; i < n; ++i)
                    a.left[static_cast<size_t> (i)] = a.right[static_cast<size_t> (i)] = dist (rng);
            Stereo b = a;
            if (skipping.isQuiet() && ! loud)
                skippedSamples += n;
            skipping.process (a.left.data(), a.right.data(), n, c);
            full.processEveryStage (b.left.data(), b.right.data(), n, c);
            ASSERT_TRUE (sameBits (a.left, b.left) && sameBits (a.right, b.right)) << "after " << done << " samples";
            done += n;
            if (! untilQuiet || skipping.isQuiet())
                remaining -= n;
            ASSERT_LT (done, limit) << "the tail never died away";
        }
    };

    play (0.5, true, kAllMax);
    play (1.0, false, kAllMax, true);
    EXPECT_GT (skippedSamples, 0);
    expectSameState (skipping, full);

    // Controls moving while everything is silent; the reverb turned off keeps running the chorus
    // and the delay glide.
    play (2.0, false, controls (0.3f, -10.0f, 0.6f, 0.0f, 90.0));
    play (2.0, false, controls (0.0f, 3.0f, 0.2f, 1.0f, 200.0));
    expectSameState (skipping, full);

    // A burst with the reverb off, a tail that dies everywhere but in the frozen reverb, then the
    // reverb back on over that tail.
    play (0.3, true, kAllMax);
    play (0.3, true, controls (0.0f, 0.0f, 0.5f, 0.5f));
    play (0.5, false, controls (0.0f, 0.0f, 0.5f, 0.5f), true);
    play (1.0, false, kAllMax);
    play (0.5, false, kAllMax, true);
    expectSameState (skipping, full);

    // A restart after the long silence.
    play (0.2, true, controls (0.5f, 0.0f, 0.5f, 0.5f));
    play (0.5, false, kAllMax, true);
    expectSameState (skipping, full);
    EXPECT_GT (skippedSamples, static_cast<int64_t> (5.0 * rate));
}

// Negative zeros are not the silence the stages leave behind, so such a block takes the full path.
TEST (OutputChain, NegativeZerosAreNotSkipped)
{
    OutputChain skipping = preparedChain (48000.0, 64, kAllMax);
    OutputChain full = preparedChain (48000.0, 64, kAllMax);
    ASSERT_TRUE (skipping.isQuiet());
    Stereo a (64);
    std::fill (a.left.begin(), a.left.end(), -0.0f);
    Stereo b = a;
    skipping.process (a.left.data(), a.right.data(), 64, kAllMax);
    full.processEveryStage (b.left.data(), b.right.data(), 64, kAllMax);
    EXPECT_TRUE (sameBits (a.left, b.left) && sameBits (a.right, b.right));
    expectSameState (skipping, full);
}

// ---------------------------------------------------------------------------------------------
// The chain's exact output

namespace
{
// A known programme (a saw with noise from a fixed generator, pauses, the controls switching
// between four settings, blocks of six lengths) through the chain, every output bit hashed.
uint64_t renderHash (double rate)
{
    OutputChain chain;
    chain.prepare (rate, 512);
    chain.snapControls (controls (1.0f, 0.0f, 1.0f, 1.0f, 120.0));
    uint32_t state = 12345u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 16777216.0f - 0.5f;
    };
    const int lengths[] = { 64, 37, 512, 1, 300, 128 };
    const ChainControls settings[] = { controls (1.0f, 0.0f, 1.0f, 1.0f, 120.0),
                                       controls (0.4f, -6.0f, 0.7f, 0.2f, 97.0),
                                       controls (0.0f, 6.0f, 0.0f, 1.0f, 140.0),
                                       controls (0.8f, 3.0f, 0.3f, 0.0f, 60.0) };
    std::vector<float> left (512), right (512);
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash] (float v) {
        uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        for (int b = 0; b < 4; ++b)
            hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
    };
    float saw = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        const ChainControls c = settings[(block / 60) % 4];
        const int n = lengths[block % 6];
        const float level = (block / 25) % 5 == 4 ? 0.0f : 0.2f + 0.3f * static_cast<float> ((block / 25) % 4);
        for (int i = 0; i < n; ++i)
        {
            saw += 0.0123f;
            if (saw >= 1.0f)
                saw -= 2.0f;
            left[static_cast<size_t> (i)] = level * (saw + 0.3f * next());
            right[static_cast<size_t> (i)] = level * (0.8f * saw - 0.4f * next());
        }
        chain.process (left.data(), right.data(), n, c);
        for (int i = 0; i < n; ++i)
        {
            mix (left[static_cast<size_t> (i)]);
            mix (right[static_cast<size_t> (i)]);
        }
    }
    return hash;
}
} // namespace

// The chain's work is arranged for speed (pieces, batches of sines, exponentials and powers
// evaluated as the C library does), never by changing a float operation: its output stays the
// same to the bit as that of the plain sample-by-sample chain it replaced. The hashes are what
// renderHash gives with that chain, as it stands in commit 4bede0b (the last before its work was
// split into pieces), built as the engine is (no floating-point contraction) on x86-64 Linux with
// glibc's libm; a library whose sinf, cosf, expf or powf round otherwise changes them too.
TEST (OutputChain, KnownProgrammeGivesTheSameBitsAsBefore)
{
    EXPECT_EQ (renderHash (48000.0), UINT64_C (0x616c3ecc6226ee5d));
    EXPECT_EQ (renderHash (44100.0), UINT64_C (0xb424cd668e00293a));
}
