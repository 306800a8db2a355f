#include <gtest/gtest.h>

#include "ReverbProbe.h"

#include "engine/effects/Reverb.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace qz;

namespace
{
constexpr float kQuietNaN = std::numeric_limits<float>::quiet_NaN();

struct ReverbOutput
{
    std::vector<float> left, right;
};

ReverbOutput run (Reverb& reverb, const std::vector<float>& in, int block)
{
    ReverbOutput out { std::vector<float> (in.size()), std::vector<float> (in.size()) };
    for (size_t start = 0; start < in.size(); start += static_cast<size_t> (block))
    {
        const int n = static_cast<int> (std::min (in.size() - start, static_cast<size_t> (block)));
        reverb.process (in.data() + start, out.left.data() + start, out.right.data() + start, n);
    }
    return out;
}

std::vector<float> impulse (size_t length)
{
    std::vector<float> v (length, 0.0f);
    v[0] = 1.0f;
    return v;
}

// One allpass written as its difference equation: v[n] = x[n] + g v[n-D], y[n] = v[n-D] - g v[n].
std::vector<double> allpassFilter (const std::vector<double>& x, size_t delay)
{
    std::vector<double> v (x.size()), y (x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double old = n >= delay ? v[n - delay] : 0.0;
        v[n] = x[n] + 0.62 * old;
        y[n] = old - 0.62 * v[n];
    }
    return y;
}

// A line read at exactly its nominal delay, then its one-pole low-pass.
std::vector<double> lineOutput (const std::vector<double>& a, size_t delay, double damping)
{
    std::vector<double> y (a.size());
    double state = 0.0;
    for (size_t n = 0; n < a.size(); ++n)
    {
        const double x = n >= delay ? a[n - delay] : 0.0;
        state += (x - state) * damping;
        y[n] = state;
    }
    return y;
}

double energy (const ReverbOutput& s, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to; ++i)
        e += static_cast<double> (s.left[i]) * s.left[i] + static_cast<double> (s.right[i]) * s.right[i];
    return e;
}
} // namespace

namespace
{
struct ReverbSizes
{
    double rate;
    double expectedRate;
    int allpass[4];
    int lines[4];
    int margin;
    int preDelaySize;
    int preDelayLength;
};

constexpr ReverbSizes kCd { 44100, 44100, { 604, 851, 1195, 1539 }, { 2703, 3267, 3955, 4581 }, 1764, 5300, 436 };

ReverbSizes cdSizesFor (double rate)
{
    ReverbSizes s = kCd;
    s.rate = rate;
    return s;
}
} // namespace

class ReverbPrepare : public ::testing::TestWithParam<ReverbSizes>
{};

TEST_P (ReverbPrepare, SizesBuffersForTheRate)
{
    const ReverbSizes& p = GetParam();
    Reverb reverb;
    reverb.prepare (p.rate);
    const ReverbProbe r = probe (reverb);

    EXPECT_EQ (r.sampleRate(), p.expectedRate);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (r.allpass()[k].size(), static_cast<size_t> (p.allpass[k])) << k;
        EXPECT_EQ (r.lineLength (k), p.lines[k]) << k;
        EXPECT_EQ (r.lines()[k].size(), static_cast<size_t> (p.lines[k] + p.margin + 8)) << k;
        EXPECT_EQ (r.lineWrite (k), 0);
        EXPECT_EQ (r.allpassIndex (k), 0);
        EXPECT_FLOAT_EQ (r.lfoPhase (k), 0.25f * static_cast<float> (k));
    }
    EXPECT_EQ (r.preDelay().size(), static_cast<size_t> (p.preDelaySize));
    EXPECT_EQ (r.preDelayLength(), p.preDelayLength);
    EXPECT_FLOAT_EQ (r.lfoInc (0), static_cast<float> (0.31 / p.expectedRate));
    EXPECT_FLOAT_EQ (r.lfoInc (3), static_cast<float> (0.82 / p.expectedRate));
    // The medium room prepare() starts from, in the terms of Reverb::setSpace: a size of 0.55 gives
    // the feedback 0.55 * 0.34 + 0.62 = 0.807 and the depth (0.55 * 0.5 + 0.5) times 1.6 ms; the
    // damping is 0.55 * 0.45 + 0.12 = 0.3675.
    EXPECT_FLOAT_EQ (r.feedback(), 0.807f);
    EXPECT_FLOAT_EQ (r.damping(), 0.3675f);
    EXPECT_FLOAT_EQ (r.modDepth(), static_cast<float> (p.expectedRate) * 0.0016f * 0.775f);
}

