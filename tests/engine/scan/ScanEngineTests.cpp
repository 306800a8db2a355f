// The scan engine driven block by block: timing of starts and ends, transport start, stop and jumps,
// cut requests, block-size independence and the event array's release reserve.

#include "ScanTestSupport.h"

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"
#include "engine/index/IndexBuilder.h"
#include "common/Clamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace scantest;

namespace
{
// Bucket 10 of C Natural Minor from note 48: degree 3 of the second octave.
constexpr int kNote10 = 65;

void expectChannelOffs (const std::vector<Captured>& events, std::size_t first, int64_t sample)
{
    ASSERT_GE (events.size(), first + 9);
    for (int ch = 1; ch <= 9; ++ch)
    {
        const auto& c = events[first + static_cast<std::size_t> (ch - 1)];
        EXPECT_TRUE (isChannelOff (c.e));
        EXPECT_EQ (c.e.channel, ch);
        EXPECT_EQ (c.sample, sample);
    }
}

struct LineCase
{
    double quantGrid;
    bool glide;
};

class ScanSingleLine : public ::testing::TestWithParam<LineCase>
{};
} // namespace

TEST_P (ScanSingleLine, StartsAtItsFirstColumnAndEndsAtTheColumnAfterIt)
{
    Drawing d;
    d.line (7, 0, 2, 128, 255, bucketY (10, kBuckets)); // 1.0 to 2.0 quarter notes
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = GetParam().quantGrid;
    engine->settings.glide = GetParam().glide;
    Runner r { *engine };

    const auto events = r.run (60000, 512);
    expectChannelOffs (events, 0, 0); // the start of playback clears every channel
    const auto ons = only (events, isNoteOn);
    const auto offs = only (events, isNoteOff);
    ASSERT_EQ (ons.size(), 1u);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (events.size(), 11u);

    EXPECT_NEAR (static_cast<double> (ons[0].sample), 24000.0, 1.0);
    EXPECT_EQ (ons[0].e.channel, 3);
    EXPECT_EQ (ons[0].e.note, kNote10);
    EXPECT_EQ (ons[0].e.sound, 2);
    EXPECT_EQ (ons[0].e.velocity, 96); // 96 - 5/12 for the pitch, rounded
    EXPECT_NEAR (ons[0].e.ppq, 1.0, 1e-9);

    EXPECT_NEAR (static_cast<double> (offs[0].sample), 48000.0, 1.0);
    EXPECT_EQ (offs[0].e.note, kNote10);
    EXPECT_EQ (offs[0].e.channel, 3);
    EXPECT_EQ (offs[0].e.velocity, 0);
    EXPECT_NEAR (offs[0].e.ppq, 2.0, 1e-4);
    EXPECT_EQ (engine->activeCount(), 0);
    EXPECT_EQ (probe (*engine).strokeVoices (0), 0);
}

INSTANTIATE_TEST_SUITE_P (QuantiseAndArticulation, ScanSingleLine,
                          ::testing::Values (LineCase { 0.0, true }, LineCase { 0.0, false }, LineCase { 0.25, true },
                                             LineCase { 0.125, false }));

TEST (ScanEngineTransport, StopEndsEveryNoteOnceAndThenStaysQuiet)
{
    Drawing d;
    d.line (1, 0, 0, 0, 400, bucketY (10, kBuckets));
    d.line (2, 1, 4, 0, 400, bucketY (14, kBuckets));
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    r.run (12000, 512);
    ASSERT_EQ (engine->activeCount(), 2);
    EXPECT_EQ (probe (*engine).strokeVoices (0), 1);

    const auto stop = r.block (512, false);
    ASSERT_EQ (stop.size(), 11u);
    EXPECT_TRUE (isNoteOff (stop[0].e));
    EXPECT_TRUE (isNoteOff (stop[1].e));
    expectChannelOffs (stop, 2, 12000);
    EXPECT_EQ (stop[0].sample, 12000);
    EXPECT_EQ (engine->activeCount(), 0);
    EXPECT_EQ (probe (*engine).strokeVoices (0), 0);
    EXPECT_TRUE (r.block (512, false).empty());

    // Playing again is a fresh start at the new position.
    r.jumpTo (0.5);
    const auto resume = r.block (512);
    expectChannelOffs (resume, 0, r.position - 512);
    EXPECT_EQ (only (resume, isNoteOn).size(), 2u);
}

