#pragma once

namespace qz
{

// The host controls the synthesizer reads; its owner copies them in once per block.
struct SynthControls
{
    float tone = 0.0f;  // 0..1 brightness
    float decay = 0.0f; // 0..1: decays and releases stretch by 2^(2 * decay)
    bool glide = false; // the Glide articulation is selected
    float glideMs = 90.0f;
};

} // namespace qz
