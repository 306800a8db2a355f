// Column evaluation: how entries become notes, chords and glides, when held notes end, the start
// guards, quantised starts, Trace mode and the limiter's effect on a busy column.

#include "ScanTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace scantest;

namespace
{
// Eight quarter notes over 1024 columns: one column is 1/128 of a quarter note, so column 128
// falls at 1.0.
constexpr double kColumnPpq = 8.0 / 1024.0;

// C Natural Minor from note 48.
int minorNote (int bucket)
{
    // Seven steps per octave: bucket 10 is 48 + 3 + 12 = 63.
    static const int intervals[7] = { 0, 2, 3, 5, 7, 8, 10 };
    return 48 + intervals[bucket % 7] + 12 * (bucket / 7);
}

// Heights run downward from 1 at bucket position 0 to 0 at kBuckets, so a fractional position can
// land between bucket centres.
float heightAt (float bucketPosition) { return 1.0f - bucketPosition / static_cast<float> (kBuckets); }

// Calls evaluateColumn directly, as process would with quantisation off at the column's own time.
struct DirectColumns
{
    // Points the engine's output at this buffer and resets the count before each call, so the
    // vector returned holds only what that column produced.
    ScanEngine& engine;
    std::vector<NoteEvent> out = std::vector<NoteEvent> (512);

    std::vector<NoteEvent> evaluate (int column, int sampleOffset = 0)
    {
        probe (engine).out() = out.data();
        probe (engine).capacity() = 512;
        probe (engine).count() = 0;
        const double t = column * kColumnPpq;
        // The same time goes in for both time arguments because quantisation is off and the column
        // plays at its own position.
        probe (engine).evaluateColumn (column, t, t, sampleOffset);
        return { out.begin(), out.begin() + probe (engine).count() };
    }
};

// Keeps the events' order, so callers can compare sequences as they sound.
std::vector<int> notesOf (const std::vector<Captured>& events, bool (*kind) (const NoteEvent&))
{
    std::vector<int> notes;
    for (const auto& c : only (events, kind))
        notes.push_back (c.e.note);
    return notes;
}

// Sorts the notes, since one column's chord may come out in any order.
std::vector<int> notesOf (const std::vector<NoteEvent>& events)
{
    std::vector<int> notes;
    for (const auto& e : events)
        if (isNoteOn (e))
            notes.push_back (e.note);
    std::sort (notes.begin(), notes.end());
    return notes;
}

struct ChordCase
{
    int bottom; // bucket of the entry's lower end (B)
    float top;  // bucket position of its upper end
    bool line;
    bool glide;
    // Buckets whose notes the column must start, in ascending order.
    std::vector<int> buckets;
};

class ScanChords : public ::testing::TestWithParam<ChordCase>
{};
} // namespace

// The entry's lower end sits at the centre of its bottom bucket. With quantisation and the voicing
// limit off, every candidate note the entry yields shows up in one column.
TEST_P (ScanChords, EntrySpanningRowsGivesTheCandidateBuckets)
{
    const auto& p = GetParam();
    Drawing d;
    // heightAt of p.top is the upper y, so a larger top bucket makes a taller entry.
    auto e = Drawing::entry (1, 0, 0, 0, heightAt (p.top), heightAt (static_cast<float> (p.bottom) + 0.5f), p.line);
    d.add (100, e);
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    engine->settings.limitVoicing = false;
    engine->settings.glide = p.glide;
    DirectColumns columns { *engine };

    std::vector<int> expected;
    for (int b : p.buckets)
        expected.push_back (minorNote (b));
    EXPECT_EQ (notesOf (columns.evaluate (100)), expected);
}

INSTANTIATE_TEST_SUITE_P (
    Spans, ScanChords,
    ::testing::Values (ChordCase { 3, 10.5f, true, false, { 3, 5, 7, 10 } }, // spans 7: four notes
                       ChordCase { 3, 9.5f, true, false, { 3, 5, 7, 9 } },
                       ChordCase { 3, 8.5f, true, false, { 3, 5, 8 } }, ChordCase { 3, 7.5f, true, false, { 3, 5, 7 } },
                       ChordCase { 3, 6.5f, true, false, { 3, 6 } }, // spans 3: two notes
                       ChordCase { 3, 5.5f, true, false, { 3, 5 } },
                       ChordCase { 3, 4.8f, true, false, { 4 } },   // spans 1: the centre's bucket
                       ChordCase { 3, 10.8f, false, false, { 7 } }, // dots never make chords
                       ChordCase { 3, 10.8f, true, true, { 7 } })); // a Glide line plays where it enters

