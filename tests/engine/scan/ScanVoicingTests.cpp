// The voicing limiter, note velocities and the per-sound octave fitting of the scan engine.

#include "ScanTestSupport.h"

#include "engine/model/SoundRanges.h"
#include "engine/scan/ScanVelocity.h"
#include "engine/scan/VoicingLimiter.h"

#include <gtest/gtest.h>

#include <set>

using namespace scantest;

namespace
{
// One requested note and its colour; the test splits these into the parallel colour and note
// arrays that the limiter takes.
struct Request
{
    int colour;
    int note;
};

// A named limiter case: the requests in the order they are given, the per-channel and per-column
// limits, and the notes expected to survive.
struct LimiterCase
{
    const char* name;
    std::vector<Request> requests;
    int maxPerChannel;
    int maxPerColumn;
    std::vector<int> keptNotes; // in kept-list order
};

class VoicingLimiterCases : public ::testing::TestWithParam<LimiterCase>
{};
} // namespace

// keep writes the indices of the requests it keeps into kept and returns how many there are. The
// test turns those indices back into notes, so a case checks both which pitches survive and the
// order the limiter lists them in.
TEST_P (VoicingLimiterCases, KeepsTheExpectedVoicing)
{
    const auto& p = GetParam();
    std::vector<int> colours, notes;
    for (const auto& r : p.requests)
    {
        colours.push_back (r.colour);
        notes.push_back (r.note);
    }
    // Sized to the request count so there is room for one index per request.
    std::vector<int> kept (p.requests.size());
    const int n = qz::VoicingLimiter::keep (colours.data(), notes.data(), static_cast<int> (notes.size()),
                                            p.maxPerChannel, p.maxPerColumn, kept.data());
    std::vector<int> keptNotes;
    for (int i = 0; i < n; ++i)
        keptNotes.push_back (notes[static_cast<std::size_t> (kept[static_cast<std::size_t> (i)])]);
    EXPECT_EQ (keptNotes, p.keptNotes);
}

