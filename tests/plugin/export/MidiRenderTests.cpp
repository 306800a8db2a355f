#include "plugin/export/MidiRender.h"
#include "RenderTestSupport.h"
#include "../../engine/scan/ScanEngineProbe.h"
#include "../ProcessorProbe.h"

#include <cmath>
#include <limits>

namespace
{
using Bytes = std::vector<uint8_t>;

qz::NoteEvent noteOn (double ppq, int channel, int note, int velocity = 100)
{
    qz::NoteEvent e;
    e.isOn = true;
    e.ppq = ppq;
    e.channel = channel;
    e.note = note;
    e.velocity = velocity;
    return e;
}

qz::NoteEvent noteOff (double ppq, int channel, int note)
{
    qz::NoteEvent e = noteOn (ppq, channel, note, 0);
    e.isOn = false;
    return e;
}

qz::NoteEvent glide (double ppq, int channel, int from, int to, bool sendOn, bool sendOff)
{
    qz::NoteEvent e = noteOn (ppq, channel, to, 90);
    e.glideFrom = from;
    e.sendMidiOn = sendOn;
    e.sendMidiOff = sendOff;
    return e;
}

qz::NoteEvent channelOff (double ppq, int channel)
{
    qz::NoteEvent e = noteOff (ppq, channel, 0);
    e.note = -1;
    return e;
}

Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

Bytes fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return bytesOf (block);
}

// A whole export: the header chunk (format 1, one track, 960 ticks per quarter note) and one track
// chunk around the given events.
Bytes smf (const Bytes& events)
{
    Bytes b { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xc0, 'M', 'T', 'r', 'k' };
    const auto n = (uint32_t) events.size();
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back ((uint8_t) (n >> shift));
    b.insert (b.end(), events.begin(), events.end());
    return b;
}

// Tempo 500,000 us per quarter note (120 bpm) at tick 0.
const Bytes kTempo120 { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 };

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

constexpr const char* kNoMidiReader = "no python3 with mido: the file was not read back";

// Reads the file back with the independent reader (tests/tools/check_midi.py, on mido). False, having
// checked nothing, when the reader is missing: the test then says it skipped the read-back.
[[nodiscard]] bool expectReadable (const juce::File& file, int loopTicks, int tempo, int notes)
{
    static const std::string python = pythonWith ("mido");
    if (python.empty())
        return false;
    juce::String report;
    const int code = runChecker (python, "check_midi.py",
                                 { file.getFullPathName(), "--loop-ticks", juce::String (loopTicks), "--tempo",
                                   juce::String (tempo), "--notes", juce::String (notes) },
                                 report);
    EXPECT_EQ (code, 0) << file.getFullPathName() << "\n" << report;
    return true;
}
} // namespace

//==============================================================================
TEST (MidiRenderTiming, FollowsHostRateBlockSizeAndTempo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rate;
        int block;
        double bpm;
        double expectRate;
        double expectQ;
        int expectBlock;
    };
    const Case cases[] = {
        { 48000.0, 512, 120.0, 48000.0, 2.0 / 48000.0, 512 },
        { 48000.0, 10, 120.0, 48000.0, 2.0 / 48000.0, 16 },
        { 48000.0, 20000, 120.0, 48000.0, 2.0 / 48000.0, 8192 },
        { 48000.0, 0, 120.0, 48000.0, 2.0 / 48000.0, 256 },
        { 48000.0, -5, 120.0, 48000.0, 2.0 / 48000.0, 256 },
        { 0.0, 512, 120.0, 48000.0, 2.0 / 48000.0, 512 },
        { nan, 512, 120.0, 48000.0, 2.0 / 48000.0, 512 },
        { 4000.0, 512, 120.0, 4000.0, 2.0 / 8000.0, 512 }, // timed as if at 8000
        { 44100.0, 512, 20.0, 44100.0, (1.0 / 3.0) / 44100.0, 512 },
        { 44100.0, 512, 12.0, 44100.0, (1.0 / 3.0) / 44100.0, 512 },
        { 44100.0, 512, nan, 44100.0, (1.0 / 3.0) / 44100.0, 512 },
        { 44100.0, 512, 90.0, 44100.0, 1.5 / 44100.0, 512 },
    };
    for (const auto& c : cases)
    {
        const auto t = qz::midiRenderTiming (c.rate, c.block, c.bpm);
        EXPECT_DOUBLE_EQ (t.sampleRate, c.expectRate) << c.rate;
        EXPECT_DOUBLE_EQ (t.ppqPerSample, c.expectQ) << c.rate << " " << c.bpm;
        EXPECT_EQ (t.blockSize, c.expectBlock) << c.block;
    }
}

