#include "engine/synth/NoiseLanes.h"

#include "engine/maths/LaneMath.h"

#include <cstdint>

// Four voices' attack noise side by side, lane j holding voice j: the generator's 32-bit steps wrap
// the same in a vector as alone, and its top 24 bits convert to a float exactly.

namespace qz
{

#if QZ_X86_SIMD

using namespace lanemath;

QZ_TARGET_AVX2 void noiseLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept
{
    alignas (16) uint32_t state[4];
    alignas (16) float amp[4], noise[4], coef[4], decay[4], floor[4], bandOn[4], bandMix[4], bandCoef[4],
        bandDamping2[4], low[4], band[4];
    for (int j = 0; j < kNoiseLanes; ++j)
    {
        const Voice& v = *voices[j];
        state[j] = v.rng;
        amp[j] = v.clickAmp;
        noise[j] = v.clickNoise;
        coef[j] = v.clickLowpassCoef;
        decay[j] = v.clickDecay;
        floor[j] = v.noiseFloor;
        bandOn[j] = v.noiseBandMix > 0.0f ? -1.0f : 0.0f; // the sign bit picks
        bandMix[j] = v.noiseBandMix;
        bandCoef[j] = v.noiseBandCoef;
        bandDamping2[j] = 2.0f * v.noiseBandDamping;
        low[j] = v.noiseLow;
        band[j] = v.noiseBand;
    }

    __m128i rng = _mm_load_si128 (reinterpret_cast<const __m128i*> (state));
    __m128 a = _mm_load_ps (amp), n = _mm_load_ps (noise), lo = _mm_load_ps (low), bp = _mm_load_ps (band);
    const __m128 c = _mm_load_ps (coef), d = _mm_load_ps (decay), fl = _mm_load_ps (floor);
    const __m128 withBand = _mm_load_ps (bandOn), mix = _mm_load_ps (bandMix), bc = _mm_load_ps (bandCoef);
    const __m128 bd = _mm_load_ps (bandDamping2);
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), stop = _mm_set1_ps (5.0e-5f);
    const __m128i multiplier = _mm_set1_epi32 (1664525), increment = _mm_set1_epi32 (1013904223);
    __m128 running = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (int i = 0; i < len; ++i)
    {
        running = _mm_and_ps (running, _mm_cmp_ps (a, stop, _CMP_GT_OQ));
        if (_mm_movemask_ps (running) == 0)
            break;
        const __m128i next = _mm_add_epi32 (_mm_mullo_epi32 (rng, multiplier), increment);
        rng = _mm_blendv_epi8 (rng, next, _mm_castps_si128 (running));
        const __m128 r = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (next, 8)), _mm_set1_ps (1.0f / 16777216.0f));
        const __m128 n2 = _mm_add_ps (n, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, r), one), n), c));
        __m128 y = n2;
        const __m128 band2 = _mm_add_ps (bp, _mm_mul_ps (bc, _mm_sub_ps (_mm_sub_ps (y, lo), _mm_mul_ps (bd, bp))));
        const __m128 low2 = _mm_add_ps (lo, _mm_mul_ps (bc, band2));
        const __m128 shaped = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, mix), y),
                                          _mm_mul_ps (_mm_mul_ps (band2, mix), _mm_set1_ps (1.6f)));
        const __m128 banded = _mm_and_ps (withBand, running);
        bp = _mm_blendv_ps (bp, band2, banded);
        lo = _mm_blendv_ps (lo, low2, banded);
        y = _mm_blendv_ps (y, shaped, withBand);
        n = _mm_blendv_ps (n, n2, running);

        const __m128 sum = loadSums (sums, i);
        storeSums (sums, i, _mm_blendv_ps (sum, _mm_add_ps (sum, _mm_mul_ps (y, a)), running));
        a = _mm_blendv_ps (a, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (a, fl), d), fl), running);
    }

    _mm_store_si128 (reinterpret_cast<__m128i*> (state), rng);
    _mm_store_ps (amp, a);
    _mm_store_ps (noise, n);
    _mm_store_ps (low, lo);
    _mm_store_ps (band, bp);
    for (int j = 0; j < used; ++j)
    {
        Voice& v = *voices[j];
        v.rng = state[j];
        v.clickAmp = amp[j];
        v.clickNoise = noise[j];
        v.noiseLow = low[j];
        v.noiseBand = band[j];
    }
}

#else

void noiseLanes (Voice* const*, int, float* const*, int) noexcept {}

#endif

} // namespace qz
