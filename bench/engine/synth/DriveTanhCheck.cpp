#include "engine/effects/SoftClip.h"
#include "engine/synth/DriveTanh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

// The proof that the drive's own tanh (driveTanhBlock) gives the library-based tanh's float for every one of the
// 2^32 float inputs (NaN for NaN). It takes about a minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=DriveTanhEveryFloat
//
// and fails with an error naming the first input that differs. The time it reports is the cost
// of both functions over all inputs, not a speed goal.

namespace
{
void BM_DriveTanhEveryFloat (benchmark::State& state)
{
    for (auto _ : state)
    {
        int64_t mismatches = 0;
        float first = 0.0f;
        // Blocks of an odd length, so the two- and four-lane steps and the single last ones are checked.
        constexpr int kBlock = qz::kDriveTanhBlock - 1;
        float x[kBlock], t[kBlock], wide[kBlock];
        for (uint64_t start = 0; start < (UINT64_C (1) << 32); start += kBlock)
        {
            const int n = static_cast<int> (std::min<uint64_t> (kBlock, (UINT64_C (1) << 32) - start));
            for (int i = 0; i < n; ++i)
            {
                const auto u = static_cast<uint32_t> (start + static_cast<uint64_t> (i));
                std::memcpy (x + i, &u, sizeof u);
            }
            // The plain block function and the wide one the voices use (four lanes where the CPU
            // has them).
            qz::driveTanhBlock (x, t, n);
            qz::driveTanhBlockWide (x, wide, n);
            for (int i = 0; i < n; ++i)
            {
                const float library = qz::tanhRounded (x[i]);
                for (const float* result : { t + i, wide + i })
                    if (std::memcmp (result, &library, sizeof library) != 0 && ! (std::isnan (*result) && std::isnan (library)))
                    {
                        if (mismatches == 0)
                            first = x[i];
                        ++mismatches;
                    }
            }
        }
        state.counters["inputs"] = static_cast<double> (UINT64_C (1) << 32);
        state.counters["mismatches"] = static_cast<double> (mismatches);
        if (mismatches != 0)
        {
            char message[96];
            std::snprintf (message, sizeof message, "%lld inputs differ, the first %a", static_cast<long long> (mismatches),
                           static_cast<double> (first));
            state.SkipWithError (message);
        }
    }
}
} // namespace

BENCHMARK (BM_DriveTanhEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