TEST (MidiRenderTiming, TempoEventTruncatesAndFloorsAt20Bpm)
{
    // clang-format off
    const std::pair<double, int> cases[] = {
        { 120.0, 500000 }, { 90.0, 666666 }, { 140.0, 428571 }, { 20.5, 2926829 },
        { 20.0, 3000000 }, { 5.0, 3000000 }, { std::numeric_limits<double>::quiet_NaN(), 3000000 },
        { std::numeric_limits<double>::infinity(), 3000000 },
    };
    // clang-format on
    for (const auto& [bpm, us] : cases)
        EXPECT_EQ (qz::midiTempoMicroseconds (bpm), us) << bpm;
}

//==============================================================================
TEST (MidiCaptureRules, LateStartsAreDroppedWithTheirNoteOffsAndNotCounted)
{
    qz::MidiCapture c (8.0);
    c.capture (noteOn (0.0, 1, 60, 90));
    c.capture (noteOn (8.0 - 2e-9, 1, 62, 90));  // a start inside the loop: counted
    c.capture (noteOn (8.0 - 5e-10, 2, 64, 90)); // at the loop end (within 1e-9): next pass
    c.capture (noteOn (8.01, 3, 65, 90));
    c.capture (noteOff (8.02, 2, 64));    // clears the late mark: dropped
    c.capture (noteOff (8.03, 2, 64));    // the mark is gone: captured (moved to the loop end)
    c.captureStop (noteOff (8.0, 3, 65)); // the stop's note-off of a late start: dropped
    c.captureStop (noteOff (8.0, 1, 60));
    c.captureStop (noteOn (8.0, 4, 70)); // the stop only ends notes
    c.captureStop (channelOff (8.0, 1));

    EXPECT_EQ (c.noteCount(), 2);
    const auto& ev = c.events();
    ASSERT_EQ (ev.size(), 4u);
    EXPECT_EQ (ev[0].on, 1);
    EXPECT_EQ (ev[0].note, 60);
    EXPECT_DOUBLE_EQ (ev[0].beat, 0.0);
    EXPECT_EQ (ev[1].on, 1);
    EXPECT_EQ (ev[1].note, 62);
    EXPECT_EQ (ev[2].on, 0);
    EXPECT_EQ (ev[2].channel, 2);
    EXPECT_EQ (ev[2].note, 64);
    EXPECT_DOUBLE_EQ (ev[2].beat, 8.0);
    EXPECT_EQ (ev[3].on, 0);
    EXPECT_EQ (ev[3].channel, 1);
    EXPECT_EQ (ev[3].note, 60);
    EXPECT_DOUBLE_EQ (ev[3].beat, 8.0);
}

TEST (MidiCaptureRules, GlidesSendTheNewNoteBeforeLettingGoOfTheOld)
{
    struct Case
    {
        bool sendOn, sendOff;
        std::vector<std::pair<int, int>> expected;
        int notes;
    };
    // clang-format off
    const Case cases[] = {
        { true, true, { { 1, 67 }, { 0, 64 } }, 1 },
        { true, false, { { 1, 67 } }, 1 },
        { false, true, { { 0, 64 } }, 0 },
        { false, false, {}, 0 },
    };
    // clang-format on
    for (const auto& k : cases)
    {
        qz::MidiCapture c (8.0);
        c.capture (glide (2.5, 3, 64, 67, k.sendOn, k.sendOff));
        EXPECT_EQ (c.noteCount(), k.notes);
        ASSERT_EQ (c.events().size(), k.expected.size());
        for (size_t i = 0; i < k.expected.size(); ++i)
        {
            EXPECT_EQ (c.events()[i].on, k.expected[i].first);
            EXPECT_EQ (c.events()[i].note, k.expected[i].second);
            EXPECT_EQ (c.events()[i].channel, 3);
            EXPECT_DOUBLE_EQ (c.events()[i].beat, 2.5);
            if (c.events()[i].on == 0)
            {
                EXPECT_EQ (c.events()[i].velocity, 0);
            }
        }
    }
}

TEST (MidiCaptureRules, ChannelOffsAreIgnoredAndNoteOffsNeverPassTheLoopEnd)
{
    qz::MidiCapture c (4.0);
    c.capture (channelOff (0.0, 1));
    c.capture (noteOn (3.9, 1, 60));
    c.capture (noteOff (4.15, 1, 60)); // a note-off in the block that reaches past the loop end
    c.capture (glide (4.2, 1, 61, 62, false, true));
    ASSERT_EQ (c.events().size(), 3u);
    EXPECT_DOUBLE_EQ (c.events()[1].beat, 4.0);
    EXPECT_DOUBLE_EQ (c.events()[2].beat, 4.0);
}