TEST (ScanEngineTransport, JumpBackEndsNotesAndRestartsFromTheNewPosition)
{
    Drawing d;
    d.line (1, 0, 0, 0, 400, bucketY (10, kBuckets));
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    r.run (36000, 512); // to 1.5 quarter notes
    ASSERT_EQ (engine->activeCount(), 1);

    r.jumpTo (0.5);
    const int64_t at = r.position;
    const auto jump = r.block (512);
    // Old note off, every channel cleared, and the line starts again at once: 0.5 is on the grid.
    ASSERT_EQ (jump.size(), 11u);
    EXPECT_TRUE (isNoteOff (jump[0].e));
    expectChannelOffs (jump, 1, at);
    EXPECT_TRUE (isNoteOn (jump[10].e));
    EXPECT_EQ (jump[10].sample, at);
    EXPECT_DOUBLE_EQ (jump[10].e.ppq, 0.5);

    // A step back within the hosts' rounding (a tick of 1/1920 quarter note, or a fraction of the
    // block) continues the play; a step back of 0.01 quarter note (half a block) is a jump.
    r.jumpTo (r.ppqAt (r.position) - 1.0 / 1920.0);
    EXPECT_TRUE (only (r.run (2048, 512), isChannelOff).empty());
    EXPECT_EQ (engine->activeCount(), 1);
    r.jumpTo (r.ppqAt (r.position) - 0.004);
    EXPECT_TRUE (only (r.block (512), isChannelOff).empty());
    r.jumpTo (r.ppqAt (r.position) - 0.01);
    EXPECT_EQ (only (r.block (512), isChannelOff).size(), 9u);
}

TEST (ScanEngineTransport, ForwardSkipBeyondTheSweepLimitEvaluatesOnlyTheNextColumn)
{
    // 120 bpm, 48 kHz, 512-sample blocks, grid 0.25: the sweep limit is 52 columns.
    Drawing d;
    d.line (1, 0, 0, 0, 300, bucketY (3, kBuckets));
    d.dot (10, 1, 1, 19, bucketY (10, kBuckets));  // the column after lastColumn: plays
    d.dot (11, 2, 2, 100, bucketY (10, kBuckets)); // skipped over
    d.dot (12, 3, 3, 146, bucketY (10, kBuckets)); // the new column itself is not evaluated
    d.dot (13, 4, 4, 148, bucketY (10, kBuckets)); // after the skip the sweep goes on
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    r.block (512);
    ASSERT_EQ (probe (*engine).lastColumn(), 18);

    r.jumpTo (r.ppqAt (r.position) + 1.0); // 128 columns forward, less than half a loop
    const auto skip = r.run (512 * 12, 512);
    EXPECT_TRUE (only (skip, isChannelOff).empty()); // not a jump: the held line goes on
    for (const auto& c : only (skip, isNoteOff))
        EXPECT_NE (c.e.channel, 1);
    std::vector<int> channels;
    for (const auto& c : only (skip, isNoteOn))
        channels.push_back (c.e.channel);
    EXPECT_EQ (channels, (std::vector<int> { 2, 5 }));
}

TEST (ScanEngineTransport, LoopWrapEvaluatesTheLastAndFirstColumns)
{
    Drawing d;
    d.dot (1, 0, 0, 1023, bucketY (5, kBuckets));
    d.dot (2, 1, 1, 0, bucketY (5, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    Runner r { *engine };
    r.jumpTo (7.9);
    const auto events = only (r.run (6000, 4096), isNoteOn); // one block holds the wrap
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].e.channel, 1);
    EXPECT_EQ (events[1].e.channel, 2);
    EXPECT_NEAR (events[1].e.ppq, 8.0, 1e-4);
}

