#include "plugin/export/MidiRender.h"
#include "RenderTestSupport.h"
#include "plugin/export/WavRender.h"

#include <cmath>
#include <limits>

namespace
{
const double kNan = std::numeric_limits<double>::quiet_NaN();

constexpr const char* kNoWavReader = "no python3: the file was not read back";

// Reads the file back with the independent reader (tests/tools/check_wav.py, on Python's wave module).
// False, having checked nothing, when the reader is missing: the test then says it skipped the
// read-back.
[[nodiscard]] bool expectWav (const juce::File& file, int rate, int frames, const juce::StringArray& extra = {})
{
    static const std::string python = pythonWith ("wave");
    if (python.empty())
        return false;
    juce::StringArray args { file.getFullPathName(), "--rate", juce::String (rate), "--frames", juce::String (frames) };
    args.addArray (extra);
    juce::String report;
    EXPECT_EQ (runChecker (python, "check_wav.py", args, report), 0) << file.getFullPathName() << "\n" << report;
    return true;
}

// The times in seconds of the note-ons of an exported MIDI file.
std::vector<double> noteOnSeconds (const juce::File& midi, double bpm)
{
    juce::MidiFile file;
    juce::FileInputStream in (midi);
    std::vector<double> seconds;
    if (! file.readFrom (in) || file.getNumTracks() != 1)
        return seconds;
    const auto* track = file.getTrack (0);
    for (int i = 0; i < track->getNumEvents(); ++i)
        if (track->getEventPointer (i)->message.isNoteOn())
            seconds.push_back (track->getEventTime (i) / 960.0 * 60.0 / bpm);
    return seconds;
}
} // namespace

//==============================================================================
TEST (WavRenderTiming, TailBudgetFollowsSpaceAndDelay)
{
    struct Case
    {
        float space, decay;
        double bpm, tail;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 120.0, 3.5 },  { 0.0005f, 0.0005f, 120.0, 3.5 }, // below the on thresholds
        { 1.0f, 0.0f, 120.0, 8.5 },  { 0.3f, 0.0f, 120.0, 3.6 },
        { 0.0f, 1.0f, 120.0, 12.5 }, // 16 x 90/120 + 0.5
        { 0.0f, 1.0f, 20.0, 30.0 },  // 16 x 4.5 = 72, capped
        { 0.0f, 1.0f, 5.0, 30.0 },   { 0.0f, 1.0f, kNan, 30.0 },
        { 0.0f, 0.25f, 180.0, 4.0 }, // 7 x 0.5 = 3.5 + 0.5
        { 1.0f, 0.25f, 120.0, 8.5 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (qz::wavTailSeconds (c.space, c.decay, c.bpm), c.tail, 1e-6)
            << c.space << " " << c.decay << " " << c.bpm;
}

TEST (WavRenderTiming, RateBlockLoopAndQuietHold)
{
    struct Case
    {
        double rate;
        int block;
        double bpm;
        double loopPpq;
        float decay;
        double R;
        int B;
        int N;
        int hold;
    };
    const Case cases[] = {
        { 48000.0, 512, 120.0, 16.0, 0.0f, 48000.0, 512, 384000, 2400 },
        { 44100.0, 8192, 120.0, 16.0, 0.0f, 44100.0, 4096, 352800, 2205 },
        { 0.0, 0, 120.0, 8.0, 0.0f, 48000.0, 256, 192000, 2400 },
        { 4000.0, 10, 120.0, 4.0, 0.0f, 8000.0, 16, 16000, 400 },
        { 48000.0, 512, kNan, 4.0, 0.0f, 48000.0, 512, 576000, 2400 }, // 20 bpm
        { 44100.0, 512, 90.0, 4.0, 0.0f, 44100.0, 512, 117600, 2205 },
        { 48000.0, 512, 100.0, 4.0, 0.0f, 48000.0, 512, 115200, 2400 },
        // The delay on: one echo period more (a dotted eighth, 50 ms to 2.4 s).
        { 48000.0, 512, 120.0, 16.0, 0.5f, 48000.0, 512, 384000, 2400 + 18000 },
        { 48000.0, 512, 10.0, 4.0, 0.5f, 48000.0, 512, 576000, 2400 + 108000 },
        { 48000.0, 512, 400.0, 4.0, 0.5f, 48000.0, 512, 28800, 2400 + 5400 },
    };
    for (const auto& c : cases)
    {
        qz::WavRenderTiming t {};
        ASSERT_TRUE (qz::wavRenderTiming (c.rate, c.block, c.bpm, c.loopPpq, 0.0f, c.decay, t));
        EXPECT_EQ (t.sampleRate, c.R) << c.rate;
        EXPECT_EQ (t.blockSize, c.B) << c.block;
        EXPECT_EQ (t.loopSamples, c.N) << c.bpm << " " << c.loopPpq;
        EXPECT_EQ (t.quietHold, c.hold) << c.decay << " " << c.bpm;
        EXPECT_EQ (t.tailSamples, (int) std::lround (qz::wavTailSeconds (0.0f, c.decay, c.bpm) * t.sampleRate));
        EXPECT_EQ (t.maxSamples, t.loopSamples + t.tailSamples + t.blockSize);
    }
    qz::WavRenderTiming huge {};
    EXPECT_FALSE (qz::wavRenderTiming (5.0e7, 512, 20.0, 32.0, 0.0f, 1.0f, huge)) << "past what one buffer holds";
}

TEST (WavRenderTrim, KeepsTenMillisecondsAfterTheLastAudibleSampleAfterTheLoop)
{
    const int N = 1000;
    const double R = 48000.0; // 10 ms = 480 samples
    struct Case
    {
        int loud;
        float level;
        int rendered;
        int length;
    };
    const Case cases[] = {
        { -1, 0.0f, 3000, N + 1 + 480 }, // silence after the loop
        { N, 0.5f, 3000, N + 1 + 480 },  // the loop's own last sample does not count
        { N + 1, 0.5f, 3000, N + 2 + 480 },
        { 1500, 0.0001f, 3000, 1501 + 480 }, // exactly the threshold counts
        { 1500, 0.00009f, 3000, N + 1 + 480 },
        { 2900, 0.2f, 3000, 3000 }, // never past what was rendered
        { -1, 0.0f, 600, 600 },
        { -1, 0.0f, 0, 1 },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, 4000);
        audio.clear();
        if (c.loud >= 0)
            audio.setSample (1, c.loud, -c.level);
        EXPECT_EQ (qz::wavTrimmedLength (audio, c.rendered, N, R), c.length) << c.loud << " " << c.rendered;
    }
}

