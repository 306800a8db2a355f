#include "engine/effects/OutputChain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// A few detuned partials at a level where the compressor and the limiter both work, as a busy
// drawing through the synthesizer would give.
void fillProgramme (std::vector<float>& left, std::vector<float>& right, int64_t offset)
{
    const double freqs[] = { 110.0, 164.8, 220.5, 329.6, 440.9, 659.3 };
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = static_cast<double> (offset + static_cast<int64_t> (i)) / kRate;
        double l = 0.0, r = 0.0;
        for (size_t k = 0; k < 6; ++k)
        {
            l += 0.12 * std::sin (6.283185307179586 * freqs[k] * t);
            r += 0.12 * std::sin (6.283185307179586 * freqs[k] * 1.003 * t + 0.5);
        }
        left[i] = static_cast<float> (l);
        right[i] = static_cast<float> (r);
    }
}

// Cost of the whole chain per stereo sample, every effect fully on; the counter ns_per_sample
// is the figure to compare with the synthesizer's per-voice budget.
void runChain (benchmark::State& state, const qz::ChainControls& controls)
{
    const auto block = static_cast<int32_t> (state.range (0));
    qz::OutputChain chain;
    chain.prepare (kRate, block);
    chain.snapControls (controls);

    // A second of programme, played block by block in a loop so the reverb and delay stay busy.
    const int64_t blocks = static_cast<int64_t> (kRate) / block;
    std::vector<std::vector<float>> srcL (static_cast<size_t> (blocks)), srcR (static_cast<size_t> (blocks));
    for (int64_t b = 0; b < blocks; ++b)
    {
        srcL[static_cast<size_t> (b)].resize (static_cast<size_t> (block));
        srcR[static_cast<size_t> (b)].resize (static_cast<size_t> (block));
        fillProgramme (srcL[static_cast<size_t> (b)], srcR[static_cast<size_t> (b)], b * block);
    }
    std::vector<float> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));

    size_t b = 0;
    for (auto _ : state)
    {
        // Copying the block in costs well under a nanosecond per sample; pausing the timer
        // would cost more than the chain itself at small blocks.
        std::copy (srcL[b].begin(), srcL[b].end(), left.begin());
        std::copy (srcR[b].begin(), srcR[b].end(), right.begin());
        b = (b + 1) % srcL.size();
        chain.process (left.data(), right.data(), block, controls);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter (static_cast<double> (state.iterations()) * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChainAllEffects (benchmark::State& state) { runChain (state, { 1.0f, 0.0f, 1.0f, 1.0f, 120.0 }); }

// The dry path only (DC blocker, clipper, compressor, gain, limiter): the floor under the effects.
void BM_ChainDry (benchmark::State& state) { runChain (state, { 0.0f, 0.0f, 0.0f, 0.0f, 120.0 }); }
} // namespace

BENCHMARK (BM_ChainAllEffects)->Arg (64)->Arg (512);
BENCHMARK (BM_ChainDry)->Arg (64)->Arg (512);
