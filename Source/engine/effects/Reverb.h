#pragma once

#include "engine/effects/SilentRun.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qz
{
// The output chain's reverb: a mono send goes through a pre-delay and four series allpass
// diffusers into a feedback network of four modulated, damped delay lines mixed by a 4 x 4
// Hadamard matrix; two sums of the lines give the stereo return.
//
// Four block settings shape the room (the network's feedback, the lines' damping, the pre-delay and
// the modulation depth); the owning chain sets them from its space level before each block.
class Reverb
{
public:
    // Sizes every buffer for the rate and sets the block settings to a medium room. Allocates:
    // never call it on the audio thread.
    void prepare (double sampleRate);

    // Silences the reverb: every buffer and damping filter is zeroed and the modulation starts
    // again from its prepared phases, so the next block sounds as after prepare(). Indices,
    // lengths and block settings stay.
    void reset() noexcept;

    // The block settings for a space level of 0..1: the larger the space, the larger, longer and
    // darker the room.
    void setSpace (float space) noexcept;

    // Writes n samples of stereo return for the mono input (overwrites, does not add). Does
    // nothing for n <= 0; an unprepared reverb returns silence.
    void process (const float* in, float* outL, float* outR, int n) noexcept;

    // True when every buffer and filter holds silence, so a silent input gives a silent return.
    bool isSilent() const noexcept;

    // What process() does for n samples of silent input while isSilent() holds, without the work
    // whose result is silence: the indices and the modulation move on exactly as they would, and
    // nothing is written.
    void skipSilence (int n) noexcept;

private:
    friend struct ReverbProbe; // the tests' way in

    double sampleRate = 44100.0;
    std::array<std::vector<float>, 4> allpass; // diffuser buffers; each length is its delay
    std::array<std::vector<float>, 4> lines;   // delay-network buffers
    std::vector<float> preDelay;
    int32_t allpassIndex[4] = {};
    int32_t lineWrite[4] = {};
    int32_t lineLength[4] = {}; // nominal delay of each line in samples
    int32_t preDelayWrite = 0;
    int32_t preDelayLength = 0; // block setting, samples
    float lineLowpass[4] = {};
    float lfoPhase[4] = {};                                      // 0..1
    float lfoInc[4] = { 0.0001f, 0.00013f, 0.00016f, 0.00019f }; // cycles per sample
    float feedback = 0.82f;                                      // block setting
    float damping = 0.35f;  // block setting: coefficient of each line's one-pole low-pass
    float modDepth = 40.0f; // block setting, samples
    SilentRun silentRun;    // zeros written last into all nine buffers

    struct BlockSettings
    {
        int preDelay;
        float feedback;
        float damping;
        float modDepth;
    };

    BlockSettings safeSettings() const noexcept;
    void diffuseBlock (const float* in, float* out, int n, int delay) noexcept;
    void runNetwork (float* ioL, float* outR, int n, const BlockSettings& s) noexcept;
    void trackSilence (int n) noexcept;
};
} // namespace qz
