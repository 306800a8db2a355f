#include "engine/synth/StringLanes.h"

#include "engine/synth/FormantLanes.h"

#include <cstddef>

// Four voices' plucked strings side by side, lane j holding voice j. Each lane reads and writes only
// its own loop buffer, and it reads at least four samples behind where it writes, so within one
// sample the reads and the write never meet; the samples still run in order.

namespace qz
{

bool stringFitsLanes (const Voice& v) noexcept
{
    return v.stringOn && v.stringBuffer.size() == static_cast<std::size_t> (Voice::kStringBufferSize)
           && v.stringDelay >= 0.0f && v.stringDelay <= static_cast<float> (Voice::kStringBufferSize)
           && v.stringWrite >= 0 && v.stringWrite < Voice::kStringBufferSize;
}

#if QZ_X86_SIMD

using namespace lanemath;

namespace
{
constexpr int kSize = Voice::kStringBufferSize;

// The plucked strings of four voices, one per lane: each voice's loop buffer, the read delay, the
// loop's low-pass and the peak that follows it, the write position and the settings they read.
struct StringLaneState
{
    float* buffers[kStringLanes];
    __m128 delay, damp, feedback, level, lowpass, peak;
    __m128i write;

    QZ_TARGET_AVX2 void load (Voice* const* voices) noexcept
    {
        for (int j = 0; j < kStringLanes; ++j)
            buffers[j] = voices[j]->stringBuffer.data();
        delay = floatLanes (voices, [] (const Voice& v) noexcept { return v.stringDelay; });
        damp = floatLanes (voices, [] (const Voice& v) noexcept { return v.stringDamp; });
        feedback = floatLanes (voices, [] (const Voice& v) noexcept { return v.stringFeedback; });
        level = floatLanes (voices, [] (const Voice& v) noexcept { return v.stringLevel; });
        lowpass = floatLanes (voices, [] (const Voice& v) noexcept { return v.stringLowpass; });
        peak = floatLanes (voices, [] (const Voice& v) noexcept { return v.stringPeak; });
        write = intLanes (voices, [] (const Voice& v) noexcept { return v.stringWrite; });
    }

    // The first `used` lanes back into their voices.
    QZ_TARGET_AVX2 void store (Voice* const* voices, int used) const noexcept
    {
        alignas (16) float l[4], p[4];
        alignas (16) int w[4];
        _mm_store_ps (l, lowpass);
        _mm_store_ps (p, peak);
        _mm_store_si128 (reinterpret_cast<__m128i*> (w), write);
        for (int j = 0; j < used; ++j)
        {
            Voice& v = *voices[j];
            v.stringLowpass = l[j];
            v.stringPeak = p[j];
            v.stringWrite = w[j];
        }
    }

    // The loop read `delay` samples behind the write position, between two entries.
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE __m128 read() const noexcept
    {
        const __m128i sizeI = _mm_set1_epi32 (kSize), lastI = _mm_set1_epi32 (kSize - 1), oneI = _mm_set1_epi32 (1);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
        __m128 rp = _mm_sub_ps (_mm_cvtepi32_ps (write), delay);
        rp = _mm_blendv_ps (rp, _mm_add_ps (rp, _mm_set1_ps (static_cast<float> (kSize))),
                            _mm_cmp_ps (rp, zero, _CMP_LT_OQ)); // once is enough here
        const __m128i whole = _mm_cvttps_epi32 (rp);
        const __m128i i0 = _mm_blendv_epi8 (whole, _mm_sub_epi32 (whole, sizeI), _mm_cmpgt_epi32 (whole, lastI));
        const __m128i i1 = _mm_andnot_si128 (_mm_cmpeq_epi32 (i0, lastI), _mm_add_epi32 (i0, oneI));
        // clampf (rp - whole, 0, 1): v > 0 ? (v < 1 ? v : 1) : 0
        const __m128 f = _mm_sub_ps (rp, _mm_cvtepi32_ps (whole));
        const __m128 frac = _mm_blendv_ps (zero, _mm_blendv_ps (one, f, _mm_cmp_ps (f, one, _CMP_LT_OQ)),
                                           _mm_cmp_ps (f, zero, _CMP_GT_OQ));
        alignas (16) int from0[4], from1[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (from0), i0);
        _mm_store_si128 (reinterpret_cast<__m128i*> (from1), i1);
        const __m128 b0 =
            _mm_set_ps (buffers[3][from0[3]], buffers[2][from0[2]], buffers[1][from0[1]], buffers[0][from0[0]]);
        const __m128 b1 =
            _mm_set_ps (buffers[3][from1[3]], buffers[2][from1[2]], buffers[1][from1[1]], buffers[0][from1[0]]);
        return _mm_add_ps (b0, _mm_mul_ps (_mm_sub_ps (b1, b0), frac));
    }

    // The read sample through the loop's low-pass, back into the first `used` loops with the
    // feedback; the write position moves on and the peak follows the low-pass.
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE void feed (__m128 x, int used) noexcept
    {
        const __m128i lastI = _mm_set1_epi32 (kSize - 1);
        lowpass = _mm_add_ps (lowpass, _mm_mul_ps (_mm_sub_ps (x, lowpass), damp));
        alignas (16) float fed[4];
        alignas (16) int to[4];
        _mm_store_ps (fed, _mm_mul_ps (lowpass, feedback));
        _mm_store_si128 (reinterpret_cast<__m128i*> (to), write);
        for (int j = 0; j < used; ++j)
            buffers[j][to[j]] = fed[j];
        write = _mm_andnot_si128 (_mm_cmpeq_epi32 (write, lastI), _mm_add_epi32 (write, _mm_set1_epi32 (1)));

        const __m128 decayed = _mm_mul_ps (peak, _mm_set1_ps (0.99995f));
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), lowpass);
        peak = _mm_max_ps (decayed, magnitude); // decayed > magnitude ? decayed : magnitude
    }
};
} // namespace

QZ_TARGET_AVX2 void stringLanes (Voice* const* voices, int used, float* const* sums, int len) noexcept
{
    StringLaneState s;
    s.load (voices);
    // A voice with an oscillator runs its formant there.
    FormantLanes formant (voices, [] (const Voice& v) noexcept { return v.formantMix > 0.0f && ! v.subtractiveOn; });
    for (int i = 0; i < len; ++i)
    {
        s.feed (s.read(), used);
        const __m128 y = formant.process (_mm_mul_ps (s.level, s.lowpass));
        storeSums (sums, i, _mm_add_ps (loadSums (sums, i), y));
    }
    s.store (voices, used);
    formant.store (voices, used);
}

#else

void stringLanes (Voice* const*, int, float* const*, int) noexcept {}

#endif

} // namespace qz
