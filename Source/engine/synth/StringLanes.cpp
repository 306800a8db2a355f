#include "engine/synth/StringLanes.h"

#include "engine/synth/FormantLanes.h"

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

#if QZ_X86_SIMD

using namespace lanemath;

namespace
{
constexpr int kSize = Voice::kStringBufferSize;

} // namespace

QZ_TARGET_AVX2 void stringLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept
{
    float* buffers[kStringLanes];
    alignas (16) float delay[4], damp[4], feedback[4], level[4], lowpass[4], peak[4];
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
    }
    // A voice with an oscillator runs its formant there.
    FormantLanes formant (voices, [] (const Voice& v) noexcept { return v.formantMix > 0.0f && ! v.subtractiveOn; });

    const __m128 loopDelay = _mm_load_ps (delay), loopDamp = _mm_load_ps (damp), loopFeedback = _mm_load_ps (feedback);
    const __m128 loopLevel = _mm_load_ps (level);
    __m128 lp = _mm_load_ps (lowpass), held = _mm_load_ps (peak);
    __m128i at = _mm_load_si128 (reinterpret_cast<const __m128i*> (write));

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

        const __m128 decayed = _mm_mul_ps (held, _mm_set1_ps (0.99995f));
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), lp);
        held = _mm_max_ps (decayed, magnitude); // decayed > magnitude ? decayed : magnitude

        const __m128 y = formant.process (_mm_mul_ps (loopLevel, lp));
        storeSums (sums, i, _mm_add_ps (loadSums (sums, i), y));
    }

    _mm_store_ps (lowpass, lp);
    _mm_store_ps (peak, held);
    _mm_store_si128 (reinterpret_cast<__m128i*> (write), at);
    for (int j = 0; j < used; ++j)
    {
        Voice& v = *voices[j];
        v.stringLowpass = lowpass[j];
        v.stringPeak = peak[j];
        v.stringWrite = write[j];
    }
    formant.store (voices, used);
}

#else

void stringLanes (Voice* const*, int, float* const*, int) noexcept {}

#endif

} // namespace qz
