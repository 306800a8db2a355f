#pragma once

namespace qz
{

// One voice's additive partials as seen by the lane kernel: its state arrays (read and written
// back), the span's sum and tone-saw outputs, and whether the saw keeps the sustain level (Glide).
struct PartialLane
{
    double* phase;
    float* amp;
    const double* inc;
    const float* sustain;
    const float* decay;
    int count; // 1..8
    bool glide;
    float* sum; // len samples, written
    float* saw; // len samples, written when the saw is on

    // The FM pair, which adds into the sum right after the partials; null when the voice runs its
    // own (or has none sounding).
    double* fmCarrierPhase = nullptr;
    double* fmModPhase = nullptr;
    float* fmIndex = nullptr;
    double fmCarrierInc = 0.0, fmModInc = 0.0;
    float fmLevel = 0.0f, fmDecay = 0.0f;
};

constexpr int kPartialLanes = 4;

// The partial sums of kPartialLanes voices over the same len samples, one voice per lane, with the
// same operations in the same order as the one-voice loop, so every lane gives that voice's bits.
// Every phase must be a number in [0, 2^40) (the caller checks and otherwise uses the one-voice
// loop). With withSaw the tone saw rides on each voice's first partial. A lane with an FM pair
// adds it into its sum as the one-voice FM loop does, until its index falls to the floor. Call only when
// voiceLanesSupported().
void partialSumLanes (const PartialLane* lanes, int len, float tone, bool withSaw) noexcept;

} // namespace qz
