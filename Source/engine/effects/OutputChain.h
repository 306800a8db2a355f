#pragma once

#include "engine/effects/Reverb.h"
#include "engine/effects/SilentRun.h"
#include "engine/effects/SmoothedLevel.h"

#include <cstdint>
#include <vector>

namespace qz
{
// The four effect controls and the tempo, filled by the caller for each block.
struct ChainControls
{
    float space = 0.0f;  // reverb amount, 0..1
    float output = 0.0f; // output gain in dB, -24..6 (0 dB plays at -3 dB)
    float decay = 0.0f;  // delay amount, 0..1
    float chorus = 0.0f; // 0..1
    double bpm = 120.0;  // tempo for the delay time
};

// The effects chain on the instrument's stereo output. Per block, in this order: a DC-blocking
// high-pass, a soft clipper and a compressor; a three-tap chorus; a tempo-synchronised
// ping-pong delay; a high-passed send to the reverb; the output gain and a peak limiter.
//
// prepare() allocates every buffer; process() then never allocates, locks or waits, whatever the
// block length, tempo or controls.
class OutputChain
{
public:
    // Sizes every buffer and computes every coefficient for the rate (a rate that is not a
    // positive number is taken as 44.1 kHz), resets the reverb, sets the ramp length of the
    // smoothed levels, puts them at their defaults and clears the state. Allocates: never call it
    // on the audio thread.
    void prepare (double sampleRate, int32_t maxBlock);

    // Processes one stereo block in place. A block of silence into a chain whose every tail has
    // died away comes out as silence at almost no cost: only the positions, phases and levels
    // move on, exactly as processEveryStage() would move them.
    void process (float* left, float* right, int32_t numSamples, const ChainControls& controls) noexcept;

    // Processes one stereo block in place through every stage, even when the result is silence.
    void processEveryStage (float* left, float* right, int32_t numSamples, const ChainControls& controls) noexcept;

    // True when the chain holds nothing but silence: no filter, envelope or line has anything
    // left in it (a reverb that is switched off may keep a frozen tail).
    bool isQuiet() const noexcept;

    // Silences the chain without re-preparing it: every filter, envelope, line and modulation
    // returns to where prepare() leaves it, so the chain sounds exactly as a freshly prepared
    // one. The coefficients and the smoothed control levels are kept.
    void clearState() noexcept;

    // Puts every smoothed level at its control value at once, without a ramp.
    void snapControls (const ChainControls& controls) noexcept;

private:
    friend struct OutputChainProbe; // the tests' way in

    // set-up
    double sampleRate = 44100.0;

    // coefficients
    float dcCoef = 0.997f;         // DC blocker pole, 18 Hz
    float sendCoef = 0.96f;        // reverb-send high-pass pole, 220 Hz
    float compAttack = 0.99f;      // 8 ms
    float compRelease = 0.999f;    // 180 ms
    float limiterRelease = 0.999f; // 70 ms

    // states
    float dcOutL = 0.0f, dcOutR = 0.0f;
    float dcInL = 0.0f, dcInR = 0.0f;
    float sendOut = 0.0f, sendIn = 0.0f;
    float compEnv = 0.0f; // mean power
    float limiterGain = 1.0f;

    // scratch for the reverb
    std::vector<float> reverbOutL, reverbOutR, reverbIn;

    // delay
    std::vector<float> delayL, delayR;
    int32_t delayWrite = 0;
    double delaySamples = 0.0; // smoothed delay time; 0 or less means not yet set
    float delayLowpassR = 0.0f, delayLowpassL = 0.0f;

    Reverb reverb;

    // chorus
    double chorusSampleRate = 44100.0;
    std::vector<float> chorusL, chorusR;
    int32_t chorusWrite = 0;
    float chorusPhase = 0.0f; // LFO phase 0..1

    // zeros written last into the chorus lines and into the delay lines
    SilentRun chorusRun, delayRun;

    // smoothed levels
    SmoothedLevel spaceLevel, outputGain, delayLevel, chorusLevel;

    void setTargets (const ChainControls& controls) noexcept;
    void dynamics (float* left, float* right, int32_t n) noexcept;
    void chorusStage (float* left, float* right, int32_t n) noexcept;
    void delayStage (float* left, float* right, int32_t n, double bpm) noexcept;
    void reverbStage (float* left, float* right, int32_t n) noexcept;
    void outputStage (float* left, float* right, int32_t n) noexcept;
    void runStages (float* left, float* right, int32_t n, double bpm) noexcept;
    bool quietWithSpace (float space) const noexcept;
    bool reverbQuiet (float space) const noexcept;
    void skipSilence (int32_t n, double bpm) noexcept;
};
} // namespace qz
