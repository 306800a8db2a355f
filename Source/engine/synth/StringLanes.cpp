#include "engine/synth/StringLanes.h"

#include "engine/synth/LaneMath.h"

// Four voices' plucked strings side by side, lane j holding voice j. Each lane reads and writes only
// its own loop buffer, and it reads at least four samples behind where it writes, so within one
// sample the reads and the write never meet; the samples still run in order.

namespace qz
{

bool stringFitsLanes (const Voice& v) noexcept
{
    return v.stringOn && v.stringBuffer.size() == static_cast<size_t> (Voice::kStringBufferSize)
           && v.stringDelay >= 0.0f && v.stringDelay <= static_cast<float> (Voice::kStringBufferSize)
           && v.stringWrite >= 0 && v.stringWrite < Voice::kStringBufferSize;
}

#if ZINTAR_VOICE_LANES

namespace
{
constexpr int kSize = Voice::kStringBufferSize;

} // namespace

ZINTAR_AVX2 void stringLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept
{
    float* buffers[kStringLanes];
    alignas (16) float delay[4], damp[4], feedback[4], level[4], lowpass[4], peak[4], formantOn[4];
    alignas (16) float low1[4], band1[4], low2[4], band2[4], coef1[4], coef2[4], damping2[4], mix[4];
    alignas (16) int write[4];
    for (int j = 0; j < kStringLanes; ++j)
    {
        Voice& v = *voices[j];
        buffers[j] = v.stringBuffer.data();
        delay[j] = v.stringDelay;
        damp[j] = v.stringDamp;
        feedback[j] = v.stringFeedback;
        level[j] = v.stringLevel;
        lowpass[j] = v.stringLowpass;
        peak[j] = v.stringPeak;
        write[j] = v.stringWrite;
        formantOn[j] = v.formantMix > 0.0f && ! v.subtractiveOn ? -1.0f : 0.0f; // the sign bit picks
        low1[j] = v.formantLow1;
        band1[j] = v.formantBand1;
        low2[j] = v.formantLow2;
        band2[j] = v.formantBand2;
        coef1[j] = v.formantCoef1;
        coef2[j] = v.formantCoef2;
        damping2[j] = 2.0f * v.formantDamping;
        mix[j] = v.formantMix;
    }

    const __m128 loopDelay = _mm_load_ps (delay), loopDamp = _mm_load_ps (damp), loopFeedback = _mm_load_ps (feedback);
    const __m128 loopLevel = _mm_load_ps (level);
    __m128 lp = _mm_load_ps (lowpass), held = _mm_load_ps (peak);
    __m128i at = _mm_load_si128 (reinterpret_cast<const __m128i*> (write));
    const __m128 withFormant = _mm_load_ps (formantOn);
    __m128 fl1 = _mm_load_ps (low1), fb1 = _mm_load_ps (band1), fl2 = _mm_load_ps (low2), fb2 = _mm_load_ps (band2);
    const __m128 c1 = _mm_load_ps (coef1), c2 = _mm_load_ps (coef2), d2 = _mm_load_ps (damping2);
    const __m128 fmix = _mm_load_ps (mix);

    const __m128 size = _mm_set1_ps (static_cast<float> (kSize));
    const __m128i sizeI = _mm_set1_epi32 (kSize), lastI = _mm_set1_epi32 (kSize - 1), oneI = _mm_set1_epi32 (1);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    for (int i = 0; i < len; ++i)
    {
        __m128 rp = _mm_sub_ps (_mm_cvtepi32_ps (at), loopDelay);
        rp = _mm_blendv_ps (rp, _mm_add_ps (rp, size), _mm_cmp_ps (rp, zero, _CMP_LT_OQ)); // once is enough here
        const __m128i whole = _mm_cvttps_epi32 (rp);
        const __m128i i0 = _mm_blendv_epi8 (whole, _mm_sub_epi32 (whole, sizeI), _mm_cmpgt_epi32 (whole, lastI));
        const __m128i i1 = _mm_andnot_si128 (_mm_cmpeq_epi32 (i0, lastI), _mm_add_epi32 (i0, oneI));
        // clampf (rp - whole, 0, 1): v > 0 ? (v < 1 ? v : 1) : 0
        const __m128 f = _mm_sub_ps (rp, _mm_cvtepi32_ps (whole));
        const __m128 frac = _mm_blendv_ps (zero, _mm_blendv_ps (one, f, _mm_cmp_ps (f, one, _CMP_LT_OQ)),
                                           _mm_cmp_ps (f, zero, _CMP_GT_OQ));

        alignas (16) int from0[4], from1[4], to[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (from0), i0);
        _mm_store_si128 (reinterpret_cast<__m128i*> (from1), i1);
        _mm_store_si128 (reinterpret_cast<__m128i*> (to), at);
        const __m128 b0 = _mm_set_ps (buffers[3][from0[3]], buffers[2][from0[2]], buffers[1][from0[1]], buffers[0][from0[0]]);
        const __m128 b1 = _mm_set_ps (buffers[3][from1[3]], buffers[2][from1[2]], buffers[1][from1[1]], buffers[0][from1[0]]);
        const __m128 x = _mm_add_ps (b0, _mm_mul_ps (_mm_sub_ps (b1, b0), frac));
        lp = _mm_add_ps (lp, _mm_mul_ps (_mm_sub_ps (x, lp), loopDamp));
        alignas (16) float fed[4];
        _mm_store_ps (fed, _mm_mul_ps (lp, loopFeedback));
        for (int j = 0; j < used; ++j)
            buffers[j][to[j]] = fed[j];
        at = _mm_andnot_si128 (_mm_cmpeq_epi32 (at, lastI), _mm_add_epi32 (at, oneI));

        __m128 y = _mm_mul_ps (loopLevel, lp);
        const __m128 decayed = _mm_mul_ps (held, _mm_set1_ps (0.99995f));
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), lp);
        held = _mm_max_ps (decayed, magnitude); // decayed > magnitude ? decayed : magnitude