//==============================================================================
TEST (MidiExportFile, OneNoteInOneBarIsByteExact)
{
    // 1 bar at 120 bpm: the loop ends at tick 3840, the end of track stands at 3841.
    const std::vector<qz::CapturedEvent> ev { { 0.5, 1, 1, 60, 100 }, { 1.0, 0, 1, 60, 0 } };
    const Bytes expected = smf (concat ({
        kTempo120,
        { 0x83, 0x60, 0x90, 60, 100 },   // +480
        { 0x83, 0x60, 0x80, 60, 0 },     // +480
        { 0x96, 0x41, 0xff, 0x2f, 0x00 } // +2881 = 3841
    }));
    EXPECT_EQ (bytesOf (qz::midiExportBytes (qz::midiExportSequence (ev, 4.0, 120.0))), expected);
}

TEST (MidiExportFile, RepeatedNoteOnsAreClosedAndOpenNotesEndAtTheLoopEnd)
{
    // Channel 2, note 64 starts twice without a note-off; channel 0 and 17 stand for 1 and 16.
    const std::vector<qz::CapturedEvent> ev {
        { 0.0, 1, 2, 64, 90 },  { 1.0, 1, 2, 64, 200 }, { 2.0, 1, 0, 50, 80 },
        { 2.0, 1, 17, 51, 80 }, { 3.0, 0, 0, 50, 0 },
    };
    const Bytes expected = smf (concat ({ kTempo120,
                                          { 0x00, 0x91, 64, 90 },
                                          { 0x87, 0x40, 0x81, 64, 0 },  // 960: the inserted note-off
                                          { 0x00, 0x91, 64, 127 },      // velocity capped at 127
                                          { 0x87, 0x40, 0x90, 50, 80 }, // 1920
                                          { 0x00, 0x9f, 51, 80 },
                                          { 0x87, 0x40, 0x80, 50, 0 }, // 2880
                                          { 0x87, 0x40, 0x81, 64, 0 }, // 3840: still open at the end
                                          { 0x00, 0x8f, 51, 0 },
                                          { 0x01, 0xff, 0x2f, 0x00 } }));
    EXPECT_EQ (bytesOf (qz::midiExportBytes (qz::midiExportSequence (ev, 4.0, 120.0))), expected);
}

TEST (MidiExportFile, RunningStatusAndTheEightBarEnd)
{
    const std::vector<qz::CapturedEvent> ev {
        { 0.0, 1, 1, 60, 100 }, { 0.0, 1, 1, 64, 100 }, { 1.0, 0, 1, 60, 0 }, { 1.0, 0, 1, 64, 0 }
    };
    const Bytes expected = smf (concat ({ { 0x00, 0xff, 0x51, 0x03, 0x0b, 0x71, 0xb0 }, // 90 bpm: 750000
                                          { 0x00, 0x90, 60, 100, 0x00, 64, 100 },
                                          { 0x87, 0x40, 0x80, 60, 0, 0x00, 64, 0 },
                                          { 0x81, 0xe8, 0x41, 0xff, 0x2f, 0x00 } })); // +29761 = 30721
    EXPECT_EQ (bytesOf (qz::midiExportBytes (qz::midiExportSequence (ev, 32.0, 80.0))), expected)
        << "80 bpm gives 750000 us";
}

//==============================================================================
class MidiRenderTest : public RenderTest
{
protected:
    qz::RenderResult render (const juce::String& name = "export") { return qz::renderMidiExport (proc, namer (name)); }
};

TEST_F (MidiRenderTest, OneGridCellIsByteExact)
{
    // Defaults: key A, Pentatonic Minor, 3 octaves (16 rows of pitch), a 2-bar loop (8 quarter notes),
    // Glide, 120 bpm. The cell in grid column 0, row 5 sits at height 5.5/12: row floor((1 - 5.5/12) x 16)
    // = 8, degree 3 of cycle 1 = A + 7 + 48 + 12 = 76, less the octave that fits sound 0 (43..91) onto
    // the board's 57..96: note 64. Velocity 96 + 0 (width) - 1/3 (pitch) + 2 (jitter of the cell's
    // hash) = 98. It sounds over index columns 0..63: from tick 0 to 8 x 64/1024 quarter notes = 480.
    addCell (0, 5);
    const auto r = render();
    ASSERT_FALSE (r.failed()) << r.error;
    const Bytes expected = smf (concat ({
        kTempo120,
        { 0x00, 0x90, 64, 98 },
        { 0x83, 0x60, 0x80, 64, 0 },     // 480
        { 0xb8, 0x21, 0xff, 0x2f, 0x00 } // +7201 = 7681
    }));
    EXPECT_EQ (fileBytes (r.file), expected);
    EXPECT_EQ (proc.lastExport.midiNoteCount, 1);
    if (! expectReadable (r.file, 7680, 500000, 1))
        GTEST_SKIP() << kNoMidiReader;
}