INSTANTIATE_TEST_SUITE_P (
    Rates, ReverbPrepare,
    ::testing::Values (
        kCd, ReverbSizes { 48000, 48000, { 657, 926, 1300, 1675 }, { 2942, 3556, 4305, 4987 }, 1920, 5768, 475 },
        // Very low rates: every length keeps its floor of 4 samples.
        ReverbSizes { 100, 100, { 4, 4, 4, 4 }, { 6, 7, 8, 10 }, 4, 20, 0 },
        // Rates that are not positive numbers fall back to 44.1 kHz.
        cdSizesFor (0.0), cdSizesFor (-48000.0), cdSizesFor (std::numeric_limits<double>::quiet_NaN()),
        cdSizesFor (std::numeric_limits<double>::infinity())));

// The space level's two ends give the smallest and the largest room the chain plays: the feedback
// 0.6608..0.9498, the damping 0.461..0.296, the pre-delay 2.16..17.46 ms and the modulation depth
// 0.56..0.985 of 1.6 ms.
TEST (Reverb, SpaceSetsTheRoomBetweenItsEnds)
{
    struct Room
    {
        float space, feedback, damping;
        double preDelaySeconds;
        float modShare;
    };
    for (const Room& room :
         { Room { 0.0f, 0.6608f, 0.461f, 0.00216, 0.56f }, Room { 1.0f, 0.9498f, 0.296f, 0.01746, 0.985f } })
    {
        Reverb r;
        r.prepare (48000.0);
        r.setSpace (room.space);
        const ReverbProbe p = probe (r);
        EXPECT_FLOAT_EQ (p.feedback(), room.feedback) << room.space;
        EXPECT_FLOAT_EQ (p.damping(), room.damping) << room.space;
        EXPECT_EQ (p.preDelayLength(), static_cast<int32_t> (room.preDelaySeconds * 48000.0)) << room.space;
        EXPECT_FLOAT_EQ (p.modDepth(), room.modShare * 0.0016f * 48000.0f) << room.space;
    }
}

namespace
{
struct ImpulseCase
{
    int preDelay;
    float damping;
    int block;
};
} // namespace

class ReverbImpulse : public ::testing::TestWithParam<ImpulseCase>
{};

// Without feedback and modulation the network is four plain delays: each side is the diffused,
// pre-delayed impulse through two of the lines (0 and 2 on the left, 1 and 3 on the right), each
// delayed by its nominal length and smoothed by its damping low-pass.
TEST_P (ReverbImpulse, OpenLoopResponseIsDiffusedImpulseThroughTwoLinesPerSide)
{
    const ImpulseCase& c = GetParam();
    Reverb r;
    r.prepare (48000.0);
    ReverbProbe::set (r, { c.preDelay, 0.0f, c.damping, 0.0f });
    const ReverbProbe inside = probe (r);

    const size_t length = static_cast<size_t> (inside.lineLength (3) + c.preDelay + 3000);
    const ReverbOutput out = run (r, impulse (length), c.block);

    std::vector<double> a (length, 0.0);
    a[static_cast<size_t> (c.preDelay)] = 1.0;
    for (int k = 0; k < 4; ++k)
        a = allpassFilter (a, inside.allpass()[k].size());
    std::vector<double> y[4];
    for (int k = 0; k < 4; ++k)
        y[k] = lineOutput (a, static_cast<size_t> (inside.lineLength (k)), c.damping);

    const size_t firstLeft = static_cast<size_t> (inside.lineLength (0) + c.preDelay);
    EXPECT_EQ (out.left[firstLeft - 1], 0.0f);
    EXPECT_NE (out.left[firstLeft], 0.0f);
    for (size_t n = 0; n < length; ++n)
    {
        ASSERT_NEAR (out.left[n], y[0][n] + y[2][n], 1e-6) << "left, sample " << n;
        ASSERT_NEAR (out.right[n], y[3][n] + y[1][n], 1e-6) << "right, sample " << n;
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, ReverbImpulse,
                          ::testing::Values (ImpulseCase { 0, 1.0f, 4096 }, ImpulseCase { 0, 0.3f, 1 },
                                             ImpulseCase { 1, 0.461f, 64 }, ImpulseCase { 837, 0.296f, 333 },
                                             ImpulseCase { 5759, 0.5f, 5000 }));

// With the chain's largest setting the tail rings for seconds but loses energy every half second,
// whether bright or dark and with the deepest modulation.
TEST (Reverb, LargestSettingDecaysAndNeverGrows)
{
    for (const float damping : { 0.296f, 0.461f })
    {
        Reverb r;
        r.prepare (48000.0);
        ReverbProbe::set (r,
                          { static_cast<int> (0.97 * 0.018 * 48000.0), 0.9498f, damping, 0.985f * 0.0016f * 48000.0f });

        std::vector<float> in (48000 * 12, 0.0f);
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (size_t i = 0; i < 480; ++i)
            in[i] = noise (rng);
        const ReverbOutput out = run (r, in, 512);

        const size_t window = 24000;
        double previous = energy (out, window, 2 * window);
        const double first = previous;
        for (size_t w = 2; w < in.size() / window; ++w)
        {
            const double e = energy (out, w * window, (w + 1) * window);
            ASSERT_LT (e, previous) << "damping " << damping << ", window " << w;
            previous = e;
        }
        EXPECT_GT (previous, 0.0) << "the tail should still ring after 12 s";
        EXPECT_LT (previous, first * 1.0e-4) << "damping " << damping;
    }
}

namespace
{
// The energy circulating in the lines: the last lineLength samples written into each.
double storedEnergy (const Reverb& reverb)
{
    const ReverbProbe r = probe (reverb);
    double e = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        const auto size = static_cast<int> (r.lines()[k].size());
        for (int j = 1; j <= r.lineLength (k); ++j)
        {
            const double x = r.lines()[k][static_cast<size_t> ((r.lineWrite (k) - j + size) % size)];
            e += x * x;
        }
    }
    return e;
}
} // namespace

