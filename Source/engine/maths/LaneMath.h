#pragma once

// Vector steps shared by the lane kernels: each is the IEEE operation sequence of the one-voice
// code, four lanes at a time. Only where QZ_X86_SIMD, inside functions compiled for AVX2 (and never
// FMA) that run after the CPU check.

#include "engine/maths/Platform.h"

#if QZ_X86_SIMD
    #include "engine/maths/SineTable.h"

namespace qz::lanemath
{
// The table pair (a, b) at each lane's whole step (a whole number in [0, 2^52)), interpolated by t.
QZ_TARGET_AVX2 inline __m128 tableLanes (__m256d whole, __m128 t) noexcept
{
    // A whole number below 2^52 plus 2^52 holds itself in the low mantissa bits.
    const __m256i bits = _mm256_castpd_si256 (_mm256_add_pd (whole, _mm256_set1_pd (4503599627370496.0)));
    const __m256i index = _mm256_and_si256 (bits, _mm256_set1_epi64x (kSineTableSize - 1));
    alignas (32) long long at[4];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (at), index);
    // Each entry and its step to the next as one 8-byte load.
    const auto pair = [] (long long i) noexcept { return reinterpret_cast<const __m64*> (sineStepTable[i]); };
    const __m128 lo = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), pair (at[0])), pair (at[1]));
    const __m128 hi = _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), pair (at[2])), pair (at[3]));
    const __m128 a = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 step = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
    return _mm_add_ps (a, _mm_mul_ps (step, t));
}

// sineOfPositivePhase for four phases in [0, 2^40).
QZ_TARGET_AVX2 inline __m128 sineLanes (__m256d phase) noexcept
{
    const __m256d x = _mm256_mul_pd (phase, _mm256_set1_pd (static_cast<double> (kSineTableSize)));
    const __m256d whole = _mm256_round_pd (x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return tableLanes (whole, _mm256_cvtpd_ps (_mm256_sub_pd (x, whole)));
}

// phaseFloor for four phases inside +-2^52: a truncation, one less below a negative phase (the
// + 0.0 turns a truncated -0 into the +0 of an integer conversion).
QZ_TARGET_AVX2 inline __m256d floorLanes (__m256d phase) noexcept
{
    const __m256d whole =
        _mm256_add_pd (_mm256_round_pd (phase, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _mm256_setzero_pd());
    const __m256d below = _mm256_cmp_pd (whole, phase, _CMP_GT_OQ);
    return _mm256_blendv_pd (whole, _mm256_sub_pd (whole, _mm256_set1_pd (1.0)), below);
}

// sine() for four phases inside +-2^52: the floor as the one-voice lookup takes it, a fraction that
// rounds up to 1 read as 0, then the same interpolation.
QZ_TARGET_AVX2 inline __m128 sineAnyLanes (__m256d phase) noexcept
{
    const __m256d zero = _mm256_setzero_pd();
    __m256d f = _mm256_sub_pd (phase, floorLanes (phase));
    f = _mm256_and_pd (f, _mm256_cmp_pd (f, _mm256_set1_pd (1.0), _CMP_LT_OQ));
    const __m256d x = _mm256_mul_pd (f, _mm256_set1_pd (static_cast<double> (kSineTableSize)));
    const __m256d step = _mm256_add_pd (_mm256_round_pd (x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero);
    const __m128 t = _mm256_cvtpd_ps (_mm256_sub_pd (x, step));
    return tableLanes (step, t);
}

// blep (f, dt) for four lanes: the one-voice branch order picks between the two polynomials. Most
// samples are far from the step in every lane, and then no polynomial is computed at all.
QZ_TARGET_AVX2 inline __m256d blepLanes (__m256d f, __m256d dt) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0), two = _mm256_set1_pd (2.0);
    const __m256d before = _mm256_cmp_pd (f, dt, _CMP_LT_OQ);
    const __m256d after = _mm256_cmp_pd (f, _mm256_sub_pd (one, dt), _CMP_GT_OQ);
    if (_mm256_movemask_pd (_mm256_or_pd (before, after)) == 0)
        return _mm256_setzero_pd();
    const __m256d u1 = _mm256_div_pd (f, dt);
    const __m256d low = _mm256_sub_pd (_mm256_sub_pd (_mm256_mul_pd (two, u1), _mm256_mul_pd (u1, u1)), one);
    const __m256d u2 = _mm256_div_pd (_mm256_sub_pd (f, one), dt);
    const __m256d high = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (u2, u2), _mm256_mul_pd (two, u2)), one);
    return _mm256_blendv_pd (_mm256_and_pd (high, after), low, before);
}

// A vector from four items, lane j from items[j]: get (item) gives the lane's value, on (item)
// whether its mask lane is set (all bits, so that it picks in a blend and counts in a movemask).
template <typename Item, typename Get> QZ_TARGET_AVX2 inline __m128 floatLanes (Item* const* items, Get&& get) noexcept
{
    return _mm_set_ps (get (*items[3]), get (*items[2]), get (*items[1]), get (*items[0]));
}

template <typename Item, typename Get>
QZ_TARGET_AVX2 inline __m256d doubleLanes (Item* const* items, Get&& get) noexcept
{
    return _mm256_set_pd (get (*items[3]), get (*items[2]), get (*items[1]), get (*items[0]));
}

// Integers wrap into the lanes' 32 bits as two's complement, as GCC and Clang convert them.
template <typename Item, typename Get> QZ_TARGET_AVX2 inline __m128i intLanes (Item* const* items, Get&& get) noexcept
{
    return _mm_set_epi32 (static_cast<int> (get (*items[3])), static_cast<int> (get (*items[2])),
                          static_cast<int> (get (*items[1])), static_cast<int> (get (*items[0])));
}

template <typename Item, typename On> QZ_TARGET_AVX2 inline __m128 maskLanes (Item* const* items, On&& on) noexcept
{
    const auto bits = [] (bool set) noexcept { return set ? -1 : 0; };
    return _mm_castsi128_ps (
        _mm_set_epi32 (bits (on (*items[3])), bits (on (*items[2])), bits (on (*items[1])), bits (on (*items[0]))));
}

// The four lanes' running sums at sample i, and their write-back.
QZ_TARGET_AVX2 inline __m128 loadSums (const float* const* sums, int i) noexcept
{
    return _mm_set_ps (sums[3][i], sums[2][i], sums[1][i], sums[0][i]);
}

QZ_TARGET_AVX2 inline void storeSums (float* const* sums, int i, __m128 v) noexcept
{
    alignas (16) float out[4];
    _mm_store_ps (out, v);
    for (int j = 0; j < 4; ++j)
        sums[j][i] = out[j];
}
} // namespace qz::lanemath
#endif
