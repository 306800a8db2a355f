#include "engine/effects/SoftClip.h"
#include "engine/synth/DriveTanh.h"

#include "../EveryFloatCheck.h"

// The proof that the drive's own tanh (driveTanhBlock, and driveTanhBlockWide the voices use, four
// lanes where the CPU has them) gives the library-based tanh's float for every one of the 2^32
// float inputs (NaN for NaN). It takes about a minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=DriveTanhEveryFloat
//
// A block of an odd length checks the two- and four-lane steps and the single last ones.

namespace
{
void BM_DriveTanhEveryFloat (benchmark::State& state)
{
    constexpr int kBlock = qz::kDriveTanhBlock - 1;
    float t[kBlock], wide[kBlock];
    qz::bench::checkEveryFloat (
        state, kBlock, -1.0,
        [&] (const float* x, int n)
        {
            qz::driveTanhBlock (x, t, n);
            qz::driveTanhBlockWide (x, wide, n);
        },
        [&] (const float* x, int i)
        {
            const float library = qz::tanhRounded (x[i]);
            return (qz::bench::differs (t[i], library) ? 1 : 0) + (qz::bench::differs (wide[i], library) ? 1 : 0);
        });
}
} // namespace

BENCHMARK (BM_DriveTanhEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