//==============================================================================
class WavRenderTest : public RenderTest
{
protected:
    qz::RenderResult render (const juce::String& name = "export") { return qz::renderWavExport (proc, namer (name)); }
};

TEST_F (WavRenderTest, SilentDrawingMakesNoFileButReportsTheLength)
{
    setParam ("loop", 2.0f); // 4 bars: 8 s at 120 bpm
    addLine (0.1f, 0.9f, 0.5f, 0, 0, true);
    const auto r = render();
    EXPECT_EQ (r.file, juce::File());
    EXPECT_FALSE (r.failed());
    EXPECT_DOUBLE_EQ (proc.lastExport.audioSeconds, 8.0 + 481.0 / 48000.0);
    EXPECT_EQ (filesInFolder(), 0);
}

TEST_F (WavRenderTest, SoundOverBeforeTheLoopEndGivesTheLoopPlusTenMilliseconds)
{
    // A cell in the first grid column of a 4-bar loop sounds for half a second and dies away long before
    // the loop ends. The block that holds the loop end stops there (the block sizes below do not divide
    // the loop), so the engine never comes round to the first column again: nothing sounds after the
    // loop, and the file is the loop, one sample and 10 ms, at the host's rate (at least 8000).
    setParam ("loop", 2.0f);
    addCell (0, 6);
    struct Case
    {
        double rate;
        int block;
        int R;
        int N;
    };
    const Case cases[] = {
        { 48000.0, 4096, 48000, 384000 },
        { 44100.0, 777, 44100, 352800 },
        { 4000.0, 300, 8000, 64000 },
    };
    bool readBack = true;
    for (const auto& c : cases)
    {
        announce (c.rate, c.block);
        const auto r = render (juce::String (c.rate));
        ASSERT_FALSE (r.failed()) << r.error;
        ASSERT_TRUE (r.file.existsAsFile());
        const int hold = c.R / 100;
        EXPECT_DOUBLE_EQ (proc.lastExport.audioSeconds, 8.0 + (1 + hold) / (double) c.R) << c.rate;
        readBack = expectWav (r.file, c.R, c.N + 1 + hold, { "--onsets", "0" }) && readBack;
    }
    if (! readBack)
        GTEST_SKIP() << kNoWavReader;
}

