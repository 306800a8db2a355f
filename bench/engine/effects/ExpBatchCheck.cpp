#include "engine/effects/ExpBatch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The proof that expBatch gives the C library's expf for every one of the 2^32 float inputs (NaN
// for NaN). It takes about half a minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=ExpBatchEveryFloat
//
// and fails with an error naming the first input that differs. The counter "vectorised" says
// whether this machine took the four-at-once path (on one that does not, the proof is trivial).
// The time it reports is the cost of both over all inputs, not a speed goal.

namespace
{
void BM_ExpBatchEveryFloat (benchmark::State& state)
{
    for (auto _ : state)
    {
        int64_t mismatches = 0;
        float first = 0.0f;
        // Batches of an odd length, so the four-at-once steps and the single last ones are checked.
        constexpr int kBatch = 1023;
        float x[kBatch], s[kBatch];
        for (uint64_t start = 0; start < (UINT64_C (1) << 32); start += kBatch)
        {
            const int n = static_cast<int> (std::min<uint64_t> (kBatch, (UINT64_C (1) << 32) - start));
            for (int i = 0; i < n; ++i)
            {
                const auto u = static_cast<uint32_t> (start + static_cast<uint64_t> (i));
                std::memcpy (x + i, &u, sizeof u);
            }
            qz::expBatch (x, s, n);
            for (int i = 0; i < n; ++i)
            {
                const float library = std::exp (x[i]);
                if (std::memcmp (s + i, &library, sizeof library) != 0 && ! (std::isnan (s[i]) && std::isnan (library)))
                {
                    if (mismatches == 0)
                        first = x[i];
                    ++mismatches;
                }
            }
        }
        state.counters["inputs"] = static_cast<double> (UINT64_C (1) << 32);
        state.counters["mismatches"] = static_cast<double> (mismatches);
        state.counters["vectorised"] = qz::expBatchIsVectorised() ? 1.0 : 0.0;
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

BENCHMARK (BM_ExpBatchEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
