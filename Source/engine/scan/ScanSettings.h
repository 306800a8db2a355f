#pragma once

#include "engine/model/PitchMap.h"

#include <cstdint>

namespace qz
{
// What the scan engine plays by, written by its owner before every block (the block driver from
// the parameters, an offline render from the parameters once).
struct ScanSettings
{
    PitchMap pitchMap { 0, 1, 3 };
    double loopPpq = 8.0;
    double quantGrid = 0.25;  // quantise step in quarter notes; 0: off
    double strokeGap = 0.125; // a stroke restarts no sooner than this after its last start
    double minNoteLen = 0.125;
    double stepLen = 0.25; // length of a dot's note
    int32_t baseVelocity = 96;
    bool trace = false; // Trace mode: the longest stroke is followed instead of the columns
    bool glide = true;  // the Glide articulation
    bool limitVoicing = true;
    int32_t maxPerChannel = 4;
    int32_t maxPerColumn = 6;
    int32_t maxEngineNotes = 12;
    double noteGap = 0.25;       // a note restarts no sooner than this after its last start
    double gridNoteGap = 0.25;   // the same for grid cells
    bool fitToInstrument = true; // each sound's notes shifted by octaves into its range
    bool penVolume = false;      // the pen's width sets the velocity
    bool dynamics = true;
    bool humanize = true;
};
} // namespace qz
