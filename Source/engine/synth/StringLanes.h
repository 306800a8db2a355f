#pragma once

#include "engine/synth/Voice.h"

namespace qz
{

constexpr int kStringLanes = 4;

// True when the voice's plucked string can run in a lane: a sized loop buffer, a loop length and a
// write position inside it.
bool stringFitsLanes (const Voice& v) noexcept;

// The plucked strings (and their formants) of kStringLanes voices over the same len samples, each
// added into its own sum with the same operations in the same order as the one-voice loop. Every
// voice must pass stringFitsLanes and the CPU voiceLanesSupported(). Only the first `used`
// voices are written (state and loop buffer); the lanes after them may repeat a voice, reading its
// buffer, with a scratch sum.
void stringLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept;

} // namespace qz
