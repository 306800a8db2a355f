#include "engine/effects/ExpBatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>
    #define QZ_EXP_BATCH_X86 1
#endif

namespace qz
{
namespace
{
void expEach (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
}

#if QZ_EXP_BATCH_X86
// The library's expf for |x| < 88: x is taken to double, k = round(x 32 / ln 2) found by adding a
// shift constant in one fused step, r = x 32 / ln 2 - k in another; 2^(k/32) comes from a table of
// 2^(i/32) (i = k mod 32) with k / 32 added to its exponent, and 2^(r/32) from a cubic evaluated
// with fused multiply-adds. The product is rounded to float once.
constexpr double kInvLn2N = 0x1.71547652b82fep+5; // 32 / ln 2
constexpr double kShift = 0x1.8p+52;
constexpr double kC0 = 0x1.c6af84b912394p-20;
constexpr double kC1 = 0x1.ebfce50fac4f3p-13;
constexpr double kC2 = 0x1.62e42ff0c52d6p-6;
// 2^(i/32), each less i << 47 (added back from k below).
alignas (32) constexpr uint64_t kTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540
};
constexpr int32_t kHighestTop = 0x42a; // top 12 bits of |x| up to here: |x| < 88

__attribute__ ((target ("avx2,fma"))) bool expFour (const float* in, float* out) noexcept
{
    const __m128 xf = _mm_loadu_ps (in);
    const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (xf), 20), _mm_set1_epi32 (0x7ff));
    const __m128i outside = _mm_cmpgt_epi32 (top, _mm_set1_epi32 (kHighestTop));
    if (! _mm_testz_si128 (outside, outside))
        return false;

    const __m256d x = _mm256_cvtps_pd (xf);
    const __m256d shift = _mm256_set1_pd (kShift);
    const __m256d shifted = _mm256_fmadd_pd (_mm256_set1_pd (kInvLn2N), x, shift);
    const __m256i k = _mm256_castpd_si256 (shifted);
    const __m256d kd = _mm256_sub_pd (shifted, shift);
    const __m256d r = _mm256_fmsub_pd (_mm256_set1_pd (kInvLn2N), x, kd);

    const __m256i entry = _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (kTable),
                                                  _mm256_and_si256 (k, _mm256_set1_epi64x (31)), 8);
    const __m256d scale = _mm256_castsi256_pd (_mm256_add_epi64 (entry, _mm256_slli_epi64 (k, 47)));

    const __m256d z = _mm256_fmadd_pd (r, _mm256_set1_pd (kC0), _mm256_set1_pd (kC1));
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d y = _mm256_fmadd_pd (z, r2, _mm256_fmadd_pd (r, _mm256_set1_pd (kC2), _mm256_set1_pd (1.0)));
    _mm_storeu_ps (out, _mm256_cvtpd_ps (_mm256_mul_pd (y, scale)));
    return true;
}

__attribute__ ((target ("avx2,fma"))) void expBatchFused (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (! expFour (in + i, out + i))
            expEach (in + i, out + i, 4);
    expEach (in + i, out + i, n - i);
}

// The library picks its fused version on the same processors. Inputs spread over the formula's
// whole range, and the only two on which an unfused evaluation rounds otherwise, confirm that it did.
bool fusedMatchesLibrary() noexcept
{
    __builtin_cpu_init();
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma")))
        return false;
    constexpr uint32_t kUnfusedDiffers[] = { 0x4202422fu, 0xc27c65d9u };
    constexpr int kSpread = 4096;
    constexpr int kProbes = kSpread + 2;
    float x[kProbes], fused[kProbes];
    for (int i = 0; i < kSpread; ++i)
    {
        const uint32_t bits = static_cast<uint32_t> (i) * (0x42b00000u / kSpread);
        std::memcpy (x + i, &bits, sizeof bits);
        if (i % 2 == 1)
            x[i] = -x[i];
    }
    std::memcpy (x + kSpread, kUnfusedDiffers, sizeof kUnfusedDiffers);
    expBatchFused (x, fused, kProbes);
    for (int i = 0; i < kProbes; ++i)
    {
        const float library = std::exp (x[i]);
        if (std::memcmp (&library, fused + i, sizeof library) != 0)
            return false;
    }
    return true;
}

const bool useFused = fusedMatchesLibrary();
#endif
} // namespace

void expBatch (const float* in, float* out, int n) noexcept
{
#if QZ_EXP_BATCH_X86
    if (useFused)
    {
        expBatchFused (in, out, n);
        return;
    }
#endif
    expEach (in, out, n);
}

bool expBatchIsVectorised() noexcept
{
#if QZ_EXP_BATCH_X86
    return useFused;
#else
    return false;
#endif
}
} // namespace qz
