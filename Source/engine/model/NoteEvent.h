#pragma once

#include <cstdint>

namespace qz
{
// One timed event of the scan engine for the block driver (voices and MIDI out) or an offline render.
// Four kinds share the record:
//   note-on      isOn, note 0..127, glideFrom -1
//   note-off     !isOn, note 0..127, velocity 0, glideFrom -1
//   glide        isOn, note = new note, glideFrom = the note the sounding voice leaves; the two flags
//                say whether the MIDI note-on of the new note and the MIDI note-off of the old one go out
//   channel-off  !isOn, note -1: release the whole channel (controller 123 on MIDI out)
// The send flags only mean something for glides; every other kind carries true / true.
struct NoteEvent
{
    int32_t sampleOffset = 0; // sample inside the block
    bool isOn = false;
    int32_t channel = 1;  // MIDI channel 1..16 (the engine uses colour + 1, so 1..9)
    int32_t note = 0;     // -1 for channel-off
    int32_t velocity = 0; // 0 for offs
    int32_t sound = 0;    // one of kSounds, soundOfPen (kind, colour)
    double ppq = 0.0;     // transport position of the event
    int32_t glideFrom = -1;
    bool sendMidiOn = true;
    bool sendMidiOff = true;

    bool isChannelOff() const noexcept { return note < 0; }
    bool isGlide() const noexcept { return note >= 0 && glideFrom >= 0; }
};
} // namespace qz
