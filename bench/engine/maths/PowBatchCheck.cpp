#include "engine/maths/PowBatch.h"

#include "EveryFloatCheck.h"

// The proof that powBatch, with the compressor's exponent -0.3, gives the C library's powf for
// every one of the 2^32 float inputs (NaN for NaN). It takes about half a minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=PowBatchEveryFloat
//
// The counter "vectorised" says whether this machine took the four-at-once path.

namespace
{
constexpr float kExponent = -0.3f; // the compressor's

void BM_PowBatchEveryFloat (benchmark::State& state)
{
    constexpr int kBatch = 1023;
    float s[kBatch];
    qz::bench::checkEveryFloat (
        state, kBatch, qz::powBatchIsVectorised() ? 1.0 : 0.0,
        [&] (const float* x, int n) { qz::powBatch (x, kExponent, s, n); },
        [&] (const float* x, int i) { return qz::bench::differs (s[i], std::pow (x[i], kExponent)) ? 1 : 0; });
}
} // namespace

BENCHMARK (BM_PowBatchEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
