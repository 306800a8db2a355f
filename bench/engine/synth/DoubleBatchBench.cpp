#include "engine/synth/ExpDoubleBatch.h"
#include "engine/synth/SineDoubleBatch.h"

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
