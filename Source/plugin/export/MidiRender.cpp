/*
 * Renders one loop of the drawing as a MIDI file. captureOneLoop steps a private OfflineScan block
 * by block from quarter 0 until the loop end and feeds every event to a MidiCapture. It then runs
 * one stop step at the loop end so that held notes get their note-offs. midiExportSequence turns
 * the captured events into one track and closes any note still open at the loop end, and
 * midiExportBytes serialises that track. renderMidiExport hands the bytes to writeExportFile,
 * which places them at the namer's path.
 */
#include "plugin/export/MidiRender.h"

#include "plugin/export/OfflineScan.h"
#include "plugin/PluginProcessor.h"
#include "common/Clamp.h"
#include "common/HostValues.h"

#include <cmath>

namespace qz
{
namespace
{
// A beat of 1.5 quarters becomes tick 1440.
constexpr int kTicksPerQuarter = 960;
// A note-on within a billionth of a quarter before the loop end counts as starting at the end, so
// that rounding in the summed block positions cannot keep a note that belongs to the next pass.
constexpr double kLateStartSlack = 1e-9;

// Out-of-range channels take the nearest valid one: 0 gives 1 and 20 gives 16.
int fileChannel (int channel) noexcept { return qz::clampi (channel, 1, 16); }

juce::MidiMessage channelMessage (int status, int channel, int data1, int data2, double tick)
{
    // The low nibble is the clamped channel minus one, so 0x90 on channel 3 becomes 0x92; the note
    // is masked to seven bits.
    return juce::MidiMessage (status | (fileChannel (channel) - 1), data1 & 0x7f, data2, tick);
}

// The notes the engine still holds at the loop end are stopped there, as the engine's stop step stops
// them; the captured note-offs of that step say which.
void captureLoopEnd (OfflineScan& scan, MidiCapture& capture, double loopPpq, double ppqPerSample)
{
    // Not playing with zero samples is the engine's stop step at the loop end; only its note-offs
    // are kept.
    const int n = scan.process (false, loopPpq, 0, ppqPerSample);
    for (int i = 0; i < n; ++i)
        capture.captureStop (scan.event (i));
}

MidiCapture captureOneLoop (const ZintarProcessor& processor, const MidiRenderTiming& timing)
{
    OfflineScan scan (processor);
    const double loopPpq = scan.loopPpq();
    MidiCapture capture (loopPpq);

    // At 48000 Hz, 120 bpm and 256 samples, ppqPerSample is 2/48000 and a block spans about 0.0107
    // quarters.
    const double blockPpq = timing.blockSize * timing.ppqPerSample;
    double ppq = 0.0;
    // Do-while runs at least one block even for a zero-length loop; blockPpq is positive, because
    // the block size is at least 16 and the tempo and rate are floored, so ppq always reaches the
    // loop end.
    do
    {
        const int n = scan.process (true, ppq, timing.blockSize, timing.ppqPerSample);
        for (int i = 0; i < n; ++i)
            capture.capture (scan.event (i));
        ppq += blockPpq;
    } while (ppq < loopPpq);

    captureLoopEnd (scan, capture, loopPpq, timing.ppqPerSample);
    return capture;
}

juce::int64 writeBytes (std::unique_ptr<juce::FileOutputStream> stream, const juce::MemoryBlock& bytes)
{
    // The flush and the status check catch errors that the stream's destructor would not report;
    // the reset closes the file before writeExportFile reads back its size.
    const bool wrote = stream->write (bytes.getData(), bytes.getSize());
    stream->flush();
    const bool ok = wrote && stream->getStatus().wasOk();
    stream.reset();
    return ok ? (juce::int64) bytes.getSize() : -1;
}
} // namespace

MidiRenderTiming midiRenderTiming (double hostSampleRate, int hostBlockSize, double bpm) noexcept
{
    MidiRenderTiming t;
    t.sampleRate = qz::saneSampleRate (hostSampleRate, kFallbackRenderRate);
    const double quartersPerSecond = qz::bpmAtLeast (bpm, kMinRenderBpm) / 60.0;
    // The rate is floored at 8000 here as well, so a tiny rate that saneSampleRate let through
    // cannot make the step huge.
    t.ppqPerSample = quartersPerSecond / std::max (t.sampleRate, 8000.0);
    // A block size of zero or below means the host gave none: 256. Any other size is clamped to
    // 16..8192.
    t.blockSize = hostBlockSize <= 0 ? 256 : qz::clampi (hostBlockSize, 16, 8192);
    return t;
}

// At 120 bpm this gives 500000 microseconds per quarter.
int midiTempoMicroseconds (double bpm) noexcept
{
    // Above 60 million bpm the truncation would give 0, which no reader can time by.
    return std::max (1, (int) (60000000.0 / qz::bpmAtLeast (bpm, kMinRenderBpm)));
}

//==============================================================================
MidiCapture::MidiCapture (double loopPpq) : loopEnd (loopPpq) { captured.reserve (1024); }

// Reports whether the note was marked as a late start and unmarks it, so that its one note-off is
// swallowed.
bool MidiCapture::clearLateStart (int channel, int note)
{
    auto& row = lateStart[(size_t) qz::ScanEngine::channelRow (channel)];
    const auto column = (size_t) qz::ScanEngine::noteColumn (note);
    if (! row.test (column))
        return false;
    row.reset (column);
    return true;
}

void MidiCapture::noteOn (double t, int channel, int note, int velocity)
{
    // A late start is only remembered, never written, so that its later note-off can be dropped
    // too.
    if (t >= loopEnd - kLateStartSlack)
    {
        lateStart[(size_t) qz::ScanEngine::channelRow (channel)].set ((size_t) qz::ScanEngine::noteColumn (note));
        return;
    }
    // Times before the loop start move to 0. The channel is kept as the engine gave it and is
    // mapped to 1..16 only when the file is built.
    captured.push_back ({ std::max (t, 0.0), 1, (uint8_t) qz::clampi (channel, 0, 255),
                          (uint8_t) qz::ScanEngine::noteColumn (note), (uint8_t) qz::clampi (velocity, 0, 255) });
    // Only the note-ons kept in the file are counted.
    ++notes;
}

void MidiCapture::noteOff (double t, int channel, int note, int velocity)
{
    if (clearLateStart (channel, note))
        return;
    // A note-off past the loop end moves to the loop end, so no event can follow the end of track.
    captured.push_back ({ qz::clampd (t, 0.0, loopEnd), 0, (uint8_t) qz::clampi (channel, 0, 255),
                          (uint8_t) qz::ScanEngine::noteColumn (note), (uint8_t) qz::clampi (velocity, 0, 255) });
}

void MidiCapture::capture (const qz::NoteEvent& e)
{
    if (e.isChannelOff())
        return; // a channel-wide off has no note message of its own
    if (! e.isGlide())
    {
        if (e.isOn)
            noteOn (e.ppq, e.channel, e.note, e.velocity);
        else
            noteOff (e.ppq, e.channel, e.note, e.velocity);
        return;
    }
    // A glide sends the new note before it lets go of the old one.
    if (e.sendMidiOn)
        noteOn (e.ppq, e.channel, e.note, e.velocity);
    if (e.sendMidiOff)
        noteOff (e.ppq, e.channel, e.glideFrom, 0);
}

void MidiCapture::captureStop (const qz::NoteEvent& e)
{
    // Channel-wide offs and note-ons of the stop step are ignored.
    if (! e.isChannelOff() && ! e.isOn)
        noteOff (loopEnd, e.channel, e.note, 0);
}

//==============================================================================
juce::MidiMessageSequence midiExportSequence (const std::vector<qz::CapturedEvent>& events, double loopPpq, double bpm)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (midiTempoMicroseconds (bpm)), 0.0);

    // The notes each channel still sounds after the events so far; any left set get a note-off at
    // the loop end.
    std::array<std::bitset<128>, 16> open;
    for (const auto& e : events)
    {
        const double tick = std::max (e.beat, 0.0) * kTicksPerQuarter;
        auto& row = open[(size_t) (fileChannel (e.channel) - 1)];
        if (e.on != 0)
        {
            // A note-on of velocity 0 would read as a note-off: the quietest note-on is 1.
            track.addEvent (channelMessage (0x90, e.channel, e.note, qz::clampi (e.velocity, 1, 127), tick));
            row.set (e.note & 0x7fu);
        }
        else
        {
            track.addEvent (channelMessage (0x80, e.channel, e.note, 0, tick));
            row.reset (e.note & 0x7fu);
        }
    }

    const double endTick = loopPpq * kTicksPerQuarter;
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (open[(size_t) (channel - 1)].test ((size_t) note))
                track.addEvent (channelMessage (0x80, channel, note, 0, endTick));

    // One tick past the last note-offs, so the end of track sorts after them.
    track.addEvent (juce::MidiMessage::endOfTrack(), endTick + 1.0);
    // Pairs every note-on with its note-off in the sequence.
    track.updateMatchedPairs();
    return track;
}