        const __m128 nb1 = _mm_add_ps (fb1, _mm_mul_ps (c1, _mm_sub_ps (_mm_sub_ps (y, fl1), _mm_mul_ps (d2, fb1))));
        const __m128 nl1 = _mm_add_ps (fl1, _mm_mul_ps (c1, nb1));
        const __m128 nb2 = _mm_add_ps (fb2, _mm_mul_ps (c2, _mm_sub_ps (_mm_sub_ps (y, fl2), _mm_mul_ps (d2, fb2))));
        const __m128 nl2 = _mm_add_ps (fl2, _mm_mul_ps (c2, nb2));
        const __m128 shaped = _mm_add_ps (
            _mm_mul_ps (_mm_sub_ps (one, fmix), y),
            _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.9f), nb1), _mm_mul_ps (_mm_set1_ps (0.6f), nb2)), fmix));
        fb1 = _mm_blendv_ps (fb1, nb1, withFormant);
        fl1 = _mm_blendv_ps (fl1, nl1, withFormant);
        fb2 = _mm_blendv_ps (fb2, nb2, withFormant);
        fl2 = _mm_blendv_ps (fl2, nl2, withFormant);
        y = _mm_blendv_ps (y, shaped, withFormant);

        const __m128 sum = _mm_set_ps (sums[3][i], sums[2][i], sums[1][i], sums[0][i]);
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_add_ps (sum, y));
        for (int j = 0; j < kStringLanes; ++j)
            sums[j][i] = out[j];
    }

    _mm_store_ps (lowpass, lp);
    _mm_store_ps (peak, held);
    _mm_store_si128 (reinterpret_cast<__m128i*> (write), at);
    _mm_store_ps (low1, fl1);
    _mm_store_ps (band1, fb1);
    _mm_store_ps (low2, fl2);
    _mm_store_ps (band2, fb2);
    for (int j = 0; j < used; ++j)
    {
        Voice& v = *voices[j];
        v.stringLowpass = lowpass[j];
        v.stringPeak = peak[j];
        v.stringWrite = write[j];
        v.formantLow1 = low1[j];
        v.formantBand1 = band1[j];
        v.formantLow2 = low2[j];
        v.formantBand2 = band2[j];
    }
}

#else

void stringLanes (Voice* const*, int, float* const*, int) noexcept {}

#endif

} // namespace qz
