#include "engine/synth/PartialLanes.h"

#include "engine/maths/LaneMath.h"
#include "engine/maths/SineTable.h"
#include "engine/synth/Voice.h"
#include "engine/synth/VoiceSpans.h"

// Four voices' partials side by side: lane j of every vector belongs to voice j. The phases stay in
// double precision, so one 256-bit vector holds the four voices' phases and one 128-bit vector their
// float amplitudes. Every step is the IEEE operation the one-voice loop uses (multiply, add,
// truncation, conversion), rounded the same way, and nothing is fused: the bits match lane for lane.
// The functions carry their own target, so the rest of the build stays at the x86-64 baseline and
// these run only after the CPU check.

namespace qz
{

#if QZ_X86_SIMD

namespace
{
using namespace lanemath;

// Four float sums as lanes [i * 4 + j] into four voice arrays.
QZ_TARGET_AVX2 void scatterLanes (const float* interleaved, float* const* out, int len) noexcept
{
    int i = 0;
    for (; i + 4 <= len; i += 4)
    {
        __m128 r0 = _mm_loadu_ps (interleaved + 4 * i), r1 = _mm_loadu_ps (interleaved + 4 * i + 4);
        __m128 r2 = _mm_loadu_ps (interleaved + 4 * i + 8), r3 = _mm_loadu_ps (interleaved + 4 * i + 12);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
        _mm_storeu_ps (out[0] + i, r0);
        _mm_storeu_ps (out[1] + i, r1);
        _mm_storeu_ps (out[2] + i, r2);
        _mm_storeu_ps (out[3] + i, r3);
    }
    for (; i < len; ++i)
        for (int j = 0; j < kPartialLanes; ++j)
            out[j][i] = interleaved[4 * i + j];
}

constexpr int kChunk = 64; // samples per pass of the interleaved scratch

// The FM pairs of the four lanes. A lane runs while its index stays above the floor; once it has
// fallen there (or the lane has no pair) the lane's sum and state are left as they are.
struct FmLanes
{
    __m256d carrier, modulator, carrierInc, modInc;
    __m128 index, level, decay, running;
    bool any;

    QZ_TARGET_AVX2 explicit FmLanes (const PartialLane* lanes) noexcept
    {
        alignas (32) double c[4], m[4], ci[4], mi[4];
        alignas (16) float x[4], l[4], d[4];
        any = false;
        for (int j = 0; j < kPartialLanes; ++j)
        {
            const PartialLane& p = lanes[j];
            const bool on = p.fmIndex != nullptr;
            c[j] = on ? *p.fmCarrierPhase : 0.0;
            m[j] = on ? *p.fmModPhase : 0.0;
            ci[j] = p.fmCarrierInc;
            mi[j] = p.fmModInc;
            x[j] = on ? *p.fmIndex : 0.0f; // 0 is below the floor: the lane never runs
            l[j] = p.fmLevel;
            d[j] = p.fmDecay;
            any = any || on;
        }
        carrier = _mm256_load_pd (c);
        modulator = _mm256_load_pd (m);
        carrierInc = _mm256_load_pd (ci);
        modInc = _mm256_load_pd (mi);
        index = _mm_load_ps (x);
        level = _mm_load_ps (l);
        decay = _mm_load_ps (d);
        running = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    }

    // Adds n samples into the interleaved sums.
    QZ_TARGET_AVX2 void add (float* sums, int n) noexcept
    {
        const __m128 floor = _mm_set1_ps (spans::kFmFloor), depth = _mm_set1_ps (0.12f);
        for (int i = 0; i < n; ++i)
        {
            running = _mm_and_ps (running, _mm_cmp_ps (index, floor, _CMP_GT_OQ));
            if (_mm_movemask_ps (running) == 0)
            {
                any = false;
                return;
            }
            const __m256d runningD = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_castps_si128 (running)));
            const __m128 m = _mm_mul_ps (_mm_mul_ps (sineLanes (modulator), index), depth);
            const __m128 wave = sineAnyLanes (_mm256_add_pd (carrier, _mm256_cvtps_pd (m)));
            const __m128 term = _mm_mul_ps (_mm_mul_ps (wave, level), index);
            const __m128 sum = _mm_load_ps (sums + 4 * i);
            _mm_store_ps (sums + 4 * i, _mm_blendv_ps (sum, _mm_add_ps (sum, term), running));
            carrier = _mm256_blendv_pd (carrier, _mm256_add_pd (carrier, carrierInc), runningD);
            modulator = _mm256_blendv_pd (modulator, _mm256_add_pd (modulator, modInc), runningD);
            index = _mm_blendv_ps (index, _mm_mul_ps (index, decay), running);
        }
    }

