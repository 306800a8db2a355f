#include "engine/maths/ExpBatch.h"

#include "EveryFloatCheck.h"

// The proof that expBatch gives the C library's expf for every one of the 2^32 float inputs (NaN
// for NaN). It takes about half a minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=ExpBatchEveryFloat
//
// The counter "vectorised" says whether this machine took the four-at-once path.

namespace
{
void BM_ExpBatchEveryFloat (benchmark::State& state)
{
    constexpr int kBatch = 1023;
    float s[kBatch];
    qz::bench::checkEveryFloat (
        state, kBatch, qz::expBatchIsVectorised() ? 1.0 : 0.0, [&] (const float* x, int n) { qz::expBatch (x, s, n); },
        [&] (const float* x, int i) { return qz::bench::differs (s[i], std::exp (x[i])) ? 1 : 0; });
}
} // namespace

BENCHMARK (BM_ExpBatchEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
