// The scan engine fed with positions as real hosts give them, through the transport follower:
// rounded to ticks, stuck at 0, without a quarter-note position, or only in some blocks. Each must
// play the same notes as exact positions, with no restart beyond the start, the locate and the stop.

#include "ScanTestSupport.h"

#include "engine/scan/TransportFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace scantest;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kBpm = 120.0;
constexpr double kPps = kBpm / 60.0 / kRate;
constexpr double kTick = 1.0 / 1920.0;

enum class Feed
{
    exact,
    ticksDown,    // whole ticks, rounded down: blocks may start up to a tick behind
    ticksNearest, // whole ticks, rounded to the nearest
    alwaysZero,   // the quarter-note position stuck at 0, sample time and tempo right
    noPpq,        // sample time and tempo only
    someBlocks,   // exact, but only in every eighth block and where the host locates
};

std::string feedName (Feed f)
{
    switch (f)
    {
        case Feed::exact: return "exact";
        case Feed::ticksDown: return "ticksDown";
        case Feed::ticksNearest: return "ticksNearest";
        case Feed::alwaysZero: return "alwaysZero";
        case Feed::noPpq: return "noPpq";
        case Feed::someBlocks: return "someBlocks";
    }
    return "?";
}

// Lines, dots and a grid run on several channels; quantise grid 0.25, Glide.
std::unique_ptr<PlaybackIndex> makeDrawing()
{
    Drawing d;
    d.line (1, 0, 0, 10, 300, bucketY (10, kBuckets));
    d.line (2, 1, 3, 200, 700, bucketY (14, kBuckets));
    d.line (3, 2, 5, 520, 1000, bucketY (6, kBuckets));
    for (int c = 40; c < 1024; c += 97)
        d.dot (static_cast<uint32_t> (100 + c), static_cast<uint16_t> (3 + c / 97), 2, c, bucketY (12, kBuckets));
    d.gridRun (5, 3, 4, 0, 7);
    d.gridRun (12, 8, 8, 1, 16);
    return std::move (d.index);
}

// A host rolling from 0 at 120 BPM for `samples`, locating to quarter note 2 at `locateAt`, then
// stopping for one block. Returns the engine's events at absolute sample positions.
std::vector<Captured> play (const PlaybackIndex& index, Feed feed, int blockSize, int64_t samples, int64_t locateAt)
{
    auto engine = makeEngine (index);
    qz::TransportFollower follower;
    std::vector<NoteEvent> buffer (512);
    std::vector<Captured> all;

    double basePpq = 0.0;
    int64_t baseSample = 0, hostSample = 0;
    int blockNumber = 0;
    const int64_t stopAt = (samples + blockSize - 1) / blockSize * blockSize;
    for (int64_t position = 0; position <= stopAt; position += blockSize, ++blockNumber)
    {
        const bool located = position == locateAt;
        if (located)
        {
            basePpq = 2.0;
            baseSample = position;
            hostSample = static_cast<int64_t> (std::llround (2.0 / kPps));
        }
        const bool playing = position < stopAt;
        const double exact = basePpq + static_cast<double> (position - baseSample) * kPps;

        qz::HostPosition host;
        host.present = feed != Feed::someBlocks || blockNumber % 8 == 0 || located || ! playing;
        host.playing = playing;
        host.hasBpm = true;
        host.bpm = kBpm;
        host.hasSample = true;
        host.sample = hostSample;
        host.hasPpq = feed != Feed::noPpq;
        switch (feed)
        {
            case Feed::ticksDown: host.ppq = std::floor (exact / kTick) * kTick; break;
            case Feed::ticksNearest: host.ppq = std::round (exact / kTick) * kTick; break;
            case Feed::alwaysZero: host.ppq = 0.0; break;
            default: host.ppq = exact; break;
        }

        const auto t = follower.follow (host, blockSize, kRate);
        const int count = engine->process (t.playing, t.ppq, blockSize, t.bpm / 60.0 / kRate, buffer.data(), 512);
        for (int i = 0; i < count; ++i)
            all.push_back ({ position + buffer[(size_t) i].sampleOffset, buffer[(size_t) i] });
        if (playing)
            hostSample += blockSize;
    }
    return all;
}

std::string describe (const Captured& c)
{
    return std::to_string (c.sample) + (c.e.isOn ? " on " : " off ") + std::to_string (c.e.channel) + "/"
           + std::to_string (c.e.note) + " from " + std::to_string (c.e.glideFrom);
}

bool sameNote (const Captured& a, const Captured& b, int64_t tolerance)
{
    return std::llabs (a.sample - b.sample) <= tolerance && a.e.isOn == b.e.isOn && a.e.channel == b.e.channel
           && a.e.note == b.e.note && a.e.glideFrom == b.e.glideFrom && a.e.velocity == b.e.velocity;
}