// With feedback 1, no damping and no modulation the mixing matrix alone acts on the circulating
// signal; being orthonormal it neither adds nor removes energy.
TEST (Reverb, MixingMatrixConservesEnergy)
{
    Reverb r;
    r.prepare (44100.0);
    ReverbProbe::set (r, { probe (r).preDelayLength(), 1.0f, 1.0f, 0.0f });
    std::vector<float> in (3000, 0.0f);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t i = 0; i < 300; ++i)
        in[i] = noise (rng);
    run (r, in, 256);
    run (r, std::vector<float> (3 * 44100, 0.0f), 256); // until the diffusers have emptied into the lines

    const double before = storedEnergy (r);
    ASSERT_GT (before, 1.0);
    for (int round = 0; round < 10; ++round)
    {
        run (r, std::vector<float> (4410, 0.0f), 441);
        EXPECT_NEAR (storedEnergy (r), before, before * 1.0e-4) << "after " << (round + 1) * 0.1 << " s";
    }
}

// A reset silences the tail at once and restarts the modulation, so the reverb then answers
// exactly like a freshly prepared one.
TEST (Reverb, ResetSilencesAndSoundsLikeFreshReverb)
{
    Reverb used;
    used.prepare (44100.0);
    std::vector<float> burst (30000, 0.0f);
    std::fill (burst.begin(), burst.begin() + 200, 0.7f);
    run (used, burst, 1000);

    used.reset();
    const ReverbOutput silent = run (used, std::vector<float> (20000, 0.0f), 512);
    for (size_t i = 0; i < silent.left.size(); ++i)
        ASSERT_TRUE (silent.left[i] == 0.0f && silent.right[i] == 0.0f) << "sample " << i;

    used.reset();
    Reverb fresh;
    fresh.prepare (44100.0);
    const ReverbOutput a = run (used, burst, 700);
    const ReverbOutput b = run (fresh, burst, 700);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (Reverb, EmptyBlocksAndUnpreparedReverbAreHarmless)
{
    std::vector<float> in (64, 0.5f), outL (64, 3.0f), outR (64, 3.0f);
    Reverb r;
    r.process (in.data(), outL.data(), outR.data(), 64);
    EXPECT_EQ (outL, std::vector<float> (64, 0.0f)) << "unprepared: silence";
    EXPECT_EQ (outR, std::vector<float> (64, 0.0f));

    r.prepare (48000.0);
    std::fill (outL.begin(), outL.end(), 3.0f);
    r.process (in.data(), outL.data(), outR.data(), 0);
    r.process (in.data(), outL.data(), outR.data(), -5);
    EXPECT_EQ (outL, std::vector<float> (64, 3.0f)) << "n <= 0 leaves the outputs alone";
}

// Block settings far outside what the chain sets (or NaN) are held to safe values: the reads stay
// inside the buffers and the network stays finite.
TEST (Reverb, WildBlockSettingsStaySafe)
{
    struct Wild
    {
        int preDelay;
        float feedback, damping, modDepth;
    };
    for (const Wild& w : { Wild { 1 << 30, 5.0f, 7.0f, 1.0e9f }, Wild { -40, -2.0f, -1.0f, -1.0e9f },
                           Wild { 0, kQuietNaN, kQuietNaN, kQuietNaN } })
    {
        Reverb r;
        r.prepare (44100.0);
        ReverbProbe::set (r, { w.preDelay, w.feedback, w.damping, w.modDepth });
        std::vector<float> in (44100);
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (float& x : in)
            x = noise (rng);
        const ReverbOutput out = run (r, in, 1024);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << "sample " << i;
    }
}
