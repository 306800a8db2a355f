#pragma once

#include "engine/synth/Voice.h"

namespace qz
{

constexpr int kNoiseLanes = 4;

// The attack noise (and its band-pass) of kNoiseLanes voices over the same len samples, each added
// into its own sum with the same operations in the same order as the one-voice loop; a lane stops
// where that loop would, once its level has fallen to the floor. The CPU must pass
// voiceLanesSupported(). Only the first `used` voices are written back; the lanes after them may
// repeat a voice with a scratch sum.
void noiseLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept;

} // namespace qz