juce::MemoryBlock midiExportBytes (const juce::MidiMessageSequence& track)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (kTicksPerQuarter);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    // The 1 asks for format 1.
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

RenderResult renderMidiExport (ZintarProcessor& processor, const ExportNamer& nameFor)
{
    // The tempo is read once, so the render timing and the file's tempo event agree.
    const double bpm = processor.readout.currentBpm.load();
    const auto timing = midiRenderTiming (processor.getSampleRate(), processor.getBlockSize(), bpm);

    // The private index and engine (a few megabytes) are gone before the file is written.
    const MidiCapture capture = captureOneLoop (processor, timing);
    // The count is set before the empty check, so a loop with no notes reports 0.
    processor.lastExport.midiNoteCount = capture.noteCount();
    // No note: the result has neither a file nor an error, so failed() is false.
    if (capture.events().empty())
        return {};

    const auto bytes = midiExportBytes (midiExportSequence (capture.events(), capture.loopPpq(), bpm));
    juce::String problem;
    // Without a namer, the processor names the file, and any reason it could not becomes
    // writeExportFile's message.
    const juce::File target = nameFor ? nameFor (".mid") : processor.exportFile (".mid", &problem);
    return writeExportFile (target, problem, 16384, [&bytes] (std::unique_ptr<juce::FileOutputStream> stream) {
        return writeBytes (std::move (stream), bytes);
    });
}

} // namespace qz
