#pragma once

#include "engine/synth/Voice.h"

namespace qz
{

constexpr int kOscillatorLanes = 4;

// True when the voice's oscillator and filter can run in a lane: a known wave and filter envelope
// stage, and phases in the lanes' exact range.
bool oscillatorFitsLanes (const Voice& v) noexcept;

// The oscillator, filter and formant of kOscillatorLanes voices of the same wave over the same len
// samples, each added into its own sum with the same operations in the same order as the one-voice
// loop. mods holds each lane's pulse-width modulation (zeros without the LFO), which the caller
// computes and moves the LFO's phase for. Every voice must pass oscillatorFitsLanes and the CPU
// voiceLanesSupported(). Only the first `used` voices are written back; the lanes after them
// may repeat a voice with a scratch sum.
void oscillatorLanes (Voice* const* voices, int used, float* const* sums, const float* const* mods, int len) noexcept;

} // namespace qz