// The column of a position is worked out without fmod where the loop length allows it exactly:
// every position lands in the column the fmod-based formula gives, for power-of-two loops and
// others, around the wraps, far along, behind zero and for positions that are not numbers.
TEST (ScanEngineTransport, ColumnOfAPositionIsTheRemainderOfTheLoop)
{
    const auto byFmod = [] (double ppq, double loop) {
        const double L = std::max (loop, 0.25);
        double wrapped = std::fmod (ppq, L);
        if (wrapped < 0.0)
            wrapped += L;
        return qz::clampToInt (wrapped / L * 1024.0, 0, qz::ScanEngine::kColumns - 1);
    };
    qz::ScanEngine engine;
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (const double loop : { 4.0, 8.0, 16.0, 32.0, 0.25, 0.1, 3.0, 6.5, 12.0 })
    {
        engine.settings.loopPpq = loop;
        std::vector<double> positions = { 0.0,
                                          -0.0,
                                          loop,
                                          -loop,
                                          2.0 * loop,
                                          -3.0 * loop,
                                          1.0e15,
                                          -1.0e15,
                                          0x1p60,
                                          1.0e300,
                                          std::nextafter (loop, 0.0),
                                          std::nextafter (loop, 1.0e9),
                                          1.0e-310,
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN() };
        for (int i = 0; i < 20000; ++i)
        {
            const double scale = std::pow (10.0, 8.0 * unit (rng) - 3.0);
            positions.push_back ((unit (rng) - 0.25) * scale);
            positions.push_back (std::round (unit (rng) * 1000.0) * loop / 1024.0
                                 * 0.999999999999); // near column edges
        }
        for (const double ppq : positions)
            EXPECT_EQ (engine.columnOf (ppq), byFmod (ppq, loop)) << ppq << " in a loop of " << loop;
    }
}

TEST (ScanEngineTransport, CutRequestEndsNotesAndTheLineComesBackOnTheGrid)
{
    Drawing d;
    d.line (1, 0, 0, 0, 400, bucketY (10, kBuckets));
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    r.run (12032, 512); // just past 0.5
    engine->cutNotesRequest = true;
    const int64_t at = r.position;
    const auto cut = r.run (6000, 512);
    ASSERT_GE (cut.size(), 10u);
    EXPECT_TRUE (isNoteOff (cut[0].e));
    EXPECT_EQ (cut[0].sample, at);
    expectChannelOffs (cut, 1, at);
    EXPECT_FALSE (engine->cutNotesRequest.load());
    const auto ons = only (cut, isNoteOn);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_NEAR (ons[0].e.ppq, 0.75, kPps48k); // the next grid point after the cut
}

TEST (ScanEngineTransport, CutRequestWithoutIndexStillReturnsItsEvents)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    engine.cutNotesRequest = true;
    EXPECT_EQ (engine.process (true, 0.0, 512, kPps48k, out.data(), 512), 9);
    EXPECT_EQ (engine.process (true, 0.0, 512, kPps48k, out.data(), 512), 0);
    EXPECT_FALSE (probe (engine).wasPlaying());
}

TEST (ScanEngineTransport, NewIndexReevaluatesTheCurrentColumn)
{
    Drawing empty;
    Drawing d;
    d.line (1, 0, 0, 0, 400, bucketY (10, kBuckets));
    auto engine = makeEngine (*empty.index);
    Runner r { *engine };
    r.run (12032, 512);
    engine->index = d.index.get();
    engine->indexChanged = true;
    const int64_t at = r.position;
    const auto ons = only (r.run (6000, 512), isNoteOn);
    ASSERT_EQ (ons.size(), 1u);
    // The current column is evaluated again at once; its grid point (0.5) has passed, so the line
    // starts immediately instead of waiting for the next column's grid point (0.75).
    EXPECT_EQ (ons[0].sample, at);
}

TEST (ScanEngineTransport, ConfigChangeEndsNotesOnce)
{
    Drawing d;
    d.line (1, 0, 0, 0, 400, bucketY (10, kBuckets));
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    r.run (12032, 512);
    engine->configChanged = true;
    const auto events = r.block (512);
    EXPECT_EQ (only (events, isChannelOff).size(), 9u);
    EXPECT_EQ (only (events, isNoteOff).size(), 1u);
    EXPECT_FALSE (engine->configChanged);
}

