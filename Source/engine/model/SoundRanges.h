#pragma once

#include "engine/model/Pens.h"

namespace qz
{
// A sound's natural range in MIDI notes, lowest and highest: the scan engine shifts each sound's
// notes by octaves into it.
struct NoteRange
{
    int low;
    int high;
};

// Indexed by sound = soundOfPen (kind, colour), the synthesizer's sounds in the same order.
inline constexpr NoteRange kSoundRanges[kSounds] = {
    // markers
    { 43, 91 },  // 0 Glass Keys
    { 40, 84 },  // 1 Felt Keys
    { 48, 96 },  // 2 Soft Mallet
    { 60, 100 }, // 3 Music Box
    { 48, 91 },  // 4 Digital Toy
    { 55, 96 },  // 5 Airy Pluck
    { 43, 84 },  // 6 Soft Pad
    { 28, 55 },  // 7 Round Bass
    { 48, 91 },  // 8 Muted Pluck
    // chalk
    { 36, 88 },  // 9 Dust Piano
    { 33, 88 },  // 10 Chalk Rhodes
    { 48, 96 },  // 11 Wood Block
    { 55, 100 }, // 12 Cloud Bell
    { 48, 92 },  // 13 Breath Box
    { 40, 88 },  // 14 Nylon Pluck
    { 43, 84 },  // 15 Wool Choir
    { 24, 50 },  // 16 Round Sub
    { 48, 96 },  // 17 Felt Marimba
    // pens
    { 36, 91 },  // 18 FM Tines
    { 40, 91 },  // 19 Pulse Keys
    { 52, 96 },  // 20 Ring Marimba
    { 60, 103 }, // 21 FM Bell
    { 48, 96 },  // 22 Chip Lead
    { 43, 91 },  // 23 Saw Pluck
    { 48, 88 },  // 24 Vox Pad
    { 24, 50 },  // 25 Reese Bass
    { 45, 93 },  // 26 Steel Pluck
    // pencil crayons
    { 55, 100 }, // 27 Toy Piano
    { 52, 93 },  // 28 Kalimba
    { 53, 96 },  // 29 Vibraphone
    { 72, 108 }, // 30 Glockenspiel
    { 40, 96 },  // 31 Harp
    { 52, 91 },  // 32 Tubular Bell
    { 43, 88 },  // 33 Reed Organ
    { 24, 50 },  // 34 Upright Bass
    { 50, 93 },  // 35 Ukulele
};
} // namespace qz