    QZ_TARGET_AVX2 void store (const PartialLane* lanes) const noexcept
    {
        alignas (32) double c[4], m[4];
        alignas (16) float x[4];
        _mm256_store_pd (c, carrier);
        _mm256_store_pd (m, modulator);
        _mm_store_ps (x, index);
        for (int j = 0; j < kPartialLanes; ++j)
            if (lanes[j].fmIndex != nullptr)
            {
                *lanes[j].fmCarrierPhase = c[j];
                *lanes[j].fmModPhase = m[j];
                *lanes[j].fmIndex = x[j];
            }
    }
};

// One or two partials over n samples of the interleaved sums. Sample i's sum takes its terms in
// partial order, as the one-voice loop adds them: the first pass starts each sum at +0, later passes
// add onto what the earlier ones stored. Running the partials in passes of two keeps each pass's
// state in registers (all N partials at once do not fit), while the two partials' independent
// chains still overlap. The tone saw rides on partial 0, just after its advance and decay.
template <bool First, bool Two, bool Saw>
QZ_TARGET_AVX2 inline void partialPass (__m256d* p, const __m256d* dp, __m128* a, const __m128* s, const __m128* d,
                                        float* sums, float* saws, int n, __m128 glideMask, __m128 toneLanes) noexcept
{
    __m256d p0 = p[0], p1 = Two ? p[1] : p[0];
    const __m256d dp0 = dp[0], dp1 = Two ? dp[1] : dp[0];
    __m128 a0 = a[0], a1 = Two ? a[1] : a[0];
    const __m128 s0 = s[0], s1 = Two ? s[1] : s[0];
    const __m128 d0 = d[0], d1 = Two ? d[1] : d[0];
    const __m128 sawScale = _mm_set1_ps (0.6f);
    for (int i = 0; i < n; ++i)
    {
        __m128 sum = First ? _mm_setzero_ps() : _mm_load_ps (sums + 4 * i);
        sum = _mm_add_ps (sum, _mm_mul_ps (sineLanes (p0), a0));
        p0 = _mm256_add_pd (p0, dp0);
        a0 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (a0, s0), d0), s0);
        if (Saw)
        {
            const __m256d f = _mm256_sub_pd (p0, _mm256_round_pd (p0, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
            const __m256d wave = _mm256_sub_pd (
                _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), f), _mm256_set1_pd (1.0)), blepLanes (f, dp0));
            const __m128 level = _mm_blendv_ps (a0, _mm_max_ps (s0, a0), glideMask);
            const __m128 saw =
                _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm256_cvtpd_ps (wave), toneLanes), sawScale), level);
            _mm_store_ps (saws + 4 * i, saw);
        }
        if (Two)
        {
            sum = _mm_add_ps (sum, _mm_mul_ps (sineLanes (p1), a1));
            p1 = _mm256_add_pd (p1, dp1);
            a1 = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (a1, s1), d1), s1);
        }
        _mm_store_ps (sums + 4 * i, sum);
    }
    p[0] = p0;
    a[0] = a0;
    if (Two)
    {
        p[1] = p1;
        a[1] = a1;
    }
}

