#pragma once

// The voices' formant filter for the lane kernels, four voices side by side with the one-voice
// formant's operations in the same order.

#include "engine/maths/LaneMath.h"
#include "engine/synth/Voice.h"

#if QZ_X86_SIMD
namespace qz::lanemath
{
// The one-voice formant pair for four voices: two state-variable band-passes mixed into the dry
// signal by the voice's formant mix. Lanes whose voice has no formant keep their state and pass the
// signal through unchanged.
struct FormantLanes
{
    __m128 low1, band1, low2, band2;
    __m128 coef1, coef2, damping2, mix, on;

    // isOn (v) says whether voice v runs its formant here.
    template <typename On> QZ_TARGET_AVX2 FormantLanes (Voice* const* voices, On&& isOn) noexcept
        : low1 (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantLow1; })),
          band1 (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantBand1; })),
          low2 (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantLow2; })),
          band2 (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantBand2; })),
          coef1 (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantCoef1; })),
          coef2 (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantCoef2; })),
          damping2 (floatLanes (voices, [] (const Voice& v) noexcept { return 2.0f * v.formantDamping; })),
          mix (floatLanes (voices, [] (const Voice& v) noexcept { return v.formantMix; })),
          on (maskLanes (voices, isOn))
    {}

    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE __m128 process (__m128 x) noexcept
    {
        const __m128 nb1 =
            _mm_add_ps (band1, _mm_mul_ps (coef1, _mm_sub_ps (_mm_sub_ps (x, low1), _mm_mul_ps (damping2, band1))));
        const __m128 nl1 = _mm_add_ps (low1, _mm_mul_ps (coef1, nb1));
        const __m128 nb2 =
            _mm_add_ps (band2, _mm_mul_ps (coef2, _mm_sub_ps (_mm_sub_ps (x, low2), _mm_mul_ps (damping2, band2))));
        const __m128 nl2 = _mm_add_ps (low2, _mm_mul_ps (coef2, nb2));
        const __m128 gain1 = _mm_set1_ps (Voice::kFormantGain1), gain2 = _mm_set1_ps (Voice::kFormantGain2);
        const __m128 shaped =
            _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), mix), x),
                        _mm_mul_ps (_mm_add_ps (_mm_mul_ps (gain1, nb1), _mm_mul_ps (gain2, nb2)), mix));
        band1 = _mm_blendv_ps (band1, nb1, on);
        low1 = _mm_blendv_ps (low1, nl1, on);
        band2 = _mm_blendv_ps (band2, nb2, on);
        low2 = _mm_blendv_ps (low2, nl2, on);
        return _mm_blendv_ps (x, shaped, on);
    }

    // The state back into the first `used` voices (the lanes past them repeat voice 0's input).
    QZ_TARGET_AVX2 void store (Voice* const* voices, int used) const noexcept
    {
        alignas (16) float l1[4], b1[4], l2[4], b2[4];
        _mm_store_ps (l1, low1);
        _mm_store_ps (b1, band1);
        _mm_store_ps (l2, low2);
        _mm_store_ps (b2, band2);
        for (int j = 0; j < used; ++j)
        {
            Voice& v = *voices[j];
            v.formantLow1 = l1[j];
            v.formantBand1 = b1[j];
            v.formantLow2 = l2[j];
            v.formantBand2 = b2[j];
        }
    }
};
} // namespace qz::lanemath
#endif