// --- Block-size independence ------------------------------------------------------------------------

namespace
{
std::unique_ptr<PlaybackIndex> buildBusyDrawing (unsigned seed, int strokes)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    qz::CompositionModel composition;
    for (int s = 0; s < strokes; ++s)
    {
        qz::Stroke stroke;
        stroke.colour = static_cast<int> (rng() % 9);
        stroke.tool = static_cast<int> (rng() % 4);
        stroke.width = 0.004f + 0.032f * unit (rng);
        const bool dot = rng() % 6 == 0;
        float x = unit (rng), y = unit (rng);
        const int points = dot ? 2 : 5 + static_cast<int> (rng() % 60);
        for (int p = 0; p < points; ++p)
        {
            stroke.points.push_back ({ x, y, static_cast<float> (p) });
            x = std::fmin (1.0f, x + 0.004f + 0.01f * unit (rng));
            y = std::fmin (1.0f, std::fmax (0.0f, y + 0.03f * (unit (rng) - 0.5f)));
        }
        stroke.computeDerived();
        composition.addStroke (stroke);
    }
    qz::GridModel grid;
    for (int c = 0; c < 16; c += 3)
        for (int row = 2; row < 7; ++row)
            grid.paint (c, row, c % 9, c % 4);
    auto index = std::make_unique<PlaybackIndex>();
    qz::IndexBuilder builder;
    builder.build (composition, grid, *index);
    return index;
}

std::vector<Captured> playDrawing (const PlaybackIndex& index, bool traceMode, bool glideMode, int blockSize,
                                   double pps, int64_t samples, bool limit = true)
{
    auto engine = std::make_unique<ScanEngine>();
    engine->index = &index;
    engine->settings.trace = traceMode;
    engine->settings.glide = glideMode;
    engine->settings.limitVoicing = limit;
    engine->rebuildShifts();
    Runner r { *engine, pps };
    auto events = r.run (samples, blockSize);
    auto stop = r.block (blockSize, false);
    events.insert (events.end(), stop.begin(), stop.end());
    return events;
}

std::string describe (const Captured& c)
{
    return std::to_string (c.sample) + (c.e.isOn ? " on " : " off ") + std::to_string (c.e.channel) + "/"
           + std::to_string (c.e.note) + " from " + std::to_string (c.e.glideFrom) + " vel "
           + std::to_string (c.e.velocity);
}

bool sameEvent (const Captured& a, const Captured& b, int64_t sampleTolerance, double ppqPerSample)
{
    const int64_t apart = std::llabs (a.sample - b.sample);
    const auto& x = a.e;
    const auto& y = b.e;
    return apart <= sampleTolerance && std::abs (x.ppq - y.ppq) <= ppqPerSample * static_cast<double> (apart) + 1e-12
           && x.isOn == y.isOn && x.channel == y.channel && x.note == y.note && x.velocity == y.velocity
           && x.sound == y.sound && x.glideFrom == y.glideFrom && x.sendMidiOn == y.sendMidiOn
           && x.sendMidiOff == y.sendMidiOff;
}

// Events one sample apart may change places with their neighbours, so each event is looked for among
// the nearby events of the other run.
void expectSameEvents (const std::vector<Captured>& a, const std::vector<Captured>& b, int64_t sampleTolerance,
                       double ppqPerSample)
{
    ASSERT_EQ (a.size(), b.size());
    if (sampleTolerance == 0)
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (! sameEvent (a[i], b[i], 0, ppqPerSample))
            {
                ADD_FAILURE() << "event " << i << ": " << describe (a[i]) << " vs " << describe (b[i]);
                return;
            }
        return;
    }
    constexpr std::size_t kWindow = 64;
    std::vector<bool> used (b.size(), false);
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        bool found = false;
        const std::size_t first = i > kWindow ? i - kWindow : 0;
        for (std::size_t j = first; j < std::min (b.size(), i + kWindow) && ! found; ++j)
            if (! used[j] && sameEvent (a[i], b[j], sampleTolerance, ppqPerSample))
                used[j] = found = true;
        if (! found)
        {
            ADD_FAILURE() << "event " << i << ": " << describe (a[i]) << " vs " << describe (b[i]);
            return;
        }
    }
}

