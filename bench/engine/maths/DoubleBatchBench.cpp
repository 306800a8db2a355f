#include "engine/maths/ExpDoubleBatch.h"
#include "engine/maths/SineDoubleBatch.h"

#include <benchmark/benchmark.h>

#include <cmath>

// What one control step of four voices asks of the maths: eight sines of drift and vibrato phases
// and four exps of log frequencies, in batches and from the C library one at a time.

namespace
{
constexpr double kPhases[8] = { 0.7, 1312.25, 2.6, 845.5, 9.75, 20123.0, 4.125, 311.0 };
constexpr double kPitches[4] = { 4.9, 6.2, 7.75, 9.1 };

void BM_ControlSinesBatch (benchmark::State& state)
{
    double out[8];
    for (auto _ : state)
    {
        qz::sinDoubleBatch (kPhases, out, 8);
        benchmark::DoNotOptimize (out);
    }
}

void BM_ControlSinesLibrary (benchmark::State& state)
{
    double in[8], out[8];
    for (int i = 0; i < 8; ++i)
        in[i] = kPhases[i];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (in);
        for (int i = 0; i < 8; ++i)
            out[i] = std::sin (in[i]);
        benchmark::DoNotOptimize (out);
    }
}

void BM_ControlExpsBatch (benchmark::State& state)
{
    double out[4];
    for (auto _ : state)
    {
        qz::expDoubleBatch (kPitches, out, 4);
        benchmark::DoNotOptimize (out);
    }
}

void BM_ControlExpsLibrary (benchmark::State& state)
{
    double in[4], out[4];
    for (int i = 0; i < 4; ++i)
        in[i] = kPitches[i];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (in);
        for (int i = 0; i < 4; ++i)
            out[i] = std::exp (in[i]);
        benchmark::DoNotOptimize (out);
    }
}
} // namespace

BENCHMARK (BM_ControlSinesBatch);
BENCHMARK (BM_ControlSinesLibrary);
BENCHMARK (BM_ControlExpsBatch);
BENCHMARK (BM_ControlExpsLibrary);

#include "engine/synth/ControlStep.h"
#include "engine/synth/Voice.h"

#include <vector>

// The control step of four voices that drift and wobble, each with six partials and an oscillator
// pair: together, and one at a time as the one-voice render takes it.
namespace
{
std::vector<qz::Voice> wobblingVoices()
{
    std::vector<qz::Voice> voices (4);
    for (int j = 0; j < 4; ++j)
    {
        qz::Voice& v = voices[static_cast<size_t> (j)];
        v.active = true;
        v.sampleRate = 48000.0;
        v.logFreq = v.logFreqMid = v.logFreqTarget = 5.0 + 0.7 * j;
        v.driftPhase = 1.0f + static_cast<float> (j);
        v.driftInc = 0.01f;
        v.driftDepth = 0.002f;
        v.vibratoPhase = 0.5f * static_cast<float> (j);
        v.vibratoInc = 0.3f;
        v.vibratoDepth = 0.01f;
        v.vibratoOnset = 1.0f;
        v.partialCount = 6;
        for (int k = 0; k < 6; ++k)
            v.partialRatio[k] = static_cast<float> (k + 1);
        v.subtractiveOn = true;
    }
    return voices;
}

void BM_ControlStepGroup (benchmark::State& state)
{
    auto voices = wobblingVoices();
    qz::Voice* group[4] = { &voices[0], &voices[1], &voices[2], &voices[3] };
    for (auto _ : state)
    {
        qz::controlStepGroup (group, 4);
        benchmark::ClobberMemory();
    }
}

void BM_ControlStepAlone (benchmark::State& state)
{
    auto voices = wobblingVoices();
    for (auto _ : state)
    {
        for (auto& v : voices)
            qz::controlStep (v);
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_ControlStepGroup);
BENCHMARK (BM_ControlStepAlone);
