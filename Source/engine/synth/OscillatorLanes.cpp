#include "engine/synth/OscillatorLanes.h"

#include "engine/maths/Constants.h"
#include "engine/maths/LaneMath.h"
#include "engine/synth/FormantLanes.h"

#include <cmath>

// Four voices' oscillators, low-passes and formants side by side, lane j holding voice j. Every
// per-voice choice of the one-voice loop (the detuned pair, the sub, the formant, the envelope
// stage, a fixed cutoff) becomes a lane mask: both sides are computed and the mask picks the one
// that voice takes, so each lane sees exactly its own voice's operations.

namespace qz
{

namespace
{
constexpr double kPhaseLimit = 549755813888.0; // 2^39 cycles, as for the partials
constexpr double kIncLimit = 1048576.0;

bool phaseFits (double phase, double inc) noexcept
{
    return phase >= 0.0 && phase < kPhaseLimit && inc >= 0.0 && inc < kIncLimit;
}
} // namespace

bool oscillatorFitsLanes (const Voice& v) noexcept
{
    const int wave = v.instrument->wave;
    return v.subtractiveOn && wave >= kWaveSine && wave <= kWaveNarrowPulse && v.filterStage >= 0 && v.filterStage <= 2
           && phaseFits (v.oscPhaseA, v.oscIncA) && phaseFits (v.oscPhaseB, v.oscIncB)
           && phaseFits (v.subPhase, v.subInc);
}

#if QZ_X86_SIMD

namespace
{
using namespace lanemath;

// clampf (v, lo, hi): v > lo ? (v < hi ? v : hi) : lo, NaN to lo.
QZ_TARGET_AVX2 inline __m128 clampLanes (__m128 v, __m128 lo, __m128 hi) noexcept
{
    const __m128 inner = _mm_blendv_ps (hi, v, _mm_cmp_ps (v, hi, _CMP_LT_OQ));
    return _mm_blendv_ps (lo, inner, _mm_cmp_ps (v, lo, _CMP_GT_OQ));
}

// The low-pass gain for the envelope e: clampf (clampf (e * amount + cutoff + keyTrack, 60, 16000)
// / rate * 2 pi, 0, 1.1).
QZ_TARGET_AVX2 inline __m128 filterGainLanes (__m128 e, __m128 amount, __m128 cutoff, __m128 keyTrack,
                                              __m128 rate) noexcept
{
    const __m128 fc = clampLanes (_mm_add_ps (_mm_add_ps (_mm_mul_ps (e, amount), cutoff), keyTrack),
                                  _mm_set1_ps (60.0f), _mm_set1_ps (16000.0f));
    return clampLanes (_mm_mul_ps (_mm_div_ps (fc, rate), _mm_set1_ps (kTwoPiF)), _mm_setzero_ps(), _mm_set1_ps (1.1f));
}

QZ_TARGET_AVX2 inline __m256d wrapLanes (__m256d p) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    return _mm256_blendv_pd (p, _mm256_sub_pd (p, one), _mm256_cmp_pd (p, one, _CMP_GE_OQ));
}

// pulseWave (p, dt, width) for four lanes.
QZ_TARGET_AVX2 inline __m128 pulseLanes (__m256d p, __m256d dt, __m128 width) noexcept
{
    const __m128 clamped =
        _mm_blendv_ps (_mm_set1_ps (0.05f),
                       _mm_blendv_ps (_mm_set1_ps (0.95f), width, _mm_cmp_ps (width, _mm_set1_ps (0.95f), _CMP_LT_OQ)),
                       _mm_cmp_ps (width, _mm_set1_ps (0.05f), _CMP_GT_OQ));
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d w = _mm256_cvtps_pd (clamped);
    const __m256d shifted = _mm256_sub_pd (_mm256_add_pd (p, one), w);
    const __m256d q = _mm256_sub_pd (shifted, floorLanes (shifted));
    const __m256d level = _mm256_blendv_pd (_mm256_set1_pd (-1.0), one, _mm256_cmp_pd (p, w, _CMP_LT_OQ));
    return _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_add_pd (level, blepLanes (p, dt)), blepLanes (q, dt)));
}