struct ModeCase
{
    bool trace;
    bool glide;
};

class ScanBlockSizes : public ::testing::TestWithParam<ModeCase>
{
protected:
    static void SetUpTestSuite() { index = buildBusyDrawing (11, 120).release(); }
    static void TearDownTestSuite() { delete index; }
    static PlaybackIndex* index;
};
PlaybackIndex* ScanBlockSizes::index = nullptr;
} // namespace

TEST_P (ScanBlockSizes, ExactPositionsGiveIdenticalEventsForEveryBlockSize)
{
    const auto mode = GetParam();
    const int64_t samples = static_cast<int64_t> (10.0 / kPpsExact); // more than a loop
    const auto reference = playDrawing (*index, mode.trace, mode.glide, 512, kPpsExact, samples);
    EXPECT_GT (only (reference, isNoteOn).size() + only (reference, isGlide).size(), 5u);
    for (int blockSize : { 1, 64, 333, 4096 })
    {
        SCOPED_TRACE (blockSize);
        expectSameEvents (reference, playDrawing (*index, mode.trace, mode.glide, blockSize, kPpsExact, samples), 0,
                          kPpsExact);
    }
}

// The note budget counts a timed note as sounding when it ends more than 1e-6 quarter note after the
// column time, less than one sample. A note that started one sample later (the block split its start
// position differently) can then tip the budget and change which note the limiter admits, so this
// comparison runs without the limiter; the exact-position test above keeps it on.
TEST_P (ScanBlockSizes, At48kHzEventsMoveByAtMostOneSample)
{
    const auto mode = GetParam();
    const int64_t samples = 48000 * 5;
    const auto reference = playDrawing (*index, mode.trace, mode.glide, 64, kPps48k, samples, false);
    for (int blockSize : { 1, 480, 512, 8192 })
    {
        SCOPED_TRACE (blockSize);
        expectSameEvents (reference, playDrawing (*index, mode.trace, mode.glide, blockSize, kPps48k, samples, false),
                          1, kPps48k);
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, ScanBlockSizes,
                          ::testing::Values (ModeCase { false, true }, ModeCase { false, false },
                                             ModeCase { true, true }, ModeCase { true, false }));

// --- The event array never loses a release ----------------------------------------------------------

TEST (ScanEngineOverflow, FullBlocksLoseStartsButNeverANoteOff)
{
    const auto index = buildBusyDrawing (5, 512);
    auto engine = std::make_unique<ScanEngine>();
    engine->index = index.get();
    engine->settings.limitVoicing = false;
    engine->settings.quantGrid = 0.0;
    engine->rebuildShifts();
    Runner r { *engine };
    MidiSide midi;
    for (int b = 0; b < 3; ++b)
    {
        for (const auto& c : r.block (1 << 20))
            midi.apply (c.e);
        // No note-off was put off for lack of room: nothing is overdue at the end of the block.
        const double lastSample = probe (*engine).lastPpq() - r.pps;
        for (const auto& a : probe (*engine).activeNotes())
        {
            if (a.active && a.offPpq >= 0.0)
            {
                ASSERT_GT (a.offPpq, lastSample - 1e-9);
            }
        }
        // Everything the receiver holds, the engine still counts as sounding and will end.
        for (int ch = 0; ch < 16; ++ch)
            for (int n = 0; n < 128; ++n)
            {
                if (midi.on[ch][n])
                {
                    ASSERT_GT (probe (*engine).noteRefCount()[ch][n], 0) << ch << " " << n;
                }
            }
    }
    EXPECT_GE (r.largestBlockCount, 512 - ScanEngine::kReleaseReserve); // the starts did fill the array

    // The stop's note-offs alone, without the channel-offs, silence the receiver.
    for (const auto& c : r.block (512, false))
        if (! isChannelOff (c.e))
            midi.apply (c.e);
    EXPECT_EQ (midi.sounding(), 0);
    EXPECT_EQ (engine->activeCount(), 0);
}

TEST (ScanEngineOverflow, GlideWithoutRoomLeavesTheNoteWhereItWas)
{
    Drawing d;
    d.line (1, 0, 0, 100, 100, bucketY (5, kBuckets));
    d.line (1, 0, 0, 101, 200, bucketY (9, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    std::vector<NoteEvent> out (512);
    probe (*engine).out() = out.data();
    probe (*engine).capacity() = 512;
    probe (*engine).evaluateColumn (100, 100 * 8.0 / 1024, 100 * 8.0 / 1024, 0);
    ASSERT_EQ (probe (*engine).count(), 1);
    const int startNote = out[0].note;

    probe (*engine).count() = 512 - ScanEngine::kReleaseReserve; // only the release reserve is left
    probe (*engine).evaluateColumn (101, 101 * 8.0 / 1024, 101 * 8.0 / 1024, 5);
    EXPECT_EQ (probe (*engine).count(), 512 - ScanEngine::kReleaseReserve);
    EXPECT_EQ (probe (*engine).activeNotes()[0].note, startNote);
    EXPECT_EQ (probe (*engine).activeNotes()[0].bucket, 5);

    probe (*engine).count() = 0; // room again: the glide goes out at the next column
    probe (*engine).evaluateColumn (102, 102 * 8.0 / 1024, 102 * 8.0 / 1024, 9);
    ASSERT_EQ (probe (*engine).count(), 1);
    EXPECT_EQ (out[0].glideFrom, startNote);
    EXPECT_EQ (probe (*engine).activeNotes()[0].bucket, 9);
}

TEST (ScanEngineOverflow, AllNotesOffWithoutRoomKeepsTheNotesItCouldNotEnd)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    probe (engine).out() = out.data();
    probe (engine).capacity() = 512;
    for (int i = 0; i < 5; ++i)
        probe (engine).startNote (static_cast<uint32_t> (i + 1), static_cast<uint16_t> (i), 1, i, 60 + i, 90, 0, false,
                                  0.0, 0, true, 0);
    ASSERT_EQ (probe (engine).count(), 5);

    probe (engine).count() = 0;
    probe (engine).capacity() = 3;
    probe (engine).allNotesOff (0, 1.0);
    EXPECT_EQ (probe (engine).count(), 3);
    EXPECT_EQ (engine.activeCount(), 2);
    EXPECT_EQ (probe (engine).noteRefCount()[0][63], 1);
    EXPECT_EQ (probe (engine).noteRefCount()[0][64], 1);
    EXPECT_EQ (probe (engine).strokeVoices (3), 1);

    probe (engine).count() = 0;
    probe (engine).capacity() = 512;
    probe (engine).allNotesOff (0, 1.0);
    EXPECT_EQ (probe (engine).count(), 2 + 9);
    EXPECT_EQ (out[0].note, 63);
    EXPECT_EQ (out[1].note, 64);
    EXPECT_EQ (engine.activeCount(), 0);
}

// --- Starts sharing a voice -------------------------------------------------------------------------

TEST (ScanEngineStarts, NotesOnOneChannelAndNoteShareOneVoice)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    probe (engine).out() = out.data();
    probe (engine).capacity() = 512;

    probe (engine).startNote (1, 0, 3, 10, 65, 90, 2, false, 1.0, 4, true, 0); // held line
    probe (engine).startNote (2, 1, 3, 10, 65, 80, 2, true, 1.1, 6, false, 0); // dot on the same note
    ASSERT_EQ (probe (engine).count(), 1);
    EXPECT_EQ (probe (engine).noteRefCount()[2][65], 2);
    EXPECT_EQ (probe (engine).strokeVoices (1), 1);

    // A new dot cuts the sounding dot (the held line stays): no event, since the voice is shared.
    probe (engine).startNote (3, 2, 3, 10, 65, 80, 2, true, 1.2, 8, false, 0);
    EXPECT_EQ (probe (engine).count(), 1);
    EXPECT_EQ (probe (engine).noteRefCount()[2][65], 2);
    EXPECT_EQ (probe (engine).strokeVoices (1), 0);

    probe (engine).allNotesOff (0, 2.0);
    ASSERT_EQ (probe (engine).count(), 1 + 1 + 9); // one note-off for the pair, from its last holder
    EXPECT_TRUE (isNoteOff (out[1]));
    EXPECT_EQ (out[1].note, 65);
}

TEST (ScanEngineStarts, TimedNoteIsCutByANewStartOnItsNote)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    probe (engine).out() = out.data();
    probe (engine).capacity() = 512;
    probe (engine).startNote (1, 0, 1, 5, 60, 90, 0, true, 0.0, 0, false, 0);
    probe (engine).startNote (2, 1, 1, 5, 60, 100, 0, true, 0.1, 7, false, 0);
    ASSERT_EQ (probe (engine).count(), 3);
    EXPECT_TRUE (isNoteOff (out[1]));
    EXPECT_EQ (out[1].sampleOffset, 7);
    EXPECT_TRUE (isNoteOn (out[2]));
    EXPECT_EQ (out[2].velocity, 100);
    EXPECT_DOUBLE_EQ (probe (engine).activeNotes()[1].offPpq, 0.35);
}

