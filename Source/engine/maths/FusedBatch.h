#pragma once

// What the batch maths functions (expBatch, powBatch, sinBatch) share: on an x86-64 processor with
// AVX2 and FMA the C library computes these functions with fused multiply-adds, and the batches
// evaluate the library's own formulas four inputs at once; a check at start-up confirms, on inputs
// spread over each formula's range, that they give the library's floats before they are used.

#include "engine/maths/CpuFeatures.h"
#include "engine/maths/FastPath.h"
#include "engine/maths/Platform.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qz::batchmaths
{
// The same float to the bit.
inline bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof a) == 0; }

#if QZ_X86_SIMD
// count inputs with bit patterns evenly spaced from `from` up towards `to`, every other one
// negated where `alternateSigns`: the probes of a start-up check.
inline void spreadProbes (float* x, int count, uint32_t from, uint32_t to, bool alternateSigns) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const uint32_t bits = from + static_cast<uint32_t> (i) * ((to - from) / static_cast<uint32_t> (count));
        std::memcpy (x + i, &bits, sizeof bits);
        if (alternateSigns && i % 2 == 1)
            x[i] = -x[i];
    }
}

// 2^(i/32) for i = 0 .. 31, each less i << 47 (added back from k in exp2Lanes).
// clang-format off
alignas (32) inline constexpr uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540
};
// clang-format on

// 2^(k/32 + r) as the library's expf and powf finish: the table entry for k mod 32 with k / 32
// added to its exponent (k in the low bits of each lane), times a cubic in r evaluated with fused
// multiply-adds, (c0 r + c1) r^2 + (c2 r + 1). The caller's units of r set the constants.
QZ_TARGET_AVX2_FMA inline __m256d exp2Lanes (__m256i k, __m256d r, double c0, double c1, double c2) noexcept
{
    const __m256i entry = _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (kExp2Table),
                                                  _mm256_and_si256 (k, _mm256_set1_epi64x (31)), 8);
    const __m256d scale = _mm256_castsi256_pd (_mm256_add_epi64 (entry, _mm256_slli_epi64 (k, 47)));
    const __m256d z = _mm256_fmadd_pd (r, _mm256_set1_pd (c0), _mm256_set1_pd (c1));
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d y = _mm256_fmadd_pd (z, r2, _mm256_fmadd_pd (r, _mm256_set1_pd (c2), _mm256_set1_pd (1.0)));
    return _mm256_mul_pd (y, scale);
}
#endif
} // namespace qz::batchmaths
