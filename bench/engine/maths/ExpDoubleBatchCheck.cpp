#include "engine/maths/ExpDoubleBatch.h"

#include "EveryFloatCheck.h"

#include <random>

// The checks that expDoubleBatch gives the C library's exp, NaN for NaN. They take a minute or two,
// so they run only when asked for:
//
//   engine_bench --benchmark_filter='ExpDoubleBatch(EveryFloat|RandomDoubles)'
//
// - EveryFloat: all 2^32 floats widened to double, every exponent and special value;
// - RandomDoubles: 2^32 doubles, half with random bits over the formula's whole range (2^-54 to 512 in
//   size, either sign), half random in the log frequencies a voice asks for (0 to 10.5).
// The counter "vectorised" says whether this machine took the four-at-once path.

namespace
{
void BM_ExpDoubleBatchEveryFloat (benchmark::State& state)
{
    constexpr int kBatch = 1023;
    double wide[kBatch], e[kBatch];
    qz::bench::checkEveryFloat (
        state, kBatch, qz::expDoubleBatchIsVectorised() ? 1.0 : 0.0,
        [&] (const float* x, int n) {
            for (int i = 0; i < n; ++i)
                wide[i] = x[i];
            qz::expDoubleBatch (wide, e, n);
        },
        [&] (const float*, int i) { return qz::bench::differs (e[i], std::exp (wide[i])) ? 1 : 0; });
}

void BM_ExpDoubleBatchRandomDoubles (benchmark::State& state)
{
    constexpr int kBatch = 4096;
    constexpr uint64_t kInputs = UINT64_C (1) << 32;
    std::vector<double> x (kBatch), e (kBatch);
    for (auto _ : state)
    {
        std::mt19937_64 random (2026);
        std::uniform_real_distribution<double> pitches (0.0, 10.5);
        int64_t mismatches = 0;
        double first = 0.0;
        for (uint64_t done = 0; done < kInputs; done += kBatch)
        {
            const bool wholeRange = (done / kBatch) % 2 == 0;
            for (auto& v : x)
            {
                if (wholeRange)
                {
                    const uint64_t bits = random();
                    const uint64_t exponent = 0x3c9 + (bits >> 12) % (0x408 - 0x3c9); // 2^-54 .. 2^9
                    v = qz::bench::fromDoubleBits ((bits & UINT64_C (0x800fffffffffffff)) | exponent << 52);
                }
                else
                    v = pitches (random);
            }
            qz::expDoubleBatch (x.data(), e.data(), kBatch);
            for (int i = 0; i < kBatch; ++i)
                if (qz::bench::differs (e[static_cast<size_t> (i)], std::exp (x[static_cast<size_t> (i)])))
                {
                    if (mismatches++ == 0)
                        first = x[static_cast<size_t> (i)];
                }
        }
        state.counters["inputs"] = static_cast<double> (kInputs);
        state.counters["mismatches"] = static_cast<double> (mismatches);
        state.counters["vectorised"] = qz::expDoubleBatchIsVectorised() ? 1.0 : 0.0;
        if (mismatches != 0)
        {
            char message[96];
            std::snprintf (message, sizeof message, "%lld inputs differ, the first %a",
                           static_cast<long long> (mismatches), first);
            state.SkipWithError (message);
        }
    }
}
} // namespace

BENCHMARK (BM_ExpDoubleBatchEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_ExpDoubleBatchRandomDoubles)->Iterations (1)->Unit (benchmark::kSecond);