TEST (ScanEngineStarts, NoFreeSlotDropsTheStartWithoutATrace)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    probe (engine).out() = out.data();
    probe (engine).capacity() = 512;
    for (int i = 0; i < 64; ++i)
        probe (engine).startNote (static_cast<uint32_t> (i + 1), 0, 1 + i % 9, i, 30 + i, 90, 0, false, 0.0, 0, true,
                                  0);
    ASSERT_EQ (engine.activeCount(), 64);
    const int before = probe (engine).count();
    probe (engine).startNote (99, 5, 1, 0, 30, 90, 0, true, 0.0, 0, false, 0);
    EXPECT_EQ (probe (engine).count(), before);
    EXPECT_EQ (probe (engine).strokeVoices (5), 0);
    EXPECT_EQ (probe (engine).noteRefCount()[0][30], 1);
}

TEST (ScanEngineStarts, AllNotesOffWithNothingSoundingSendsNineChannelOffs)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    probe (engine).out() = out.data();
    probe (engine).capacity() = 512;
    probe (engine).allNotesOff (0, 3.0);
    ASSERT_EQ (probe (engine).count(), 9);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (out[static_cast<std::size_t> (i)].channel, i + 1);
        EXPECT_EQ (out[static_cast<std::size_t> (i)].note, -1);
        EXPECT_EQ (out[static_cast<std::size_t> (i)].sound, 0);
        EXPECT_DOUBLE_EQ (out[static_cast<std::size_t> (i)].ppq, 3.0);
    }
}