namespace
{
class ScanGridChords : public ::testing::TestWithParam<bool>
{};
} // namespace

// A grid run starts its chord at 1.0 quarter note, which is 24000 samples at 120 BPM, and ends it
// together at 1.5, or 36000. It sounds on channel 5 with sound 4 and never glides, even with glide
// on. Afterwards no stroke voice is left.
TEST_P (ScanGridChords, GridRunSoundsAsAChordForItsWholeLength)
{
    Drawing d;
    d.gridRun (2, 2, 9, 0, 4); // rows 2..9 of grid column 2: index columns 128..191, 1.0 to 1.5
    auto engine = makeEngine (*d.index);
    engine->settings.glide = GetParam();
    Runner r { *engine };
    const auto events = r.run (48000, 512);

    const std::vector<int> chord { minorNote (4), minorNote (6), minorNote (8), minorNote (17) };
    EXPECT_EQ (notesOf (events, isNoteOn), chord);
    EXPECT_TRUE (only (events, isGlide).empty());
    auto offs = notesOf (events, isNoteOff);
    std::sort (offs.begin(), offs.end());
    EXPECT_EQ (offs, chord);
    for (const auto& c : only (events, isNoteOn))
    {
        EXPECT_NEAR (static_cast<double> (c.sample), 24000.0, 1.0);
        EXPECT_EQ (c.e.channel, 5);
        EXPECT_EQ (c.e.sound, 4);
    }
    for (const auto& c : only (events, isNoteOff))
        EXPECT_NEAR (static_cast<double> (c.sample), 36000.0, 1.0);
    EXPECT_EQ (probe (*engine).strokeVoices (512), 0);
}

INSTANTIATE_TEST_SUITE_P (GlideAndStep, ScanGridChords, ::testing::Bool());

TEST (ScanColumns, GridChordLightsItsCellWhileItSounds)
{
    Drawing d;
    d.gridRun (0, 4, 6, 3, 0);
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    r.run (6000, 512);
    // After 6000 samples the cell's chord is still sounding.
    EXPECT_EQ (probe (*engine).strokeVoices (515), 2); // rows 4..6 span three buckets: two notes
}

namespace
{
// Parallel lists, one entry per event left once the start's channel-offs are removed.
struct RiseCase
{
    bool glide;
    std::vector<int> kinds; // 1 on, 0 off, 2 glide
    std::vector<int> notes;
    std::vector<int64_t> samples;
};

int kindOf (const NoteEvent& e) { return isGlide (e) ? 2 : (e.isOn ? 1 : 0); }

class ScanRisingLine : public ::testing::TestWithParam<RiseCase>
{};
} // namespace