template <int Wave> QZ_TARGET_AVX2 inline __m128 waveLanes (__m256d p, __m256d dt, __m128 mod) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    if (Wave == kWaveSine)
        return sineAnyLanes (p);
    if (Wave == kWavePulse)
        return pulseLanes (p, dt, _mm_add_ps (_mm_set1_ps (0.5f), mod));
    if (Wave == kWaveNarrowPulse)
        return _mm_mul_ps (pulseLanes (p, dt, _mm_add_ps (_mm_set1_ps (0.3f), mod)), _mm_set1_ps (0.85f));
    if (Wave == kWaveSaw)
        return _mm256_cvtpd_ps (
            _mm256_sub_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), p), one), blepLanes (p, dt)));
    const __m256d four = _mm256_mul_pd (_mm256_set1_pd (4.0), p);
    const __m256d rising = _mm256_sub_pd (four, one);
    const __m256d falling = _mm256_sub_pd (_mm256_set1_pd (3.0), four);
    return _mm256_cvtpd_ps (_mm256_blendv_pd (falling, rising, _mm256_cmp_pd (p, _mm256_set1_pd (0.5), _CMP_LT_OQ)));
}

// The oscillator state of four voices, one per lane: what the loop carries from sample to sample
// (phases, the filter envelope and its stage as two masks, the low-pass) and the settings it reads.
struct OscillatorLaneState
{
    __m256d phaseA, phaseB, subPhase, incA, incB, subInc;
    __m128 env, stage1, stage2, attackInc, decay, sustain;
    __m128 subLevel, withSub, pair, level, rate;
    __m128 amount, cutoff, keyTrack, fixed;
    __m128 lowpass1, lowpass2;

    QZ_TARGET_AVX2 void load (Voice* const* voices) noexcept
    {
        phaseA = doubleLanes (voices, [] (const Voice& v) noexcept { return v.oscPhaseA; });
        phaseB = doubleLanes (voices, [] (const Voice& v) noexcept { return v.oscPhaseB; });
        subPhase = doubleLanes (voices, [] (const Voice& v) noexcept { return v.subPhase; });
        incA = doubleLanes (voices, [] (const Voice& v) noexcept { return v.oscIncA; });
        incB = doubleLanes (voices, [] (const Voice& v) noexcept { return v.oscIncB; });
        subInc = doubleLanes (voices, [] (const Voice& v) noexcept { return v.subInc; });
        env = floatLanes (voices, [] (const Voice& v) noexcept { return v.filterEnv; });
        stage1 = maskLanes (voices, [] (const Voice& v) noexcept { return v.filterStage == 1; });
        stage2 = maskLanes (voices, [] (const Voice& v) noexcept { return v.filterStage == 2; });
        attackInc = floatLanes (voices, [] (const Voice& v) noexcept { return v.filterAttackInc; });
        decay = floatLanes (voices, [] (const Voice& v) noexcept { return v.filterDecay; });
        sustain = floatLanes (voices, [] (const Voice& v) noexcept { return v.filterSustain; });
        subLevel = floatLanes (voices, [] (const Voice& v) noexcept { return v.instrument->subLevel; });
        withSub = maskLanes (voices, [] (const Voice& v) noexcept { return v.instrument->subLevel > 0.0f; });
        pair = maskLanes (voices, [] (const Voice& v) noexcept { return v.instrument->detuneCents > 0.0f; });
        level = floatLanes (voices, [] (const Voice& v) noexcept { return v.instrument->oscLevel; });
        rate = floatLanes (voices, [] (const Voice& v) noexcept { return static_cast<float> (v.sampleRate); });
        amount = floatLanes (voices, [] (const Voice& v) noexcept { return v.envAmountHz; });
        cutoff = floatLanes (voices, [] (const Voice& v) noexcept { return v.cutoffHz; });
        keyTrack = floatLanes (voices, [] (const Voice& v) noexcept { return v.keyTrackHz; });
        fixed = maskLanes (voices, [] (const Voice& v) noexcept { return v.envAmountHz == 0.0f; });
        lowpass1 = floatLanes (voices, [] (const Voice& v) noexcept { return v.lowpass1; });
        lowpass2 = floatLanes (voices, [] (const Voice& v) noexcept { return v.lowpass2; });
    }

    // The first `used` lanes back into their voices.
    QZ_TARGET_AVX2 void store (Voice* const* voices, int used) const noexcept
    {
        alignas (32) double pa[4], pb[4], ps[4];
        alignas (16) float e[4], st1[4], st2[4], l1[4], l2[4];
        _mm256_store_pd (pa, phaseA);
        _mm256_store_pd (pb, phaseB);
        _mm256_store_pd (ps, subPhase);
        _mm_store_ps (e, env);
        _mm_store_ps (st1, stage1);
        _mm_store_ps (st2, stage2);
        _mm_store_ps (l1, lowpass1);
        _mm_store_ps (l2, lowpass2);
        for (int j = 0; j < used; ++j)
        {
            Voice& v = *voices[j];
            v.oscPhaseA = pa[j];
            v.oscPhaseB = pb[j];
            v.subPhase = ps[j];
            v.filterEnv = e[j];
            if (std::signbit (st2[j]))
                v.filterStage = 2;
            else if (std::signbit (st1[j]))
                v.filterStage = 1;
            v.lowpass1 = l1[j];
            v.lowpass2 = l2[j];
        }
    }