TEST (ScanEngineStarts, StartNeedingANoteOnIsDroppedWhenOnlyTheReleaseRoomIsLeft)
{
    ScanEngine engine;
    std::vector<NoteEvent> out (512);
    probe (engine).out() = out.data();
    probe (engine).capacity() = 512;
    probe (engine).startNote (1, 0, 2, 10, 65, 90, 1, false, 0.0, 0, true, 0);
    probe (engine).count() = 512 - ScanEngine::kReleaseReserve;

    probe (engine).startNote (2, 1, 2, 11, 67, 90, 1, false, 0.1, 3, true, 0); // would need a note-on
    EXPECT_EQ (engine.activeCount(), 1);
    EXPECT_EQ (probe (engine).noteRefCount()[1][67], 0);
    EXPECT_EQ (probe (engine).strokeVoices (1), 0);
    EXPECT_EQ (probe (engine).strokeLastStart()[1], ScanEngine::kNever);

    probe (engine).startNote (3, 2, 2, 10, 65, 90, 1, true, 0.1, 3, false, 0); // shares the sounding voice
    EXPECT_EQ (engine.activeCount(), 2);
    EXPECT_EQ (probe (engine).noteRefCount()[1][65], 2);
    EXPECT_EQ (probe (engine).count(), 512 - ScanEngine::kReleaseReserve);
}
