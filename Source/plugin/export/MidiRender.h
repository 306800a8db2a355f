#pragma once

#include "plugin/export/ExportFileWriter.h"
#include "engine/model/NoteEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

class ZintarProcessor;

namespace qz
{
// One note message of the offline engine, as it goes into the exported MIDI file.
struct CapturedEvent
{
    double beat;      // quarter notes from the loop start, 0..loop end
    uint8_t on;       // 1 note-on, 0 note-off
    uint8_t channel;  // MIDI channel 1..16 as the engine gives it
    uint8_t note;     // 0..127
    uint8_t velocity; // the note-on velocity; note-offs carry their event's (unused by the file)
};

// How the MIDI render times the loop, from what the host last announced.
struct MidiRenderTiming
{
    double sampleRate;   // the host's rate, 48000 when it has none
    double ppqPerSample; // the tempo (20 bpm at the least) over the rate (8000 at the least)
    int blockSize;       // the host's block size in 16..8192, 256 when it has none
};

MidiRenderTiming midiRenderTiming (double hostSampleRate, int hostBlockSize, double bpm) noexcept;

// Microseconds per quarter note for the file's tempo event; 20 bpm and slower, or a tempo that is not
// a number, give 3,000,000.
int midiTempoMicroseconds (double bpm) noexcept;

// Collects the engine's events of one render as the file's note messages. A note that starts at the
// loop end (the last block reaches past it) belongs to the next pass: it is dropped together with its
// later note-off. Every note-off lies inside the loop: one the engine gives after the loop end is
// moved to the loop end, so that no event can follow the file's end of track.
class MidiCapture
{
public:
    explicit MidiCapture (double loopPpq);

    // An event of the loop's blocks.
    void capture (const qz::NoteEvent& e);
    // An event of the stop at the loop end: only its note-offs count.
    void captureStop (const qz::NoteEvent& e);

    const std::vector<qz::CapturedEvent>& events() const noexcept { return captured; }
    int32_t noteCount() const noexcept { return notes; }
    double loopPpq() const noexcept { return loopEnd; }

private:
    double loopEnd;
    std::vector<qz::CapturedEvent> captured;
    std::array<std::bitset<128>, 16> lateStart;
    int32_t notes = 0;

    void noteOn (double t, int channel, int note, int velocity);
    void noteOff (double t, int channel, int note, int velocity);
    bool clearLateStart (int channel, int note);
};

// The file's one track: the tempo at tick 0, the captured messages at 960 ticks per quarter note,
// note-offs at the loop end for notes still open, the end of track one tick after the loop end, and
// a note-off ahead of any note-on that repeats a sounding note.
juce::MidiMessageSequence midiExportSequence (const std::vector<qz::CapturedEvent>& events, double loopPpq, double bpm);

// The whole file as a format-1 Standard MIDI File with one track and 960 ticks per quarter note.
juce::MemoryBlock midiExportBytes (const juce::MidiMessageSequence& track);

// The drag-out MIDI render: plays one loop of the drawing through a private index and scan engine and
// writes the notes as a MIDI file at the path the namer gives (the processor's export folder when it
// is empty). Sets the processor's lastExport.midiNoteCount whatever the outcome. No file when the loop
// starts no note; a file that cannot be written is reported in the result. Message thread.
RenderResult renderMidiExport (ZintarProcessor& processor, const ExportNamer& nameFor = {});

} // namespace qz
