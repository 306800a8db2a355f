#include "engine/maths/DriveTanh.h"

#include "EveryFloatCheck.h"

// The proof that the drive's own tanh (driveTanhBlock, and driveTanhBlockLanes four and eight
// lanes wide where the CPU has them) gives the library-based tanh's float for every one of the
// 2^32 float inputs (NaN for NaN). It takes about a minute, so it runs only when asked for:
//
//   engine_bench --benchmark_filter=DriveTanhEveryFloat
//
// A block of an odd length checks the two-, four- and eight-lane steps and the single last ones.

namespace
{
void BM_DriveTanhEveryFloat (benchmark::State& state)
{
    constexpr int kBlock = qz::kDriveTanhBlock - 1;
    float t[kBlock], four[kBlock], eight[kBlock];
    qz::bench::checkEveryFloat (
        state, kBlock, -1.0,
        [&] (const float* x, int n) {
            qz::driveTanhBlock (x, t, n);
            qz::driveTanhBlockLanes (x, four, n, 4);
            qz::driveTanhBlockLanes (x, eight, n, 8);
        },
        [&] (const float* x, int i) {
            const float library = qz::tanhRounded (x[i]);
            return (qz::bench::differs (t[i], library) ? 1 : 0) + (qz::bench::differs (four[i], library) ? 1 : 0)
                   + (qz::bench::differs (eight[i], library) ? 1 : 0);
        });
    state.counters["lanes"] = qz::driveTanhLanesAvailable (8);
}
} // namespace

BENCHMARK (BM_DriveTanhEveryFloat)->Iterations (1)->Unit (benchmark::kSecond);
