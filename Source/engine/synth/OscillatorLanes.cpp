#include "engine/synth/OscillatorLanes.h"

#include "engine/maths/Constants.h"
#include "engine/maths/LaneMath.h"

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
    return v.subtractiveOn && wave >= kWaveSine && wave <= kWaveNarrowPulse && v.filterStage >= 0 && v.filterStage <= 2 && phaseFits (v.oscPhaseA, v.oscIncA)
           && phaseFits (v.oscPhaseB, v.oscIncB) && phaseFits (v.subPhase, v.subInc);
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
QZ_TARGET_AVX2 inline __m128 filterGainLanes (__m128 e, __m128 amount, __m128 cutoff, __m128 keyTrack, __m128 rate) noexcept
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
    const __m128 clamped = _mm_blendv_ps (_mm_set1_ps (0.05f),
                                          _mm_blendv_ps (_mm_set1_ps (0.95f), width,
                                                         _mm_cmp_ps (width, _mm_set1_ps (0.95f), _CMP_LT_OQ)),
                                          _mm_cmp_ps (width, _mm_set1_ps (0.05f), _CMP_GT_OQ));
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d w = _mm256_cvtps_pd (clamped);
    const __m256d shifted = _mm256_sub_pd (_mm256_add_pd (p, one), w);
    const __m256d q = _mm256_sub_pd (shifted, floorLanes (shifted));
    const __m256d level = _mm256_blendv_pd (_mm256_set1_pd (-1.0), one, _mm256_cmp_pd (p, w, _CMP_LT_OQ));
    return _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_add_pd (level, blepLanes (p, dt)), blepLanes (q, dt)));
}

template <int Wave>
QZ_TARGET_AVX2 inline __m128 waveLanes (__m256d p, __m256d dt, __m128 mod) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    if (Wave == kWaveSine)
        return sineAnyLanes (p);
    if (Wave == kWavePulse)
        return pulseLanes (p, dt, _mm_add_ps (_mm_set1_ps (0.5f), mod));
    if (Wave == kWaveNarrowPulse)
        return _mm_mul_ps (pulseLanes (p, dt, _mm_add_ps (_mm_set1_ps (0.3f), mod)), _mm_set1_ps (0.85f));
    if (Wave == kWaveSaw)
        return _mm256_cvtpd_ps (_mm256_sub_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), p), one),
                                               blepLanes (p, dt)));
    const __m256d four = _mm256_mul_pd (_mm256_set1_pd (4.0), p);
    const __m256d rising = _mm256_sub_pd (four, one);
    const __m256d falling = _mm256_sub_pd (_mm256_set1_pd (3.0), four);
    return _mm256_cvtpd_ps (_mm256_blendv_pd (falling, rising, _mm256_cmp_pd (p, _mm256_set1_pd (0.5), _CMP_LT_OQ)));
}