// Every event of one run is found, once, among the nearby events of the other.
void expectSameNotes (const std::vector<Captured>& expected, const std::vector<Captured>& actual, int64_t tolerance)
{
    ASSERT_EQ (expected.size(), actual.size());
    std::vector<bool> used (actual.size(), false);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        bool found = false;
        for (std::size_t j = i > 32 ? i - 32 : 0; j < std::min (actual.size(), i + 32) && ! found; ++j)
            if (! used[j] && sameNote (expected[i], actual[j], tolerance))
                used[j] = found = true;
        if (! found)
        {
            ADD_FAILURE() << "event " << i << ": " << describe (expected[i]) << " vs " << describe (actual[i]);
            return;
        }
    }
}

struct FeedCase
{
    Feed feed;
    int blockSize;
};

class HostPositions : public ::testing::TestWithParam<FeedCase>
{
protected:
    static void SetUpTestSuite() { index = makeDrawing().release(); }
    static void TearDownTestSuite() { delete index; }
    static PlaybackIndex* index;
};
PlaybackIndex* HostPositions::index = nullptr;
} // namespace

TEST_P (HostPositions, PlayTheSameNotesAsExactPositionsWithoutRestarts)
{
    const auto [feed, blockSize] = GetParam();
    const int64_t samples = 48000 * 10; // more than a loop of 8 quarter notes
    const int64_t locateAt = (48000 * 6 / blockSize) * blockSize;
    const auto reference = play (*index, Feed::exact, blockSize, samples, locateAt);
    const auto events = play (*index, feed, blockSize, samples, locateAt);

    // Start, locate and stop each end every channel once; nothing else does.
    EXPECT_EQ (only (reference, isChannelOff).size(), 27u);
    EXPECT_GT (only (reference, isNoteOn).size(), 20u);
    EXPECT_EQ (only (events, isChannelOff).size(), 27u) << "restarts";

    // A tick is 12.5 samples here. Positions carried on from block lengths differ from exact ones in
    // the last bits only, which can put a start one sample later, and its timed end one more.
    const bool ticks = feed == Feed::ticksDown || feed == Feed::ticksNearest;
    expectSameNotes (reference, events, ticks ? 25 : 2);
}

INSTANTIATE_TEST_SUITE_P (Feeds, HostPositions,
                          ::testing::Values (FeedCase { Feed::ticksDown, 512 }, FeedCase { Feed::ticksDown, 64 },
                                             FeedCase { Feed::ticksNearest, 1024 }, FeedCase { Feed::alwaysZero, 512 },
                                             FeedCase { Feed::noPpq, 512 }, FeedCase { Feed::someBlocks, 256 }),
                          [] (const auto& info) {
                              return feedName (info.param.feed) + std::to_string (info.param.blockSize);
                          });

TEST (TransportFollower, FillsTheGapsHostsLeave)
{
    qz::TransportFollower f;
    qz::HostPosition rolling;
    rolling.present = rolling.playing = rolling.hasBpm = rolling.hasPpq = rolling.hasSample = true;
    rolling.bpm = 90.0;
    rolling.ppq = 4.0;
    rolling.sample = 1000;
    const double block = 512 * 90.0 / 60.0 / kRate;

    auto t = f.follow (rolling, 512, kRate);
    EXPECT_TRUE (t.playing);
    EXPECT_EQ (t.ppq, 4.0);
    EXPECT_EQ (t.bpm, 90.0);

    // No position at all, or the empty one a VST3 wrapper hands on: the last transport rolls on.
    t = f.follow (qz::HostPosition {}, 512, kRate);
    EXPECT_TRUE (t.playing);
    EXPECT_EQ (t.bpm, 90.0);
    EXPECT_DOUBLE_EQ (t.ppq, 4.0 + block);
    qz::HostPosition empty;
    empty.present = empty.hasSample = true;
    t = f.follow (empty, 512, kRate);
    EXPECT_TRUE (t.playing);
    EXPECT_DOUBLE_EQ (t.ppq, 4.0 + 2 * block);

    // No quarter-note position while the sample time runs on: carry on. A sample time that jumps
    // (a locate) gives the position from sample time and tempo.
    qz::HostPosition noPpq = rolling;
    noPpq.hasPpq = false;
    noPpq.sample = 1000 + 3 * 512;
    t = f.follow (noPpq, 512, kRate);
    EXPECT_DOUBLE_EQ (t.ppq, 4.0 + 3 * block);
    noPpq.sample = 96000;
    t = f.follow (noPpq, 512, kRate);
    EXPECT_DOUBLE_EQ (t.ppq, 96000 * 90.0 / 60.0 / kRate);

    // A real stop is a stop; a position with the transport stopped stays where it is.
    qz::HostPosition stopped = rolling;
    stopped.playing = false;
    stopped.ppq = 7.0;
    t = f.follow (stopped, 512, kRate);
    EXPECT_FALSE (t.playing);
    EXPECT_EQ (t.ppq, 7.0);
    t = f.follow (qz::HostPosition {}, 512, kRate);
    EXPECT_FALSE (t.playing);
    EXPECT_EQ (t.ppq, 7.0);

    // Fresh again: stopped at 0 and 120 BPM until the host says otherwise.
    f.follow (rolling, 512, kRate);
    f.reset();
    t = f.follow (qz::HostPosition {}, 512, kRate);
    EXPECT_FALSE (t.playing);
    EXPECT_EQ (t.ppq, 0.0);
    EXPECT_EQ (t.bpm, 120.0);
}