    // The filter envelope one sample on: the decay towards the sustain in stage 2, the attack in
    // stage 1, which moves to stage 2 once it reaches 1.
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE void stepEnvelope() noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 decayed = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (env, sustain), decay), sustain);
        __m128 attacked = _mm_add_ps (env, attackInc);
        const __m128 reached = _mm_cmp_ps (attacked, one, _CMP_GE_OQ);
        attacked = _mm_blendv_ps (attacked, one, reached);
        env = _mm_blendv_ps (_mm_blendv_ps (env, attacked, stage1), decayed, stage2);
        const __m128 promoted = _mm_and_ps (stage1, reached);
        stage2 = _mm_or_ps (stage2, promoted);
        stage1 = _mm_andnot_ps (promoted, stage1);
    }

    // The wave (and the detuned second one where the voice has the pair, the sub where it has one),
    // the phases moved on.
    template <int Wave> QZ_TARGET_AVX2 QZ_ALWAYS_INLINE __m128 waves (__m128 mod) noexcept
    {
        const __m128 pairGain = _mm_set1_ps (0.6f);
        __m128 x = waveLanes<Wave> (phaseA, incA, mod);
        const __m128 negated = _mm_xor_ps (mod, _mm_set1_ps (-0.0f));
        const __m128 paired =
            _mm_add_ps (_mm_mul_ps (pairGain, x), _mm_mul_ps (pairGain, waveLanes<Wave> (phaseB, incB, negated)));
        x = _mm_blendv_ps (x, paired, pair);
        x = _mm_blendv_ps (x, _mm_add_ps (x, _mm_mul_ps (subLevel, sineLanes (subPhase))), withSub);
        phaseA = wrapLanes (_mm256_add_pd (phaseA, incA));
        phaseB = wrapLanes (_mm256_add_pd (phaseB, incB));
        subPhase = wrapLanes (_mm256_add_pd (subPhase, subInc));
        return x;
    }

    // The two-pole low-pass with gain g.
    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE __m128 lowpass (__m128 x, __m128 g) noexcept
    {
        lowpass1 = _mm_add_ps (lowpass1, _mm_mul_ps (_mm_sub_ps (x, lowpass1), g));
        lowpass2 = _mm_add_ps (lowpass2, _mm_mul_ps (_mm_sub_ps (lowpass1, lowpass2), g));
        return lowpass2;
    }

    QZ_TARGET_AVX2 QZ_ALWAYS_INLINE __m128 filterGain() const noexcept
    {
        return filterGainLanes (env, amount, cutoff, keyTrack, rate);
    }
};

template <int Wave> QZ_TARGET_AVX2 void oscillatorLanesLoop (Voice* const* voices, int used, float* const* sums,
                                                             const float* const* mods, int len) noexcept
{
    OscillatorLaneState s;
    s.load (voices);
    FormantLanes formant (voices, [] (const Voice& v) noexcept { return v.formantMix > 0.0f; });

    // With no envelope amount the gain is the one at the span's start, as alone.
    const __m128 startGain = s.filterGain();
    const bool allFixed = _mm_movemask_ps (s.fixed) == 0xF;
    for (int i = 0; i < len; ++i)
    {
        s.stepEnvelope();
        const __m128 x = s.waves<Wave> (loadSums (mods, i));
        const __m128 g = allFixed ? startGain : _mm_blendv_ps (s.filterGain(), startGain, s.fixed);
        const __m128 y = formant.process (s.lowpass (x, g));
        storeSums (sums, i, _mm_add_ps (loadSums (sums, i), _mm_mul_ps (_mm_mul_ps (y, s.level), s.env)));
    }
    s.store (voices, used);
    formant.store (voices, used);
}
} // namespace

void oscillatorLanes (Voice* const* voices, int used, float* const* sums, const float* const* mods, int len) noexcept
{
    switch (voices[0]->instrument->wave)
    {
        case kWaveSine: oscillatorLanesLoop<kWaveSine> (voices, used, sums, mods, len); break;
        case kWaveTriangle: oscillatorLanesLoop<kWaveTriangle> (voices, used, sums, mods, len); break;
        case kWaveSaw: oscillatorLanesLoop<kWaveSaw> (voices, used, sums, mods, len); break;
        case kWavePulse: oscillatorLanesLoop<kWavePulse> (voices, used, sums, mods, len); break;
        default: oscillatorLanesLoop<kWaveNarrowPulse> (voices, used, sums, mods, len); break;
    }
}

#else

void oscillatorLanes (Voice* const*, int, float* const*, const float* const*, int) noexcept {}

#endif

} // namespace qz
