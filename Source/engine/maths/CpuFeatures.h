#pragma once

// What the processor offers beyond the x86-64 baseline, for code compiled for a wider target to
// ask before it runs. Elsewhere the answer is no, and the plain code runs.

#include "engine/maths/Platform.h"

namespace qz
{
#if QZ_X86_SIMD
inline bool cpuHasAvx2() noexcept
{
    __builtin_cpu_init(); // callers may ask during static initialisation, before the runtime does
    return __builtin_cpu_supports ("avx2");
}

// The fused multiply-adds with which the C library picks its fused versions, as well as AVX2.
inline bool cpuHasAvx2AndFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

// AVX-512's foundation and its 128- and 256-bit forms, as well as AVX2.
inline bool cpuHasAvx512() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
}
#else
inline bool cpuHasAvx2() noexcept { return false; }
inline bool cpuHasAvx512() noexcept { return false; }
inline bool cpuHasAvx2AndFma() noexcept { return false; }
#endif
} // namespace qz
