#include "engine/maths/SineBatch.h"

#include "engine/maths/FusedBatch.h"

namespace qz
{
namespace
{
void sinEach (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::sin (in[i]);
}

void sinCosEach (const float* in, float* sinOut, float* cosOut, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        sinOut[i] = std::sin (in[i]);
        cosOut[i] = std::cos (in[i]);
    }
}

#if QZ_X86_SIMD
// The library's sinf for 2^-12 <= |x| < 120: x is taken to double and reduced by the nearest
// multiple n of pi/2, r = x - n pi/2 in one fused step; an odd polynomial in r (even n, its sign
// by n) or an even one (odd n, the second set of constants negated for n & 2) is evaluated with
// fused multiply-adds and rounded to float once.
constexpr double kHalfPiInverse = 0x1.45f306dc9c883p+23; // 2/pi * 2^24
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kS1 = -0x1.555545995a603p-3;
constexpr double kS2 = 0x1.1107605230bc4p-7;
constexpr double kS3 = -0x1.994eb3774cf24p-13;
constexpr double kC0 = 0x1p0;
constexpr double kC1 = -0x1.ffffffd0c621cp-2;
constexpr double kC2 = 0x1.55553e1068f19p-5;
constexpr double kC3 = -0x1.6c087e89a359dp-10;
constexpr double kC4 = 0x1.99343027bf8c3p-16;

// Top 12 bits of |x| (exponent and first mantissa bits) bound the range the formula serves.
constexpr int32_t kLowestTop = 0x397;  // above: |x| >= 2^-12
constexpr int32_t kHighestTop = 0x42e; // up to: |x| < 120

// Sines into sinOut and, unless cosOut is null, cosines into cosOut: the two polynomials of each
// lane, the odd one the sine for even n and the cosine for odd n.
QZ_TARGET_AVX2_FMA bool sinCosFour (const float* in, float* sinOut, float* cosOut) noexcept
{
    const __m128 xf = _mm_loadu_ps (in);
    const __m128i top = _mm_and_si128 (_mm_srli_epi32 (_mm_castps_si128 (xf), 20), _mm_set1_epi32 (0x7ff));
    const __m128i outside = _mm_or_si128 (_mm_cmpgt_epi32 (_mm_set1_epi32 (kLowestTop + 1), top),
                                          _mm_cmpgt_epi32 (top, _mm_set1_epi32 (kHighestTop)));
    if (! _mm_testz_si128 (outside, outside))
        return false;

    const __m256d x = _mm256_cvtps_pd (xf);
    const __m128i truncated = _mm256_cvttpd_epi32 (_mm256_mul_pd (x, _mm256_set1_pd (kHalfPiInverse)));
    const __m128i n = _mm_srai_epi32 (_mm_add_epi32 (truncated, _mm_set1_epi32 (0x800000)), 24);
    const __m256d r = _mm256_fnmadd_pd (_mm256_cvtepi32_pd (n), _mm256_set1_pd (kHalfPi), x);
    const __m256d r2 = _mm256_mul_pd (r, r);

    // Lane masks from n: odd n takes the even polynomial; n & 2 negates its constants; n & 3 of
    // 1 or 2 negates the odd one's argument.
    const __m128i one = _mm_set1_epi32 (1);
    const __m128i odd32 = _mm_cmpeq_epi32 (_mm_and_si128 (n, one), one);
    const __m128i two32 = _mm_cmpeq_epi32 (_mm_and_si128 (n, _mm_set1_epi32 (2)), _mm_set1_epi32 (2));
    const __m128i negate32 = _mm_xor_si128 (odd32, two32); // n & 3 is 1 or 2
    const __m256d odd = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (odd32));
    const __m256d two = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (two32));
    const __m256d negate = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (negate32));
    const __m256d signBit = _mm256_set1_pd (-0.0);

    // Odd polynomial: s = r' + r'^3 s1 + r'^7 (s2 + r^2 s3), with r' = r * (+-1).
    const __m256d rs = _mm256_mul_pd (r, _mm256_blendv_pd (_mm256_set1_pd (1.0), _mm256_set1_pd (-1.0), negate));
    const __m256d s1 = _mm256_fmadd_pd (r2, _mm256_set1_pd (kS3), _mm256_set1_pd (kS2));
    const __m256d r3 = _mm256_mul_pd (r2, rs);
    const __m256d r7 = _mm256_mul_pd (r2, r3);
    const __m256d s = _mm256_fmadd_pd (r3, _mm256_set1_pd (kS1), rs);
    const __m256d sine = _mm256_fmadd_pd (s1, r7, s);

    // Even polynomial, its constants negated where n & 2.
    const __m256d flip = _mm256_and_pd (two, signBit);
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d c1 =
        _mm256_fmadd_pd (r2, _mm256_xor_pd (_mm256_set1_pd (kC1), flip), _mm256_xor_pd (_mm256_set1_pd (kC0), flip));
    const __m256d c2 =
        _mm256_fmadd_pd (r2, _mm256_xor_pd (_mm256_set1_pd (kC4), flip), _mm256_xor_pd (_mm256_set1_pd (kC3), flip));
    const __m256d r6 = _mm256_mul_pd (r2, r4);
    const __m256d c = _mm256_fmadd_pd (r4, _mm256_xor_pd (_mm256_set1_pd (kC2), flip), c1);
    const __m256d cosine = _mm256_fmadd_pd (c2, r6, c);

    _mm_storeu_ps (sinOut, _mm256_cvtpd_ps (_mm256_blendv_pd (sine, cosine, odd)));
    if (cosOut != nullptr)
        _mm_storeu_ps (cosOut, _mm256_cvtpd_ps (_mm256_blendv_pd (cosine, sine, odd)));
    return true;
}