TEST_F (WavRenderTest, NoteOnsetsFallWhereTheMidiRenderPutsItsNoteOns)
{
    // Four cells a second apart in a 1-bar loop at 60 bpm, each sounding for a quarter second.
    setParam ("loop", 0.0f);
    proc.readout.currentBpm = 60.0;
    announce (44100.0, 512);
    addCell (0, 3, 1);
    addCell (4, 7, 2);
    addCell (8, 2, 5, 2);
    addCell (12, 9, 7, 3);

    const auto midi = qz::renderMidiExport (proc, namer ("onsets"));
    ASSERT_FALSE (midi.failed()) << midi.error;
    const auto expected = noteOnSeconds (midi.file, 60.0);
    ASSERT_EQ (expected.size(), 4u);

    const auto wav = render ("onsets");
    ASSERT_FALSE (wav.failed()) << wav.error;
    const int frames = (int) std::lround (4.0 * 44100 + (proc.lastExport.audioSeconds - 4.0) * 44100);
    juce::StringArray onsets;
    for (double s : expected)
        onsets.add (juce::String (s, 6));
    if (! expectWav (wav.file, 44100, frames, { "--onsets", onsets.joinIntoString (",") }))
        GTEST_SKIP() << kNoWavReader;
}

TEST_F (WavRenderTest, TheTailRingsOutUntilItsLastAudibleSampleOrItsBudget)
{
    // A line that still sounds at the loop end (a 1-bar loop, 2 s), with reverb. At half space the tail
    // dies within its 5 s budget and the file ends 10 ms after its last sample of 0.0001 or more; at full
    // space it still sounds when the 8.5 s budget (and the one block more) is spent, and ends there.
    setParam ("loop", 0.0f);
    addLine (0.5f, 1.0f, 0.4f, 4);

    setParam ("space", 0.5f);
    const auto half = render ("half");
    ASSERT_FALSE (half.failed()) << half.error;
    EXPECT_GT (proc.lastExport.audioSeconds, 2.5);
    EXPECT_LT (proc.lastExport.audioSeconds, 2.0 + 5.0);
    const int frames = (int) std::lround ((proc.lastExport.audioSeconds - 2.0) * 48000) + 96000;
    const bool halfReadBack = expectWav (half.file, 48000, frames, { "--audible-end", juce::String (frames - 480) });

    setParam ("space", 1.0f);
    const auto full = render ("full");
    ASSERT_FALSE (full.failed()) << full.error;
    const int budget = 96000 + 408000 + 512; // loop, 8.5 s, one block
    EXPECT_DOUBLE_EQ (proc.lastExport.audioSeconds, 2.0 + (budget - 96000) / 48000.0);
    const bool fullReadBack = expectWav (full.file, 48000, budget);
    if (! halfReadBack || ! fullReadBack)
        GTEST_SKIP() << kNoWavReader;
}

TEST_F (WavRenderTest, DelayEchoesAfterTheLoopAreKept)
{
    // A cell in the last grid column of a 1-bar loop at 120 bpm: it ends with the loop, and its echoes
    // (0.375 s apart) come after silent gaps far longer than 50 ms. The render waits out a gap of one
    // echo period before it decides the sound is over, so the echoes the user hears live are exported.
    setParam ("loop", 0.0f);
    setParam ("decay", 0.5f);
    addCell (15, 4);
    const auto r = render();
    ASSERT_FALSE (r.failed()) << r.error;
    EXPECT_GT (proc.lastExport.audioSeconds, 2.0 + 3 * 0.375);
    const int frames = (int) std::lround ((proc.lastExport.audioSeconds - 2.0) * 48000) + 96000;
    if (! expectWav (r.file, 48000, frames, { "--audible-end", juce::String (frames - 480) }))
        GTEST_SKIP() << kNoWavReader;
}

TEST_F (WavRenderTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    setParam ("loop", 0.0f);
    addCell (2, 2);
    const juce::File notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    proc.lastExport.audioSeconds = -1.0;
    const auto r = qz::renderWavExport (proc, [&] (const juce::String&) { return notAFolder.getChildFile ("x.wav"); });
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.file, juce::File());
    EXPECT_GT (proc.lastExport.audioSeconds, 2.0) << "the length is kept whatever happens to the file";
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (WavRenderTest, PressingTwiceRendersAnewIntoTheExportFolder)
{
    setParam ("loop", 0.0f);
    addCell (1, 1);
    const auto first = qz::renderWavExport (proc);
    const auto second = qz::renderWavExport (proc);
    ASSERT_FALSE (first.failed()) << first.error;
    ASSERT_FALSE (second.failed()) << second.error;
    EXPECT_NE (first.file, second.file);
    EXPECT_EQ (first.file.getSize(), second.file.getSize());
    EXPECT_EQ (first.file.getParentDirectory(), proc.exportFile (".wav").getParentDirectory());
    first.file.deleteFile();
    second.file.deleteFile();
}
