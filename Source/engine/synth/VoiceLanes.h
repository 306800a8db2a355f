#pragma once

#include "engine/synth/SynthControls.h"
#include "engine/synth/Voice.h"

namespace qz
{

// The lane renderer works through a block in chunks of this many samples.
constexpr int kLaneChunk = 256;
constexpr int kMaxLaneVoices = 48;

// Each voice's mono output over one chunk, before the pan; sized once with its owner.
struct VoiceLaneScratch
{
    float mono[kMaxLaneVoices][kLaneChunk];
};

// True when the CPU can run the lane kernels, those of the partials, the noise, the oscillators and
// the strings (x86-64 with AVX2; never elsewhere).
bool voiceLanesSupported() noexcept;

// Renders count (<= kMaxLaneVoices) voices into left and right with the same result, bit for bit,
// as calling Voice::render on each in index order, but with the partials of four voices at a time
// in one vector (on CPUs that have the instructions; elsewhere every voice runs alone). Each
// voice's output is kept until the chunk is done and then added to the bus in index order, so every
// sample sums the voices in the same order as before.
void renderVoicesInLanes (Voice* voices, int count, float* left, float* right, int numSamples,
                          const SynthControls& controls, VoiceLaneScratch& scratch) noexcept;

} // namespace qz