// Across these cases the expected kept list is grouped by colour, lowest colour first, with
// ascending notes inside each colour. For example, in columnTotalSecondLowestOfBusiest there are 7
// requests against a column limit of 6. Colour 0 holds four of them (48, 55, 62, 69), so its
// second-lowest note, 55, is dropped. thinOnce and thinTwice drop notes although the channel limit
// of 4 is never reached, and in the ties case colours 0, 1 and 2 tie on two notes each, so colour
// 0 loses its lowest note, 48.
INSTANTIATE_TEST_SUITE_P (
    Cases, VoicingLimiterCases,
    ::testing::Values (
        LimiterCase { "spread", { { 0, 60 }, { 0, 48 }, { 0, 72 }, { 0, 50 }, { 0, 55 } }, 4, 6, { 48, 55, 60, 72 } },
        LimiterCase { "thinOnce", { { 0, 62 }, { 0, 60 }, { 0, 67 } }, 4, 6, { 60, 67 } },
        LimiterCase { "thinTwice", { { 0, 60 }, { 0, 61 }, { 0, 62 }, { 0, 70 } }, 4, 6, { 60, 70 } },
        LimiterCase { "equalNotesAreZeroApart", { { 0, 60 }, { 0, 60 }, { 0, 70 } }, 4, 6, { 60, 70 } },
        LimiterCase {
            "spreadTieTakesTheLowerNote", { { 0, 48 }, { 0, 52 }, { 0, 56 }, { 0, 60 } }, 3, 6, { 48, 52, 60 } },
        LimiterCase { "twoPerChannelKeepsTheEnds", { { 0, 48 }, { 0, 55 }, { 0, 62 }, { 0, 69 } }, 2, 6, { 48, 69 } },
        LimiterCase { "columnTotalSecondLowestOfBusiest",
                      { { 2, 50 }, { 0, 48 }, { 0, 55 }, { 2, 57 }, { 0, 62 }, { 0, 69 }, { 2, 64 } },
                      4,
                      6,
                      { 48, 62, 69, 50, 57, 64 } },
        LimiterCase { "columnTotalLowestOfLowestColourOnTies",
                      { { 3, 70 }, { 2, 52 }, { 1, 50 }, { 0, 48 }, { 0, 60 }, { 1, 62 }, { 2, 64 } },
                      4,
                      6,
                      { 60, 50, 62, 52, 64, 70 } },
        LimiterCase { "coloursBeyondEightAreNeverKept", { { 9, 60 }, { 1, 64 } }, 4, 6, { 64 } }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// widthCode is the stroke width times 4000, so the cases can use whole numbers: 48 gives a width
// of 0.012.
struct VelocityCase
{
    const char* name;
    bool penVolume;
    bool dynamics;
    int widthCode;
    int note;
    bool retrigger;
    int position;
    bool isGrid;
    int expected;
};

class ScanVelocityCases : public ::testing::TestWithParam<VelocityCase>
{};
} // namespace

// Humanize is switched off so the velocity depends only on the fields set from the case, with no
// per-stroke jitter.
TEST_P (ScanVelocityCases, ShapesTheVelocity)
{
    const auto& p = GetParam();
    qz::ScanVelocity v;
    v.penVolume = p.penVolume;
    v.dynamics = p.dynamics;
    v.humanize = false;
    qz::ScanVelocity::Note n;
    n.width = static_cast<float> (p.widthCode) / 4000.0f;
    n.note = p.note;
    n.retrigger = p.retrigger;
    n.position = p.position;
    n.isGrid = p.isGrid;
    EXPECT_EQ (v.velocity (n), p.expected);
}

// With dynamics on, the base note (width 48, note 60) gives 96. Lower notes and wider strokes come
// out louder, and a retrigger comes out softer. Positions 3 and 7 both give 87, so position stops
// counting after 3. Grid notes give 96 even with pen volume on. With dynamics off, the flat case
// still gives 96, whatever its width, note, retrigger and position.
INSTANTIATE_TEST_SUITE_P (
    Cases, ScanVelocityCases,
    ::testing::Values (VelocityCase { "middle", false, true, 48, 60, false, 0, false, 96 },
                       VelocityCase { "low", false, true, 48, 36, false, 0, false, 98 },
                       VelocityCase { "high", false, true, 48, 96, false, 0, false, 93 },
                       VelocityCase { "wide", false, true, 96, 60, false, 0, false, 102 },
                       VelocityCase { "fourthOfChannel", false, true, 48, 60, false, 3, false, 87 },
                       VelocityCase { "positionCapsAtThree", false, true, 48, 60, false, 7, false, 87 },
                       VelocityCase { "retrigger", false, true, 48, 60, true, 0, false, 88 },
                       VelocityCase { "penWidest", true, true, 144, 60, false, 0, false, 112 },
                       VelocityCase { "penThinnest", true, true, 16, 60, false, 0, false, 72 },
                       VelocityCase { "penHalfRoundsAwayFromZero", true, true, 80, 60, true, 1, false, 89 },
                       VelocityCase { "gridIgnoresPen", true, true, 48, 60, false, 0, true, 96 },
                       VelocityCase { "flat", false, false, 144, 30, true, 3, false, 96 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The bucket argument runs from -3 to 19 and the colour from 0 to 8. Two calls with the same
// arguments must agree, and the values seen across the 199 uids must be exactly the seven steps -3
// to 3.
TEST (ScanVelocity, JitterIsFixedPerStrokeBucketAndColourAndSpansSevenSteps)
{
    std::set<int> seen;
    for (uint32_t uid = 1; uid < 200; ++uid)
    {
        const int j = qz::ScanVelocity::jitter (uid, static_cast<int> (uid % 23) - 3, static_cast<int> (uid % 9));
        EXPECT_EQ (j, qz::ScanVelocity::jitter (uid, static_cast<int> (uid % 23) - 3, static_cast<int> (uid % 9)));
        seen.insert (j);
    }
    EXPECT_EQ (seen, (std::set<int> { -3, -2, -1, 0, 1, 2, 3 }));

    // With dynamics off, the velocity is 96 plus the jitter for this note's uid, bucket and
    // colour.
    qz::ScanVelocity v; // humanize on by default
    v.dynamics = false;
    qz::ScanVelocity::Note n;
    n.uid = 77;
    n.bucket = 4;
    n.colour = 2;
    EXPECT_EQ (v.velocity (n), 96 + qz::ScanVelocity::jitter (77, 4, 2));
}

// --- Octave fitting ---------------------------------------------------------------------------------

namespace
{
// Finds the first sound whose table range matches low..high exactly, or returns -1, which the
// callers turn into a failed assertion.
int soundWithRange (int low, int high)
{
    for (int s = 0; s < qz::kSounds; ++s)
        if (qz::kSoundRanges[s].low == low && qz::kSoundRanges[s].high == high)
            return s;
    return -1;
}

// key, scale and octaves set the pitch map. low and high pick the sound by its range, and shift is
// the expected octave shift in semitones.
struct ShiftCase
{
    int key, scale, octaves, low, high, shift;
};

class ScanOctaveFitting : public ::testing::TestWithParam<ShiftCase>
{};
} // namespace

// After rebuildShifts, a fresh engine applies the shift in noteForBucket without the test enabling
// fitToInstrument. Clearing fitToInstrument falls back to the plain bucket note.
TEST_P (ScanOctaveFitting, CentresTheSoundsRangeOnTheBoard)
{
    const auto& p = GetParam();
    const int sound = soundWithRange (p.low, p.high);
    ASSERT_GE (sound, 0) << "no sound plays " << p.low << ".." << p.high;
    ScanEngine engine;
    engine.settings.pitchMap = { p.key, p.scale, p.octaves };
    engine.rebuildShifts();
    EXPECT_TRUE (engine.shiftsBuilt());
    EXPECT_EQ (probe (engine).shift()[sound], p.shift);
    EXPECT_EQ (engine.noteForBucket (3, sound), engine.settings.pitchMap.midiForBucket (3) + p.shift);
    engine.settings.fitToInstrument = false;
    EXPECT_EQ (engine.noteForBucket (3, sound), engine.settings.pitchMap.midiForBucket (3));
}

// Worked example for the first case: the sound's range 28..55 has its centre at 41.5, which is
// 25.5 below the board's centre of 67. The nearest whole-octave move is two octaves down, so the
// shift is -24. In the same way, 72..108 (centre 90, 23 above) gives +24, and 43..91 (centre 67)
// gives 0.
INSTANTIATE_TEST_SUITE_P (KeysAndScales, ScanOctaveFitting,
                          ::testing::Values (ShiftCase { 0, 1, 3, 28, 55, -24 }, // range 48..86, centre 67
                                             ShiftCase { 0, 1, 3, 72, 108, 24 }, ShiftCase { 0, 1, 3, 43, 91, 0 },
                                             ShiftCase { 11, 0, 8, 28, 55, -24 }, // raised back above note 0
                                             ShiftCase { 11, 0, 8, 72, 108, 0 },  // lowered below note 127
                                             ShiftCase { 11, 0, 8, 43, 91, -12 }, ShiftCase { 0, 6, 2, 24, 50, -24 },
                                             ShiftCase { 0, 6, 2, 72, 108, 24 }));

// The shifts are written straight through the probe to push notes past the MIDI limits. Bucket 21
// shifted up 60 must clamp to 127, and bucket 0 shifted down 60 must clamp to 0. Bucket 0's plain
// note is 48.
TEST (ScanOctaveFitting, ShiftedNotesStayInsideTheMidiRange)
{
    ScanEngine engine;
    engine.settings.pitchMap = { 0, 1, 3 };
    probe (engine).shift()[5] = 60;
    probe (engine).shift()[6] = -60;
    EXPECT_EQ (engine.noteForBucket (21, 5), 127);
    EXPECT_EQ (engine.noteForBucket (0, 6), 0);
    EXPECT_EQ (engine.noteForBucket (0, 99), 48); // a sound beyond the table reads sound 35's shift (0)
}

// A single held line in bucket 10, drawn with the sound whose range is 72..108, over 4800 samples
// (0.2 beats at 120 bpm, 48 kHz) must give exactly one note-on. Its note is the plain bucket note
// 65 raised by that sound's +24 shift. The colour is sound % 9 so it stays within colours 0..8.
TEST (ScanOctaveFitting, EnginePlaysTheShiftedNote)
{
    const int sound = soundWithRange (72, 108);
    ASSERT_GE (sound, 0);
    Drawing d;
    d.line (1, 0, sound % 9, 0, 100, bucketY (10, 22), sound);
    auto engine = makeEngine (*d.index);
    engine->settings.fitToInstrument = true;
    engine->rebuildShifts();
    Runner r { *engine };
    const auto ons = only (r.run (4800, 512), isNoteOn);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].e.note, 65 + 24);
    EXPECT_EQ (ons[0].e.sound, sound);
}