// N partials of four voices, one voice per lane: phases and steps, amplitudes and their sustain
// and decay, and whether the voice's saw keeps its sustain (Glide). A lane with fewer partials runs
// zero partials beyond its own (phase, step and amplitude 0), whose terms are exact zeros: the sum
// starts at +0 and adding a zero never changes a sum that is not -0, and a sum that starts at +0
// never becomes -0.
template <int N> struct PartialLaneState
{
    __m256d p[N], dp[N];
    __m128 a[N], s[N], d[N];
    __m128 glideMask;

    QZ_TARGET_AVX2 void load (const PartialLane* lanes) noexcept
    {
        alignas (32) double phase[N][4], inc[N][4];
        alignas (16) float amp[N][4], sus[N][4], dec[N][4];
        alignas (16) float glide[4];
        for (int j = 0; j < kPartialLanes; ++j)
        {
            const PartialLane& l = lanes[j];
            for (int k = 0; k < N; ++k)
            {
                const bool on = k < l.count;
                phase[k][j] = on ? l.phase[k] : 0.0;
                inc[k][j] = on ? l.inc[k] : 0.0;
                amp[k][j] = on ? l.amp[k] : 0.0f;
                sus[k][j] = on ? l.sustain[k] : 0.0f;
                dec[k][j] = on ? l.decay[k] : 0.0f;
            }
            glide[j] = l.glide ? -1.0f : 0.0f; // a sign-bit mask for the blend
        }
        for (int k = 0; k < N; ++k)
        {
            p[k] = _mm256_load_pd (phase[k]);
            dp[k] = _mm256_load_pd (inc[k]);
            a[k] = _mm_load_ps (amp[k]);
            s[k] = _mm_load_ps (sus[k]);
            d[k] = _mm_load_ps (dec[k]);
        }
        glideMask = _mm_load_ps (glide);
    }

    // The phases and amplitudes back into each lane's own partials.
    QZ_TARGET_AVX2 void store (const PartialLane* lanes) const noexcept
    {
        alignas (32) double phase[N][4];
        alignas (16) float amp[N][4];
        for (int k = 0; k < N; ++k)
        {
            _mm256_store_pd (phase[k], p[k]);
            _mm_store_ps (amp[k], a[k]);
        }
        for (int j = 0; j < kPartialLanes; ++j)
            for (int k = 0; k < lanes[j].count && k < N; ++k)
            {
                lanes[j].phase[k] = phase[k][j];
                lanes[j].amp[k] = amp[k][j];
            }
    }

    // n samples of all N partials into the interleaved sums (and saws): a first pass of one or two
    // partials that starts the sums, then passes of two onto them.
    template <bool Saw>
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE void run (float* sums, float* saws, int n, __m128 toneLanes) noexcept
    {
        partialPass<true, (N > 1), Saw> (p, dp, a, s, d, sums, saws, n, glideMask, toneLanes);
        for (int k = 2; k < N; k += 2)
        {
            if (k + 1 < N)
                partialPass<false, true, false> (p + k, dp + k, a + k, s + k, d + k, sums, saws, n, glideMask,
                                                 toneLanes);
            else
                partialPass<false, false, false> (p + k, dp + k, a + k, s + k, d + k, sums, saws, n, glideMask,
                                                  toneLanes);
        }
    }
};

// Four voices' sums (and saws) as lanes [i * 4 + j] into each voice's own arrays from start.
QZ_TARGET_AVX2 inline void scatterFrom (const float* interleaved, float* const* out, int start, int n) noexcept
{
    float* at[4] = { out[0] + start, out[1] + start, out[2] + start, out[3] + start };
    scatterLanes (interleaved, at, n);
}

template <int N, bool Saw> QZ_TARGET_AVX2 void partialLanesLoop (const PartialLane* lanes, int len, float tone) noexcept
{
    PartialLaneState<N> state;
    state.load (lanes);
    const __m128 toneLanes = _mm_set1_ps (tone);
    float* sumOut[4] = { lanes[0].sum, lanes[1].sum, lanes[2].sum, lanes[3].sum };
    float* sawOut[4] = { lanes[0].saw, lanes[1].saw, lanes[2].saw, lanes[3].saw };
    alignas (16) float sums[kChunk * 4];
    alignas (16) float saws[kChunk * 4];
    FmLanes fm (lanes);
    const bool withFm = fm.any;
    for (int start = 0; start < len; start += kChunk)
    {
        const int n = len - start < kChunk ? len - start : kChunk;
        state.template run<Saw> (sums, saws, n, toneLanes);
        if (fm.any)
            fm.add (sums, n);
        scatterFrom (sums, sumOut, start, n);
        if (Saw)
            scatterFrom (saws, sawOut, start, n);
    }
    if (withFm)
        fm.store (lanes);
    state.store (lanes);
}

template <int N> QZ_TARGET_AVX2 void partialLanes (const PartialLane* lanes, int len, float tone, bool withSaw) noexcept
{
    if (withSaw)
        partialLanesLoop<N, true> (lanes, len, tone);
    else
        partialLanesLoop<N, false> (lanes, len, tone);
}
} // namespace

void partialSumLanes (const PartialLane* lanes, int len, float tone, bool withSaw) noexcept
{
    int n = 0;
    for (int j = 0; j < kPartialLanes; ++j)
        n = lanes[j].count > n ? lanes[j].count : n;
    switch (n)
    {
        case 1: partialLanes<1> (lanes, len, tone, withSaw); break;
        case 2: partialLanes<2> (lanes, len, tone, withSaw); break;
        case 3: partialLanes<3> (lanes, len, tone, withSaw); break;
        case 4: partialLanes<4> (lanes, len, tone, withSaw); break;
        case 5: partialLanes<5> (lanes, len, tone, withSaw); break;
        case 6: partialLanes<6> (lanes, len, tone, withSaw); break;
        case 7: partialLanes<7> (lanes, len, tone, withSaw); break;
        default: partialLanes<8> (lanes, len, tone, withSaw); break;
    }
}

#else

void partialSumLanes (const PartialLane*, int, float, bool) noexcept {}

#endif

} // namespace qz