TEST_F (MidiRenderTest, LineHeldAcrossTheLoopEndIsByteExact)
{
    // A line from the middle of the board to its right edge at height 0.47: row floor(0.53 x 16) = 8,
    // note 64 as above; velocity 96 - 1/3 - 2 (jitter of stroke 1) = 94. It starts at column 512
    // (tick 3840) and still sounds when the loop ends: the note-off stands at tick 7680. The last block
    // reaches past the loop end and restarts nothing: the line is not in column 0.
    addLine (0.5f, 1.0f, 0.47f);
    const auto r = render();
    ASSERT_FALSE (r.failed()) << r.error;
    const Bytes expected = smf (concat ({ kTempo120,
                                          { 0x9e, 0x00, 0x90, 64, 94 }, // 3840
                                          { 0x9e, 0x00, 0x80, 64, 0 },  // +3840 = 7680
                                          { 0x01, 0xff, 0x2f, 0x00 } }));
    EXPECT_EQ (fileBytes (r.file), expected);
    if (! expectReadable (r.file, 7680, 500000, 1))
        GTEST_SKIP() << kNoMidiReader;
}

TEST_F (MidiRenderTest, NoteOffInsideTheLastBlockStaysBeforeTheEndOfTrack)
{
    // 8192-sample blocks: the block holding the loop end runs on to 8.19 quarter notes. A dot near the
    // end starts at about 7.9 and lasts a quarter note; its note-off falls inside that block, after the
    // end of track's tick, and is written at the loop end instead.
    announce (48000.0, 8192);
    addDot (0.988f, 0.47f);
    const auto r = render();
    ASSERT_FALSE (r.failed()) << r.error;

    juce::MidiFile read;
    juce::FileInputStream in (r.file);
    ASSERT_TRUE (read.readFrom (in));
    const auto* track = read.getTrack (0);
    ASSERT_NE (track, nullptr);
    const int last = track->getNumEvents() - 1;
    EXPECT_TRUE (track->getEventPointer (last)->message.isEndOfTrackMetaEvent());
    EXPECT_EQ (track->getEventTime (last), 7681.0);
    EXPECT_TRUE (track->getEventPointer (last - 1)->message.isNoteOff());
    EXPECT_EQ (track->getEventTime (last - 1), 7680.0);
    if (! expectReadable (r.file, 7680, 500000, 1))
        GTEST_SKIP() << kNoMidiReader;
}

TEST_F (MidiRenderTest, NothingToPlayMakesNoFile)
{
    const auto r = render();
    EXPECT_EQ (r.file, juce::File());
    EXPECT_FALSE (r.failed());
    EXPECT_EQ (proc.lastExport.midiNoteCount, 0);

    addLine (0.1f, 0.9f, 0.5f, 0, 0, true); // muted: drawn but silent
    proc.lastExport.midiNoteCount = 7;
    const auto muted = render();
    EXPECT_EQ (muted.file, juce::File());
    EXPECT_FALSE (muted.failed());
    EXPECT_EQ (proc.lastExport.midiNoteCount, 0);
    EXPECT_EQ (filesInFolder(), 0);
}

TEST_F (MidiRenderTest, AFileThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    addCell (3, 3);
    const juce::File notAFolder = folder.getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    const juce::File folderNamedLikeTheExport = folder.getChildFile ("taken.mid");
    ASSERT_TRUE (folderNamedLikeTheExport.createDirectory().wasOk());

    const juce::File targets[] = { notAFolder.getChildFile ("export.mid"), folderNamedLikeTheExport, juce::File() };
    for (const auto& target : targets)
    {
        proc.lastExport.midiNoteCount = -1;
        const auto r = qz::renderMidiExport (proc, [&] (const juce::String&) { return target; });
        EXPECT_TRUE (r.failed()) << target.getFullPathName();
        EXPECT_EQ (r.file, juce::File());
        EXPECT_EQ (proc.lastExport.midiNoteCount, 1) << "the count is kept whatever happens to the file";
    }
    EXPECT_TRUE (folderNamedLikeTheExport.isDirectory());
    EXPECT_EQ (filesInFolder(), 1) << "only the plain file: no temporary file is left behind";
}

