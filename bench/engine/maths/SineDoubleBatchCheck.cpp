#include "engine/maths/SineDoubleBatch.h"

#include "EveryFloatCheck.h"

// The proof that sinDoubleBatch gives the C library's sin for every one of the 2^32 floats widened
// to double (the voices' drift and vibrato phases are floats), NaN for NaN. It takes about a
// minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=SineDoubleBatchEveryFloat
//
// The counter "vectorised" says whether this machine took the four-at-once path.

namespace
{
void BM_SineDoubleBatchEveryFloat (benchmark::State& state)
{
    constexpr int kBatch = 1023;
    double wide[kBatch], s[kBatch];
    qz::bench::checkEveryFloat (
        state, kBatch, qz::sinDoubleBatchIsVectorised() ? 1.0 : 0.0,
        [&] (const float* x, int n) {
            for (int i = 0; i < n; ++i)
                wide[i] = x[i];
            qz::sinDoubleBatch (wide, s, n);
        },
        [&] (const float*, int i) { return qz::bench::differs (s[i], std::sin (wide[i])) ? 1 : 0; });
}
} // namespace

BENCHMARK (BM_SineDoubleBatchEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
