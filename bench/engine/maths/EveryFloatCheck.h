#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// The driver of the tools that prove a batch function gives the C library's float for every one of
// the 2^32 float inputs. They take minutes, so each runs only when asked for by its filter, and
// fails with an error naming the first input that differs. The time reported is the cost of the
// function and the library over all inputs, not a speed goal.

namespace qz::bench
{
// Two results are the same float: the same bits, or both NaN (of any payload).
inline bool differs (float result, float library) noexcept
{
    return std::memcmp (&result, &library, sizeof result) != 0 && ! (std::isnan (result) && std::isnan (library));
}

// Two double results differ: not the same bits, and not both NaN.
inline bool differs (double result, double library) noexcept
{
    return std::memcmp (&result, &library, sizeof result) != 0 && ! (std::isnan (result) && std::isnan (library));
}

inline double fromDoubleBits (uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

// Feeds every float bit pattern in order, in runs of `batch` (the last one shorter), to
// compute (x, n), which works the run out into its own buffers; differingAt (x, i) then says how
// many of input i's results differ from the library's. An odd batch length makes the
// several-at-once steps of the function meet the single last ones. `vectorised`, where not
// negative, goes out as the counter of that name (1 where this machine took the several-at-once
// path; on one that does not, the proof is trivial).
template <typename Compute, typename DifferingAt> void
checkEveryFloat (benchmark::State& state, int batch, double vectorised, Compute&& compute, DifferingAt&& differingAt)
{
    std::vector<float> x (static_cast<size_t> (batch));
    for (auto _ : state)
    {
        int64_t mismatches = 0;
        float first = 0.0f;
        for (uint64_t start = 0; start < (UINT64_C (1) << 32); start += static_cast<uint64_t> (batch))
        {
            const int n =
                static_cast<int> (std::min<uint64_t> (static_cast<uint64_t> (batch), (UINT64_C (1) << 32) - start));
            for (int i = 0; i < n; ++i)
            {
                const auto u = static_cast<uint32_t> (start + static_cast<uint64_t> (i));
                std::memcpy (x.data() + i, &u, sizeof u);
            }
            compute (x.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const int differing = differingAt (x.data(), i);
                if (differing != 0 && mismatches == 0)
                    first = x[static_cast<size_t> (i)];
                mismatches += differing;
            }
        }
        state.counters["inputs"] = static_cast<double> (UINT64_C (1) << 32);
        state.counters["mismatches"] = static_cast<double> (mismatches);
        if (vectorised >= 0.0)
            state.counters["vectorised"] = vectorised;
        if (mismatches != 0)
        {
            char message[96];
            std::snprintf (message, sizeof message, "%lld inputs differ, the first %a",
                           static_cast<long long> (mismatches), static_cast<double> (first));
            state.SkipWithError (message);
        }
    }
}
} // namespace qz::bench
