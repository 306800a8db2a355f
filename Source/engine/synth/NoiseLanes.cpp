#include "engine/synth/NoiseLanes.h"

#include "engine/maths/LaneMath.h"
#include "engine/synth/VoiceSpans.h"

#include <cstdint>

// Four voices' attack noise side by side, lane j holding voice j: the generator's 32-bit steps wrap
// the same in a vector as alone, and its top 24 bits convert to a float exactly.

namespace qz
{

#if QZ_X86_SIMD

using namespace lanemath;

namespace
{
// The attack noise of four voices, one per lane: the generator, the low-passed noise and its level,
// the breath band-pass and the settings they read.
struct NoiseLaneState
{
    __m128i rng;
    __m128 amp, noise, low, band;
    __m128 coef, decay, floor, withBand, mix, bandCoef, bandDamping2;

    QZ_TARGET_AVX2 void load (Voice* const* voices) noexcept
    {
        rng = intLanes (voices, [] (const Voice& v) noexcept { return v.rng; });
        amp = floatLanes (voices, [] (const Voice& v) noexcept { return v.clickAmp; });
        noise = floatLanes (voices, [] (const Voice& v) noexcept { return v.clickNoise; });
        low = floatLanes (voices, [] (const Voice& v) noexcept { return v.noiseLow; });
        band = floatLanes (voices, [] (const Voice& v) noexcept { return v.noiseBand; });
        coef = floatLanes (voices, [] (const Voice& v) noexcept { return v.clickLowpassCoef; });
        decay = floatLanes (voices, [] (const Voice& v) noexcept { return v.clickDecay; });
        floor = floatLanes (voices, [] (const Voice& v) noexcept { return v.noiseFloor; });
        withBand = maskLanes (voices, [] (const Voice& v) noexcept { return v.noiseBandMix > 0.0f; });
        mix = floatLanes (voices, [] (const Voice& v) noexcept { return v.noiseBandMix; });
        bandCoef = floatLanes (voices, [] (const Voice& v) noexcept { return v.noiseBandCoef; });
        bandDamping2 = floatLanes (voices, [] (const Voice& v) noexcept { return 2.0f * v.noiseBandDamping; });
    }

    // The first `used` lanes back into their voices.
    QZ_TARGET_AVX2 void store (Voice* const* voices, int used) const noexcept
    {
        alignas (16) uint32_t state[4];
        alignas (16) float a[4], n[4], l[4], b[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (state), rng);
        _mm_store_ps (a, amp);
        _mm_store_ps (n, noise);
        _mm_store_ps (l, low);
        _mm_store_ps (b, band);
        for (int j = 0; j < used; ++j)
        {
            Voice& v = *voices[j];
            v.rng = state[j];
            v.clickAmp = a[j];
            v.clickNoise = n[j];
            v.noiseLow = l[j];
            v.noiseBand = b[j];
        }
    }

    // The next sample of the running lanes (the others keep their state): the generator's step,
    // the low-passed noise and, where the voice has it, the band-pass mixed in.
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE __m128 next (__m128 running) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        const __m128i stepped =
            _mm_add_epi32 (_mm_mullo_epi32 (rng, _mm_set1_epi32 (1664525)), _mm_set1_epi32 (1013904223));
        rng = _mm_blendv_epi8 (rng, stepped, _mm_castps_si128 (running));
        const __m128 r = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (stepped, 8)), _mm_set1_ps (1.0f / 16777216.0f));
        const __m128 n2 =
            _mm_add_ps (noise, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (two, r), one), noise), coef));
        const __m128 band2 = _mm_add_ps (
            band, _mm_mul_ps (bandCoef, _mm_sub_ps (_mm_sub_ps (n2, low), _mm_mul_ps (bandDamping2, band))));
        const __m128 low2 = _mm_add_ps (low, _mm_mul_ps (bandCoef, band2));
        const __m128 shaped = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, mix), n2),
                                          _mm_mul_ps (_mm_mul_ps (band2, mix), _mm_set1_ps (1.6f)));
        const __m128 banded = _mm_and_ps (withBand, running);
        band = _mm_blendv_ps (band, band2, banded);
        low = _mm_blendv_ps (low, low2, banded);
        noise = _mm_blendv_ps (noise, n2, running);
        return _mm_blendv_ps (n2, shaped, withBand);
    }

    // The running lanes' levels one sample on, towards the floor.
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE void decayLevel (__m128 running) noexcept
    {
        amp = _mm_blendv_ps (amp, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (amp, floor), decay), floor), running);
    }
};
} // namespace

QZ_TARGET_AVX2 void noiseLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept
{
    NoiseLaneState s;
    s.load (voices);
    const __m128 stop = _mm_set1_ps (spans::kClickFloor);
    __m128 running = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (int i = 0; i < len; ++i)
    {
        running = _mm_and_ps (running, _mm_cmp_ps (s.amp, stop, _CMP_GT_OQ));
        if (_mm_movemask_ps (running) == 0)
            break;
        const __m128 y = s.next (running);
        const __m128 sum = loadSums (sums, i);
        storeSums (sums, i, _mm_blendv_ps (sum, _mm_add_ps (sum, _mm_mul_ps (y, s.amp)), running));
        s.decayLevel (running);
    }
    s.store (voices, used);
}

#else

void noiseLanes (Voice* const*, int, float* const*, int) noexcept {}

#endif

} // namespace qz