QZ_TARGET_AVX2_FMA void sinBatchFused (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (! sinCosFour (in + i, out + i, nullptr))
            sinEach (in + i, out + i, 4);
    sinEach (in + i, out + i, n - i);
}

QZ_TARGET_AVX2_FMA void sinCosBatchFused (const float* in, float* sinOut, float* cosOut, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (! sinCosFour (in + i, sinOut + i, cosOut + i))
            sinCosEach (in + i, sinOut + i, cosOut + i, 4);
    sinCosEach (in + i, sinOut + i, cosOut + i, n - i);
}

// The library picks its fused version on the same processors. Inputs spread over the formula's
// whole range, and the only six positive ones on which an unfused evaluation rounds otherwise (with
// their negatives), confirm that it did.
bool fusedMatchesLibrary() noexcept
{
    if (! cpuHasAvx2AndFma())
        return false;
    constexpr uint32_t kUnfusedDiffers[] = { 0x4255b0a9u, 0x42a35c07u, 0x42a35d44u,
                                             0x42a97360u, 0x42cf5854u, 0x42e87a55u };
    constexpr int kSpread = 4096;
    constexpr int kProbes = kSpread + 2 * 6;
    float x[kProbes], fused[kProbes];
    batchmaths::spreadProbes (x, kSpread, 0x39800000u, 0x42f00000u, true);
    for (int k = 0; k < 6; ++k)
    {
        std::memcpy (x + kSpread + 2 * k, kUnfusedDiffers + k, sizeof (float));
        x[kSpread + 2 * k + 1] = -x[kSpread + 2 * k];
    }
    float fusedSin[kProbes], fusedCos[kProbes];
    sinBatchFused (x, fused, kProbes);
    sinCosBatchFused (x, fusedSin, fusedCos, kProbes);
    for (int i = 0; i < kProbes; ++i)
    {
        const float sine = std::sin (x[i]);
        const float cosine = std::cos (x[i]);
        using batchmaths::sameBits;
        if (! sameBits (sine, fused[i]) || ! sameBits (sine, fusedSin[i]) || ! sameBits (cosine, fusedCos[i]))
            return false;
    }
    return true;
}

// One check serves both: they share the four-lane formula.
const bool fusedMatches = fusedMatchesLibrary();
const batchmaths::FastPath<sinEach> sinPath { sinBatchFused, fusedMatches };
const batchmaths::FastPath<sinCosEach> sinCosPath { sinCosBatchFused, fusedMatches };
#else
const batchmaths::FastPath<sinEach> sinPath;
const batchmaths::FastPath<sinCosEach> sinCosPath;
#endif
} // namespace

void sinBatch (const float* in, float* out, int n) noexcept { sinPath (in, out, n); }

void sinCosBatch (const float* in, float* sinOut, float* cosOut, int n) noexcept { sinCosPath (in, sinOut, cosOut, n); }

bool sinBatchIsVectorised() noexcept { return sinPath.isFast(); }
} // namespace qz
