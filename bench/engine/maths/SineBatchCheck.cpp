#include "engine/maths/SineBatch.h"

#include "EveryFloatCheck.h"

// The proof that sinBatch gives the C library's sinf, and sinCosBatch its sinf and cosf, for every
// one of the 2^32 float inputs (NaN for NaN). It takes about two minutes, so it runs only when
// asked for:
//
//   engine_bench --benchmark_filter=SineBatchEveryFloat
//
// The counter "vectorised" says whether this machine took the four-at-once path.

namespace
{
void BM_SineBatchEveryFloat (benchmark::State& state)
{
    constexpr int kBatch = 1023;
    float s[kBatch], bothSin[kBatch], bothCos[kBatch];
    qz::bench::checkEveryFloat (
        state, kBatch, qz::sinBatchIsVectorised() ? 1.0 : 0.0,
        [&] (const float* x, int n) {
            qz::sinBatch (x, s, n);
            qz::sinCosBatch (x, bothSin, bothCos, n);
        },
        [&] (const float* x, int i) {
            const float sine = std::sin (x[i]);
            const float cosine = std::cos (x[i]);
            using qz::bench::differs;
            return differs (s[i], sine) || differs (bothSin[i], sine) || differs (bothCos[i], cosine) ? 1 : 0;
        });
}
} // namespace

BENCHMARK (BM_SineBatchEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
