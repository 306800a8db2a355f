#include "engine/maths/PowBatch.h"

#include "engine/maths/FusedBatch.h"

#include <initializer_list>

namespace qz
{
namespace
{
void powEach (const float* x, float y, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::pow (x[i], y);
}

#if QZ_X86_SIMD
// log2 x: x = 2^k z with z near 1, c the centre of z's sixteenth of the octave, r = z / c - 1 in
// one fused step, log2 x = k + log2 c + a polynomial in r. Then 2^(y log2 x) as in expf, with
// the table of 2^(i/32) and a cubic in the remainder.
// clang-format off
alignas (32) constexpr double kLog2Table[32] = {
    // 1/c, log2 c
    0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2, 0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2,
    0x1.49539f0f010b0p+0, -0x1.7418b0a1fb77bp-2, 0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2,
    0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2, 0x1.25e227b0b8ea0p+0, -0x1.97c1d1b3b7af0p-3,
    0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3, 0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4,
    0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5, 0x1.0000000000000p+0, 0x0.0p+0,
    0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4, 0x1.ca4b31f026aa0p-1, 0x1.476a9543891bap-3,
    0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3, 0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2,
    0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2, 0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2
};
// clang-format on
constexpr double kA0 = 0x1.27616c9496e0bp-2;
constexpr double kA1 = -0x1.71969a075c67ap-2;
constexpr double kA2 = 0x1.ec70a6ca7baddp-2;
constexpr double kA3 = -0x1.7154748bef6c8p-1;
constexpr double kA4 = 0x1.71547652ab82bp+0;

constexpr double kShift = 0x1.8p+47; // rounds to whole 32nds
constexpr double kC0 = 0x1.c6af84b912394p-5;
constexpr double kC1 = 0x1.ebfce50fac4f3p-3;
constexpr double kC2 = 0x1.62e42ff0c52d6p-1;
// Top 16 bits below the sign of |y log2 x| up to here: the result is a normal float.
constexpr int64_t kHighestTop = 0x80be;

QZ_TARGET_AVX2_FMA bool powFour (const float* in, double y, float* out) noexcept
{
    const __m128i ix = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in));
    // A positive normal number: 0x00800000 <= ix < 0x7f800000 (a negative one is negative here).
    const __m128i normal = _mm_and_si128 (_mm_cmpgt_epi32 (ix, _mm_set1_epi32 (0x007fffff)),
                                          _mm_cmpgt_epi32 (_mm_set1_epi32 (0x7f800000), ix));
    if (_mm_movemask_ps (_mm_castsi128_ps (normal)) != 0xf)
        return false;

    const __m128i tmp = _mm_sub_epi32 (ix, _mm_set1_epi32 (0x3f330000));
    const __m128i i = _mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15));
    const __m128i top = _mm_and_si128 (tmp, _mm_set1_epi32 (static_cast<int> (0xff800000u)));
    const __m256d z = _mm256_cvtps_pd (_mm_castsi128_ps (_mm_sub_epi32 (ix, top)));
    const __m256d k = _mm256_cvtepi32_pd (_mm_srai_epi32 (top, 23));
    const __m128i twice = _mm_add_epi32 (i, i);
    const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    const __m256d invc = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), kLog2Table, twice, all, 8);
    const __m256d logc = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), kLog2Table + 1, twice, all, 8);

    const __m256d r = _mm256_fmadd_pd (z, invc, _mm256_set1_pd (-1.0));
    const __m256d y0 = _mm256_add_pd (k, logc);
    const __m256d p1 = _mm256_fmadd_pd (r, _mm256_set1_pd (kA0), _mm256_set1_pd (kA1));
    const __m256d p2 = _mm256_fmadd_pd (r, _mm256_set1_pd (kA2), _mm256_set1_pd (kA3));
    const __m256d r2 = _mm256_mul_pd (r, r);
    const __m256d q1 = _mm256_fmadd_pd (r, _mm256_set1_pd (kA4), y0);
    const __m256d r4 = _mm256_mul_pd (r2, r2);
    const __m256d q2 = _mm256_fmadd_pd (r2, p2, q1);
    const __m256d logx = _mm256_fmadd_pd (p1, r4, q2);
    const __m256d ylogx = _mm256_mul_pd (_mm256_set1_pd (y), logx);

    const __m256i topBits =
        _mm256_and_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (ylogx), 47), _mm256_set1_epi64x (0xffff));
    const __m256i large = _mm256_cmpgt_epi64 (topBits, _mm256_set1_epi64x (kHighestTop));
    if (! _mm256_testz_si256 (large, large))
        return false;

    const __m256d shift = _mm256_set1_pd (kShift);
    const __m256d shifted = _mm256_add_pd (ylogx, shift);
    const __m256i ki = _mm256_castpd_si256 (shifted);
    const __m256d remainder = _mm256_sub_pd (ylogx, _mm256_sub_pd (shifted, shift));
    _mm_storeu_ps (out, _mm256_cvtpd_ps (batchmaths::exp2Lanes (ki, remainder, kC0, kC1, kC2)));
    return true;
}

QZ_TARGET_AVX2_FMA void powBatchFused (const float* x, float y, float* out, int n) noexcept
{
    uint32_t iy;
    std::memcpy (&iy, &y, sizeof iy);
    int i = 0;
    if (2 * iy - 1 < 2u * 0x7f800000u - 1) // y neither zero nor infinite nor NaN
        for (; i + 4 <= n; i += 4)
            if (! powFour (x + i, static_cast<double> (y), out + i))
                powEach (x + i, y, out + i, 4);
    powEach (x + i, y, out + i, n - i);
}

// The library picks its fused version on the same processors. Inputs spread over the formula's
// whole range for a few exponents confirm that it did.
bool fusedMatchesLibrary() noexcept
{
    if (! cpuHasAvx2AndFma())
        return false;
    constexpr int kProbes = 4096;
    float x[kProbes], fused[kProbes];
    batchmaths::spreadProbes (x, kProbes, 0x00800000u, 0x7f800000u, false);
    for (const float y : { -0.3f, 0.5f, 2.2f, -1.7f })
    {
        powBatchFused (x, y, fused, kProbes);
        for (int i = 0; i < kProbes; ++i)
            if (! batchmaths::sameBits (std::pow (x[i], y), fused[i]))
                return false;
    }
    return true;
}

const batchmaths::FastPath<powEach> path { powBatchFused, fusedMatchesLibrary() };
#else
const batchmaths::FastPath<powEach> path;
#endif
} // namespace

void powBatch (const float* x, float y, float* out, int n) noexcept { path (x, y, out, n); }

bool powBatchIsVectorised() noexcept { return path.isFast(); }
} // namespace qz