TEST_F (MidiRenderTest, ResultDoesNotDependOnTheLivePlayhead)
{
    addLine (0.0f, 0.6f, 0.3f, 2);
    addCell (9, 7, 4, 1);
    const Bytes before = fileBytes (render ("before").file);
    ASSERT_FALSE (before.empty());

    // Play the live path for a while from the middle of the loop.
    struct Head : juce::AudioPlayHead
    {
        double ppq = 3.3;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setPpqPosition (ppq);
            info.setIsPlaying (true);
            return info;
        }
    } head;
    proc.setPlayHead (&head);
    proc.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i, head.ppq += 512 * 2.0 / 48000.0)
        proc.processBlock (audio, midi);
    const int liveActive = ZintarProcessorProbe::engine (proc).activeCount();
    const double liveLastPpq = qz::ScanEngineProbe { ZintarProcessorProbe::engine (proc) }.lastPpq();

    EXPECT_EQ (fileBytes (render ("after").file), before);
    EXPECT_EQ (ZintarProcessorProbe::engine (proc).activeCount(), liveActive);
    EXPECT_EQ (qz::ScanEngineProbe { ZintarProcessorProbe::engine (proc) }.lastPpq(), liveLastPpq);
    proc.setPlayHead (nullptr);
}

TEST_F (MidiRenderTest, TwoPressesGiveTwoFilesInTheExportFolder)
{
    addCell (0, 0);
    const auto first = qz::renderMidiExport (proc);
    const auto second = qz::renderMidiExport (proc);
    ASSERT_FALSE (first.failed()) << first.error;
    ASSERT_FALSE (second.failed()) << second.error;
    EXPECT_TRUE (first.file.existsAsFile());
    EXPECT_TRUE (second.file.existsAsFile());
    EXPECT_NE (first.file, second.file);
    EXPECT_EQ (first.file.getParentDirectory(), proc.exportFile (".mid").getParentDirectory());
    first.file.deleteFile();
    second.file.deleteFile();
}

TEST_F (MidiRenderTest, EveryExportReadsBackAsAValidFile)
{
    // A busy drawing: lines across the loop that rise, fall and cross, in several colours and pen kinds,
    // dots, and grid runs (chords).
    for (int k = 0; k < 14; ++k)
    {
        qz::Stroke s;
        s.colour = k % 9;
        s.tool = k % 4;
        for (float x = 0.0f; x <= 1.0f; x += 0.005f)
            s.points.push_back ({ x, 0.1f + 0.06f * (float) k + 0.08f * std::sin (x * 25.0f + (float) k), 0.0f });
        proc.document.composition.addStroke (s);
    }
    for (int k = 0; k < 10; ++k)
        addDot (0.05f + 0.09f * (float) k, 0.2f + 0.05f * (float) k, k % 9, 2);
    for (int row = 2; row < 9; ++row)
        addCell (5, row, 3, 1);
    addCell (15, 0, 8, 3);

    struct Case
    {
        const char* name;
        int loop;
        int quant;
        int mode;
        int artic;
        double bpm;
        int block;
        int tempo;
    };
    const Case cases[] = {
        { "defaults", 1, 0, 0, 0, 120.0, 512, 500000 },
        { "one bar, step", 0, 0, 0, 1, 120.0, 512, 500000 },
        { "eight bars, sixteenths", 3, 3, 0, 0, 120.0, 512, 500000 },
        { "trace", 2, 0, 1, 0, 120.0, 512, 500000 },
        { "quantised quarters, big blocks", 1, 1, 0, 1, 90.0, 8192, 666666 },
        { "tiny blocks, slow", 0, 4, 0, 0, 12.0, 10, 3000000 },
        { "fast", 1, 2, 0, 0, 300.0, 333, 200000 },
    };
    bool readBack = true;
    for (const auto& c : cases)
    {
        setParam ("loop", (float) c.loop);
        setParam ("quant", (float) c.quant);
        setParam ("mode", (float) c.mode);
        setParam ("artic", (float) c.artic);
        proc.readout.currentBpm = c.bpm;
        announce (48000.0, c.block);
        const auto r = render (c.name);
        ASSERT_FALSE (r.failed()) << c.name << ": " << r.error;
        ASSERT_TRUE (r.file.existsAsFile()) << c.name;
        EXPECT_GT (proc.lastExport.midiNoteCount, 10) << c.name;
        const int loopTicks = (int) ZintarProcessor::loopPpqFor (c.loop) * 960;
        SCOPED_TRACE (c.name);
        readBack = expectReadable (r.file, loopTicks, c.tempo, proc.lastExport.midiNoteCount) && readBack;
    }
    if (! readBack)
        GTEST_SKIP() << kNoMidiReader;
}