template <int Wave>
QZ_TARGET_AVX2 void oscillatorLanesLoop (Voice* const* voices, int used, float* const* sums, const float* const* mods,
                                      int len) noexcept
{
    alignas (32) double pa[4], pb[4], ps[4], ia[4], ib[4], is[4];
    alignas (16) float env[4], st1[4], st2[4], attackInc[4], decay[4], sustain[4], subLevel[4], subOn[4],
        pairOn[4], oscLevel[4], srf[4], envAmount[4], cutoff[4], keyTrack[4], fixedOn[4], lp1[4],
        lp2[4], formantOn[4], low1[4], band1[4], low2[4], band2[4], coef1[4], coef2[4], damping2[4], mix[4];
    const auto bits = [] (bool on) noexcept { return on ? -1.0f : 0.0f; }; // the sign bit picks
    for (int j = 0; j < kOscillatorLanes; ++j)
    {
        const Voice& v = *voices[j];
        const Instrument& r = *v.instrument;
        pa[j] = v.oscPhaseA;
        pb[j] = v.oscPhaseB;
        ps[j] = v.subPhase;
        ia[j] = v.oscIncA;
        ib[j] = v.oscIncB;
        is[j] = v.subInc;
        env[j] = v.filterEnv;
        st1[j] = bits (v.filterStage == 1);
        st2[j] = bits (v.filterStage == 2);
        attackInc[j] = v.filterAttackInc;
        decay[j] = v.filterDecay;
        sustain[j] = v.filterSustain;
        subLevel[j] = r.subLevel;
        subOn[j] = bits (r.subLevel > 0.0f);
        pairOn[j] = bits (r.detuneCents > 0.0f);
        oscLevel[j] = r.oscLevel;
        srf[j] = static_cast<float> (v.sampleRate);
        envAmount[j] = v.envAmountHz;
        cutoff[j] = v.cutoffHz;
        keyTrack[j] = v.keyTrackHz;
        fixedOn[j] = bits (v.envAmountHz == 0.0f);
        lp1[j] = v.lowpass1;
        lp2[j] = v.lowpass2;
        formantOn[j] = bits (v.formantMix > 0.0f);
        low1[j] = v.formantLow1;
        band1[j] = v.formantBand1;
        low2[j] = v.formantLow2;
        band2[j] = v.formantBand2;
        coef1[j] = v.formantCoef1;
        coef2[j] = v.formantCoef2;
        damping2[j] = 2.0f * v.formantDamping;
        mix[j] = v.formantMix;
    }

    __m256d phaseA = _mm256_load_pd (pa), phaseB = _mm256_load_pd (pb), subPhase = _mm256_load_pd (ps);
    const __m256d incA = _mm256_load_pd (ia), incB = _mm256_load_pd (ib), subInc = _mm256_load_pd (is);
    __m128 e = _mm_load_ps (env), stage1 = _mm_load_ps (st1), stage2 = _mm_load_ps (st2);
    const __m128 aInc = _mm_load_ps (attackInc), dec = _mm_load_ps (decay), sus = _mm_load_ps (sustain);
    const __m128 sub = _mm_load_ps (subLevel), withSub = _mm_load_ps (subOn), pair = _mm_load_ps (pairOn);
    const __m128 level = _mm_load_ps (oscLevel), rate = _mm_load_ps (srf);
    const __m128 amount = _mm_load_ps (envAmount), cut = _mm_load_ps (cutoff), track = _mm_load_ps (keyTrack);
    const __m128 fixed = _mm_load_ps (fixedOn);
    __m128 l1 = _mm_load_ps (lp1), l2 = _mm_load_ps (lp2);
    const __m128 withFormant = _mm_load_ps (formantOn);
    __m128 fl1 = _mm_load_ps (low1), fb1 = _mm_load_ps (band1), fl2 = _mm_load_ps (low2), fb2 = _mm_load_ps (band2);
    const __m128 c1 = _mm_load_ps (coef1), c2 = _mm_load_ps (coef2), d2 = _mm_load_ps (damping2);
    const __m128 fmix = _mm_load_ps (mix);

    const __m128 one = _mm_set1_ps (1.0f), pairGain = _mm_set1_ps (0.6f);
    // With no envelope amount the gain is the one at the span's start, as alone.
    const __m128 startGain = filterGainLanes (e, amount, cut, track, rate);
    const bool allFixed = _mm_movemask_ps (fixed) == 0xF;

    float* const s0 = sums[0];
    float* const s1 = sums[1];
    float* const s2 = sums[2];
    float* const s3 = sums[3];
    for (int i = 0; i < len; ++i)
    {
        const __m128 decayed = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (e, sus), dec), sus);
        __m128 attacked = _mm_add_ps (e, aInc);
        const __m128 reached = _mm_cmp_ps (attacked, one, _CMP_GE_OQ);
        attacked = _mm_blendv_ps (attacked, one, reached);
        e = _mm_blendv_ps (_mm_blendv_ps (e, attacked, stage1), decayed, stage2);
        const __m128 promoted = _mm_and_ps (stage1, reached);
        stage2 = _mm_or_ps (stage2, promoted);
        stage1 = _mm_andnot_ps (promoted, stage1);

        const __m128 mod = _mm_set_ps (mods[3][i], mods[2][i], mods[1][i], mods[0][i]);
        __m128 x = waveLanes<Wave> (phaseA, incA, mod);
        const __m128 negated = _mm_xor_ps (mod, _mm_set1_ps (-0.0f));
        const __m128 paired
            = _mm_add_ps (_mm_mul_ps (pairGain, x), _mm_mul_ps (pairGain, waveLanes<Wave> (phaseB, incB, negated)));
        x = _mm_blendv_ps (x, paired, pair);
        x = _mm_blendv_ps (x, _mm_add_ps (x, _mm_mul_ps (sub, sineLanes (subPhase))), withSub);
        phaseA = wrapLanes (_mm256_add_pd (phaseA, incA));
        phaseB = wrapLanes (_mm256_add_pd (phaseB, incB));
        subPhase = wrapLanes (_mm256_add_pd (subPhase, subInc));

        const __m128 g = allFixed ? startGain
                                  : _mm_blendv_ps (filterGainLanes (e, amount, cut, track, rate), startGain, fixed);
        l1 = _mm_add_ps (l1, _mm_mul_ps (_mm_sub_ps (x, l1), g));
        l2 = _mm_add_ps (l2, _mm_mul_ps (_mm_sub_ps (l1, l2), g));
        x = l2;

        const __m128 nb1 = _mm_add_ps (fb1, _mm_mul_ps (c1, _mm_sub_ps (_mm_sub_ps (x, fl1), _mm_mul_ps (d2, fb1))));
        const __m128 nl1 = _mm_add_ps (fl1, _mm_mul_ps (c1, nb1));
        const __m128 nb2 = _mm_add_ps (fb2, _mm_mul_ps (c2, _mm_sub_ps (_mm_sub_ps (x, fl2), _mm_mul_ps (d2, fb2))));
        const __m128 nl2 = _mm_add_ps (fl2, _mm_mul_ps (c2, nb2));
        const __m128 shaped = _mm_add_ps (
            _mm_mul_ps (_mm_sub_ps (one, fmix), x),
            _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.9f), nb1), _mm_mul_ps (_mm_set1_ps (0.6f), nb2)), fmix));
        fb1 = _mm_blendv_ps (fb1, nb1, withFormant);
        fl1 = _mm_blendv_ps (fl1, nl1, withFormant);
        fb2 = _mm_blendv_ps (fb2, nb2, withFormant);
        fl2 = _mm_blendv_ps (fl2, nl2, withFormant);
        x = _mm_blendv_ps (x, shaped, withFormant);

        const __m128 sum = _mm_set_ps (s3[i], s2[i], s1[i], s0[i]);
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_add_ps (sum, _mm_mul_ps (_mm_mul_ps (x, level), e)));
        s0[i] = out[0];
        s1[i] = out[1];
        s2[i] = out[2];
        s3[i] = out[3];
    }

    _mm256_store_pd (pa, phaseA);
    _mm256_store_pd (pb, phaseB);
    _mm256_store_pd (ps, subPhase);
    _mm_store_ps (env, e);
    _mm_store_ps (st1, stage1);
    _mm_store_ps (st2, stage2);
    _mm_store_ps (lp1, l1);
    _mm_store_ps (lp2, l2);
    _mm_store_ps (low1, fl1);
    _mm_store_ps (band1, fb1);
    _mm_store_ps (low2, fl2);
    _mm_store_ps (band2, fb2);
    for (int j = 0; j < used; ++j)
    {
        Voice& v = *voices[j];
        v.oscPhaseA = pa[j];
        v.oscPhaseB = pb[j];
        v.subPhase = ps[j];
        v.filterEnv = env[j];
        if (std::signbit (st2[j]))
            v.filterStage = 2;
        else if (std::signbit (st1[j]))
            v.filterStage = 1;
        v.lowpass1 = lp1[j];
        v.lowpass2 = lp2[j];
        v.formantLow1 = low1[j];
        v.formantBand1 = band1[j];
        v.formantLow2 = low2[j];
        v.formantBand2 = band2[j];
    }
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
