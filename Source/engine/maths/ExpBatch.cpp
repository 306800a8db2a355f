#include "engine/maths/ExpBatch.h"

#include "engine/maths/FusedBatch.h"

namespace qz
{
namespace
{
void expEach (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
}

#if QZ_X86_SIMD
// The library's expf for |x| < 88: x is taken to double, k = round(x 32 / ln 2) found by adding a
// shift constant in one fused step, r = x 32 / ln 2 - k in another; 2^(k/32) comes from a table of
// 2^(i/32) (i = k mod 32) with k / 32 added to its exponent, and 2^(r/32) from a cubic evaluated
// with fused multiply-adds. The product is rounded to float once.
constexpr double kInvLn2N = 0x1.71547652b82fep+5; // 32 / ln 2
constexpr double kShift = 0x1.8p+52;
constexpr double kC0 = 0x1.c6af84b912394p-20;
constexpr double kC1 = 0x1.ebfce50fac4f3p-13;
constexpr double kC2 = 0x1.62e42ff0c52d6p-6;
constexpr int32_t kHighestTop = 0x42a; // top 12 bits of |x| up to here: |x| < 88

QZ_TARGET_AVX2_FMA bool expFour (const float* in, float* out) noexcept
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

    _mm_storeu_ps (out, _mm256_cvtpd_ps (batchmaths::exp2Lanes (k, r, kC0, kC1, kC2)));
    return true;
}

QZ_TARGET_AVX2_FMA void expBatchFused (const float* in, float* out, int n) noexcept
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
    if (! cpuHasAvx2AndFma())
        return false;
    constexpr uint32_t kUnfusedDiffers[] = { 0x4202422fu, 0xc27c65d9u };
    constexpr int kSpread = 4096;
    constexpr int kProbes = kSpread + 2;
    float x[kProbes], fused[kProbes];
    batchmaths::spreadProbes (x, kSpread, 0, 0x42b00000u, true);
    std::memcpy (x + kSpread, kUnfusedDiffers, sizeof kUnfusedDiffers);
    expBatchFused (x, fused, kProbes);
    for (int i = 0; i < kProbes; ++i)
        if (! batchmaths::sameBits (std::exp (x[i]), fused[i]))
            return false;
    return true;
}

const batchmaths::FastPath<expEach> path { expBatchFused, fusedMatchesLibrary() };
#else
const batchmaths::FastPath<expEach> path;
#endif
} // namespace

void expBatch (const float* in, float* out, int n) noexcept { path (in, out, n); }

bool expBatchIsVectorised() noexcept { return path.isFast(); }
} // namespace qz