// Bucket 10 runs over columns 128 to 191 and bucket 12 from 192, that is 1.5 quarter notes, on one
// channel. With glide on, the held note moves to the new bucket, keeping its velocity and sending
// both MIDI on and off. With glide off, the old note ends and the new one starts at 1.5.
TEST_P (ScanRisingLine, StepChangeGlidesOrRestarts)
{
    const auto& p = GetParam();
    Drawing d;
    d.line (1, 0, 0, 128, 191, bucketY (10, kBuckets));
    d.line (1, 0, 0, 192, 255, bucketY (12, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.glide = p.glide;
    Runner r { *engine };
    auto events = r.run (60000, 512);
    events.erase (events.begin(), events.begin() + 9); // the start's channel-offs

    ASSERT_EQ (events.size(), p.kinds.size());
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (kindOf (events[i].e), p.kinds[i]);
        EXPECT_EQ (events[i].e.note, p.notes[i]);
        EXPECT_NEAR (static_cast<double> (events[i].sample), static_cast<double> (p.samples[i]), 1.0);
    }
    if (p.glide)
    {
        const auto& g = events[1].e;
        EXPECT_EQ (g.glideFrom, minorNote (10));
        EXPECT_TRUE (g.sendMidiOn);
        EXPECT_TRUE (g.sendMidiOff);
        EXPECT_EQ (g.velocity, events[0].e.velocity);
        // 1.5 minus half of the 0.25 grid step gives 1.375, which is 33000 samples.
        EXPECT_NEAR (g.ppq, 1.375, 1e-4); // the play position when the column was evaluated
        EXPECT_EQ (engine->debugNote(), minorNote (12));
        EXPECT_EQ (engine->debugBucket(), 12);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Articulations, ScanRisingLine,
    ::testing::Values (
        // The glide leaves when the column is evaluated, half a grid step ahead of it.
        RiseCase { true, { 1, 2, 0 }, { minorNote (10), minorNote (12), minorNote (12) }, { 24000, 33000, 48000 } },
        RiseCase { false,
                   { 1, 0, 1, 0 },
                   { minorNote (10), minorNote (10), minorNote (12), minorNote (12) },
                   { 24000, 36000, 36000, 48000 } }));

// A line entering at bucket 10 and leaving at 12 within one column starts at 10 and glides to 12
// at the same sample offset. The next column finds the note already on the right row.
TEST (ScanColumns, GlideLineCrossingRowsInOneColumnStartsThenGlidesAtOnce)
{
    Drawing d;
    auto e = Drawing::entry (1, 0, 0, 0, bucketY (12, kBuckets), bucketY (10, kBuckets));
    e.yIn = bucketY (10, kBuckets);
    e.yOut = bucketY (12, kBuckets);
    d.add (100, e);
    d.line (1, 0, 0, 101, 110, bucketY (12, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    DirectColumns columns { *engine };

    const auto events = columns.evaluate (100, 17);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (isNoteOn (events[0]));
    EXPECT_EQ (events[0].note, minorNote (10));
    EXPECT_TRUE (isGlide (events[1]));
    EXPECT_EQ (events[1].glideFrom, minorNote (10));
    EXPECT_EQ (events[1].note, minorNote (12));
    EXPECT_EQ (events[1].sampleOffset, 17);
    EXPECT_TRUE (columns.evaluate (101).empty()); // it continues on its new row
}

namespace
{
class ScanHysteresis : public ::testing::TestWithParam<bool>
{};
} // namespace

// The line moves up 0.3 and then 0.36 buckets. Only the second move leaves the window, so the
// change comes at column 300, as one glide or as a second note, and nothing sounds in between.
TEST_P (ScanHysteresis, RowChangesOnlyWhenTheLineLeavesTheWindow)
{
    Drawing d;
    d.line (1, 0, 0, 100, 199, heightAt (10.95f));
    d.line (1, 0, 0, 200, 299, heightAt (11.25f)); // still inside b + 1.3: keeps bucket 10
    d.line (1, 0, 0, 300, 399, heightAt (11.31f)); // beyond: bucket 11
    auto engine = makeEngine (*d.index);
    engine->settings.glide = GetParam();
    Runner r { *engine };
    const auto events = r.run (96000, 512);
    const auto ons = only (events, isNoteOn);
    ASSERT_FALSE (ons.empty());
    EXPECT_EQ (ons[0].e.note, minorNote (10));

    // Events up to 4000 samples before the change are allowed, leaving room for quantisation
    // pulling the change's start earlier.
    const int64_t change = r.sampleAt (300 * kColumnPpq);
    for (const auto& c : events)
        if (c.sample > ons[0].sample && c.sample < change - 4000)
            ADD_FAILURE() << "event at " << c.sample << " before the line left the window";
    if (GetParam())
    {
        ASSERT_EQ (only (events, isGlide).size(), 1u);
        EXPECT_EQ (only (events, isGlide)[0].e.note, minorNote (11));
    }
    else
    {
        ASSERT_EQ (ons.size(), 2u);
        EXPECT_EQ (ons[1].e.note, minorNote (11));
    }
}

INSTANTIATE_TEST_SUITE_P (GlideAndStep, ScanHysteresis, ::testing::Bool());

namespace
{
struct DuplicateCase
{
    int secondColour;
    std::size_t notes;
};

class ScanDuplicates : public ::testing::TestWithParam<DuplicateCase>
{};
} // namespace

// Two strokes on the same row and columns make one note only when their colours match; a different
// colour gives a second note.
TEST_P (ScanDuplicates, SameColourSameNoteIsPlayedOnce)
{
    Drawing d;
    d.line (1, 0, 2, 100, 140, bucketY (10, kBuckets));
    d.line (2, 1, GetParam().secondColour, 100, 140, bucketY (10, kBuckets), 2);
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    DirectColumns columns { *engine };
    EXPECT_EQ (notesOf (columns.evaluate (100)).size(), GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P (Colours, ScanDuplicates, ::testing::Values (DuplicateCase { 2, 1 }, DuplicateCase { 3, 2 }));

// Even a line that leaves almost at once holds its note for 0.125 quarter note.
TEST (ScanColumns, ShortHeldNoteLastsTheLeastNoteLength)
{
    Drawing d;
    d.line (1, 0, 0, 100, 105, bucketY (10, kBuckets)); // leaves 0.047 quarter note after it starts
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    Runner r { *engine };
    const auto events = r.run (30000, 512);
    const auto ons = only (events, isNoteOn);
    const auto offs = only (events, isNoteOff);
    ASSERT_EQ (ons.size(), 1u);
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_NEAR (offs[0].e.ppq, ons[0].e.ppq + 0.125, 1e-4);
}

// A new row on the same stroke cannot start until 0.125 after the last start. The old note ends at
// that moment, and its off comes before the new on at the same sample.
TEST (ScanColumns, StrokeRestartsNoSoonerThanTheStrokeGap)
{
    Drawing d;
    d.line (1, 0, 0, 100, 100, bucketY (5, kBuckets));
    d.line (1, 0, 0, 101, 199, bucketY (9, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    engine->settings.glide = false;
    Runner r { *engine };
    auto events = r.run (48000, 512);
    events.erase (events.begin(), events.begin() + 9);
    ASSERT_GE (events.size(), 3u);
    EXPECT_TRUE (isNoteOn (events[0].e));
    EXPECT_NEAR (events[0].e.ppq, 100 * kColumnPpq, 1e-4);
    // The old note ends at its least length and the new row starts at the same sample, after it.
    EXPECT_TRUE (isNoteOff (events[1].e));
    EXPECT_TRUE (isNoteOn (events[2].e));
    EXPECT_EQ (events[2].e.note, minorNote (9));
    EXPECT_EQ (events[1].sample, events[2].sample);
    EXPECT_NEAR (events[2].e.ppq, 100 * kColumnPpq + 0.125, 1e-4);
}

// The gap is measured from the note that actually started. The dot at column 120 is refused, yet
// the one at 140, 0.3125 after column 100, is accepted.
TEST (ScanColumns, SameChannelAndNoteRestartsNoSoonerThanTheNoteGap)
{
    Drawing d;
    d.dot (1, 0, 0, 100, bucketY (5, kBuckets));
    d.dot (2, 1, 0, 120, bucketY (5, kBuckets)); // 0.156 later: too soon for the same note
    d.dot (3, 2, 0, 140, bucketY (5, kBuckets)); // 0.3125 later
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    DirectColumns columns { *engine };
    EXPECT_EQ (notesOf (columns.evaluate (100)).size(), 1u);
    EXPECT_TRUE (columns.evaluate (120).empty());
    EXPECT_EQ (notesOf (columns.evaluate (140)).size(), 1u);
}

// With the 0.25 grid each start snaps to 1.25 or 1.5 and lands within one sample of that position.
// Colours 0, 1 and 2 play on channels 1, 2 and 3.
TEST (ScanColumns, StartsAreQuantisedToTheNearestGridPointTiesGoingEarlier)
{
    Drawing d;
    d.dot (1, 0, 0, 175, bucketY (5, kBuckets)); // 1.3672 -> 1.25
    d.dot (2, 1, 1, 176, bucketY (5, kBuckets)); // 1.375, exactly between -> 1.25
    d.dot (3, 2, 2, 177, bucketY (5, kBuckets)); // 1.3828 -> 1.5
    auto engine = makeEngine (*d.index);
    Runner r { *engine };
    const auto ons = only (r.run (40000, 512), isNoteOn);
    ASSERT_EQ (ons.size(), 3u);
    const double expected[3] = { 1.25, 1.25, 1.5 };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ons[i].e.channel, static_cast<int> (i) + 1);
        EXPECT_NEAR (ons[i].e.ppq, expected[i], kPps48k);
        EXPECT_NEAR (static_cast<double> (ons[i].sample), expected[i] / kPps48k, 1.0);
    }
}

// In Trace mode only the trace path sounds, on channel 6 for colour 5 with its sound 14. It steps
// from bucket 10 to 12 at column 512, or 4.0, and glides half a grid step ahead, at 3.875. The
// path's stroke index 3 holds one voice.
TEST (ScanColumns, TraceModeFollowsTheTracePathOnly)
{
    Drawing d;
    auto& path = d.index->trace;
    path.valid = 1;
    path.uid = 42;
    path.strokeIndex = 3;
    path.colour = 5;
    path.sound = 14;
    for (int c = 0; c < 1024; ++c)
        path.y[static_cast<std::size_t> (c)] = bucketY (c < 512 ? 10 : 12, kBuckets);
    d.line (7, 0, 1, 0, 1023, bucketY (3, kBuckets)); // a Scan entry: silent in Trace mode
    auto engine = makeEngine (*d.index);
    engine->settings.trace = true;
    Runner r { *engine };
    auto events = r.run (100000, 512);
    events.erase (events.begin(), events.begin() + 9);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (isNoteOn (events[0].e));
    EXPECT_EQ (events[0].sample, 0);
    EXPECT_EQ (events[0].e.channel, 6);
    EXPECT_EQ (events[0].e.sound, 14);
    EXPECT_EQ (events[0].e.note, minorNote (10));
    EXPECT_TRUE (isGlide (events[1].e));
    EXPECT_EQ (events[1].e.note, minorNote (12));
    EXPECT_NEAR (events[1].e.ppq, 3.875, 1e-4);
    EXPECT_EQ (probe (*engine).strokeVoices (3), 1);
}

// Eight dots of one colour in one column are cut to four notes, and the engine's recent-trigger
// memory ends up with four active entries.
TEST (ScanColumns, LimiterSpreadsACrowdedColourAndRemembersTheRest)
{
    Drawing d;
    for (int b = 0; b < 8; ++b)
        d.dot (static_cast<uint32_t> (b + 1), static_cast<uint16_t> (b), 0, 100, bucketY (b, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    DirectColumns columns { *engine };
    // 48 50 51 53 55 56 58 60: the ends, then the notes farthest from what is kept.
    EXPECT_EQ (notesOf (columns.evaluate (100)), (std::vector<int> { 48, 53, 56, 60 }));
    int remembered = 0;
    for (const auto& t : probe (*engine).recentTriggers())
        remembered += t.active ? 1 : 0;
    EXPECT_EQ (remembered, 4);
}

// Ten notes already sounding on another channel and one pending start fill the note budget, so of
// the three dots in this column only the one at bucket 2 starts.
TEST (ScanColumns, NoteBudgetLetsOnlyTheFirstAcceptedNoteStart)
{
    Drawing d;
    d.dot (1, 0, 0, 100, bucketY (2, kBuckets));
    d.dot (2, 1, 0, 100, bucketY (9, kBuckets));
    d.dot (3, 2, 0, 100, bucketY (16, kBuckets));
    auto engine = makeEngine (*d.index);
    engine->settings.quantGrid = 0.0;
    DirectColumns columns { *engine };
    probe (*engine).out() = columns.out.data();
    probe (*engine).capacity() = 512;
    for (int i = 0; i < 10; ++i) // ten dots on another channel, sounding past this column
        probe (*engine).startNote (static_cast<uint32_t> (100 + i), 200, 16, i, 100 + i, 90, 0, true, 0.7, 0, false, 0);
    probe (*engine).pendingStarts()[5].active = true;
    probe (*engine).pendingStarts()[5].startPpq = 100.0;

    EXPECT_EQ (notesOf (columns.evaluate (100)), (std::vector<int> { minorNote (2) }));
}
