#include "engine/model/SoundRanges.h"
#include "engine/synth/PolySynth.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bitset>
#include <cmath>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
    #define ZINTAR_BENCH_FTZ 1
#endif

// Cost of the synthesizer with all 48 voices sounding, reported per voice-sample, for the mix of
// all sounds and for each sound alone; and, in the same run, the cost of a plain subtractive voice
// that serves as the yardstick. The audio thread flushes denormals for every block, so the
// benchmark does the same.
//
// Counters: per_voice_sample is the time per voice and sample; core_share is the time per block
// over the block's duration at 48 kHz (the share of one core the voices take).

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMix = -1; // every sound in turn across the voices
constexpr int kVoices = qz::PolySynth::kNumVoices;

struct FlushDenormals
{
#if ZINTAR_BENCH_FTZ
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
#endif
};

// Starts one voice per slot, each on its own note and channel: a second start of a sounding note on
// the same channel only fades the first one out, so it would not add a voice. Returns how many voices
// sound (fewer than 48 only when a sound's range is too narrow for 48 distinct pairs). With spread,
// 1 to 15 samples pass between two starts, as between notes of a played drawing, so the voices'
// 16-sample control steps fall on different samples.
int startAllVoices (qz::PolySynth& synth, int sound, bool spread = false)
{
    synth.hardKill();
    std::array<std::bitset<128>, 16> taken {};
    int sounding = 0;
    for (int i = 0; i < kVoices; ++i)
    {
        const int s = sound == kMix ? i % qz::kSounds : sound;
        const qz::NoteRange r = qz::kSoundRanges[s];
        const int span = r.high - r.low + 1;
        const int channel = 1 + i % 16;
        int step = (i * 7) % span;
        for (int tries = 1; tries < span && taken[(size_t) channel - 1][(size_t) (r.low + step)]; ++tries)
            step = (step + 1) % span;
        const int note = r.low + step;
        sounding += taken[(size_t) channel - 1][(size_t) note] ? 0 : 1;
        taken[(size_t) channel - 1][(size_t) note] = true;
        synth.noteOn (note, channel, 100, s);
        if (spread)
        {
            float left[16], right[16];
            synth.render (left, right, 1 + i % 15);
        }
    }
    return sounding;
}

void setCounters (benchmark::State& state, int block, int voices)
{
    const double iterations = static_cast<double> (state.iterations());
    state.counters["per_voice_sample"] =
        benchmark::Counter (iterations * voices * block, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share"] =
        benchmark::Counter (iterations * block / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = voices;
}

// Arguments: sound (or -1 for the mix), block size, Glide articulation (0/1).
void synthVoices (benchmark::State& state, bool spread)
{
    FlushDenormals ftz;
    const int sound = static_cast<int> (state.range (0));
    const int block = static_cast<int> (state.range (1));
    qz::PolySynth synth;
    synth.prepare (kRate);
    synth.controls.tone = 0.3f;
    synth.controls.decay = 0.3f;
    synth.controls.glide = state.range (2) != 0;
    std::vector<float> left (static_cast<size_t> (block)), right (static_cast<size_t> (block));
    const int sounding = startAllVoices (synth, sound, spread);

    for (auto _ : state)
    {
        if (synth.activeVoiceCount() < sounding)
        {
            state.PauseTiming();
            startAllVoices (synth, sound, spread);
            state.ResumeTiming();
        }
        synth.render (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    setCounters (state, block, sounding);
    state.SetLabel (sound == kMix ? "mix of all 36" : qz::kInstruments[sound].name);
}

void BM_SynthVoices (benchmark::State& state) { synthVoices (state, false); }

// The mix with its voices started a few samples apart, so their control steps fall apart.
void BM_SynthVoicesSpread (benchmark::State& state) { synthVoices (state, true); }

void synthArguments (benchmark::internal::Benchmark* b)
{
    for (int block : { 64, 512 })
        for (int glide : { 0, 1 })
            b->Args ({ kMix, block, glide });
    for (int sound = 0; sound < qz::kSounds; ++sound)
        for (int block : { 64, 512 })
            for (int glide : { 0, 1 })
                b->Args ({ sound, block, glide });
}

// ----------------------------------------------------------------------------------------------
// The yardstick: a plain subtractive voice of the common kind, a band-limited saw and square,
// a triangle LFO on the pitch, a resonant state-variable low-pass and two ADSR envelopes (one for
// the amplitude, one for the cutoff). The pitch and the filter's coefficients follow the LFO and
// the filter envelope every 8 samples, as such voices usually do. It only has to cost what such a
// voice costs; nothing else relies on its sound.

struct Adsr
{
    float level = 0.0f;
    float attackInc = 0.0f, decayCoef = 0.0f, sustain = 0.0f, releaseCoef = 0.0f;
    int stage = 0; // 0 attack, 1 decay/sustain, 2 release

    void set (float attackSec, float decaySec, float sustainLevel, float releaseSec)
    {
        attackInc = 1.0f / (attackSec * static_cast<float> (kRate));
        decayCoef = std::exp (-1.0f / (decaySec * static_cast<float> (kRate)));
        sustain = sustainLevel;
        releaseCoef = std::exp (-1.0f / (releaseSec * static_cast<float> (kRate)));
        level = 0.0f;
        stage = 0;
    }

    float next() noexcept
    {
        if (stage == 0)
        {
            level += attackInc;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = 1;
            }
        }
        else if (stage == 1)
            level = (level - sustain) * decayCoef + sustain;
        else
            level *= releaseCoef;
        return level;
    }
};

inline float polyBlep (float t, float dt) noexcept
{
    if (t < dt)
    {
        const float u = t / dt;
        return u + u - u * u - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float u = (t - 1.0f) / dt;
        return u * u + u + u + 1.0f;
    }
    return 0.0f;
}

struct ReferenceVoice
{
    static constexpr int kControlBlock = 8;
    float baseHz = 220.0f;
    float phaseSaw = 0.0f, phaseSquare = 0.0f, inc = 0.0f;
    float lfoPhase = 0.0f, lfoInc = 0.0f;
    float low = 0.0f, band = 0.0f;
    float g = 0.0f, k = 0.0f, a1 = 0.0f;
    Adsr amp, filter;

    void start (float hz, float offset)
    {
        baseHz = hz;
        phaseSaw = offset;
        phaseSquare = 0.5f * offset;
        lfoPhase = offset;
        lfoInc = 5.0f * kControlBlock / static_cast<float> (kRate);
        low = band = 0.0f;
        k = 1.0f / 4.0f; // resonance: Q of 4
        amp.set (0.01f, 0.3f, 0.7f, 0.4f);
        filter.set (0.02f, 0.5f, 0.3f, 0.5f);
        control();
    }

    // Pitch from the LFO, cutoff from the filter envelope, and the filter's coefficients.
    void control() noexcept
    {
        lfoPhase += lfoInc;
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;
        const float tri = lfoPhase < 0.5f ? 4.0f * lfoPhase - 1.0f : 3.0f - 4.0f * lfoPhase;
        inc = baseHz * (1.0f + 0.01f * tri) / static_cast<float> (kRate);
        const float cutoff = 200.0f + 6000.0f * filter.level;
        g = std::tan (3.14159265f * cutoff / static_cast<float> (kRate));
        a1 = 1.0f / (1.0f + g * (g + k));
    }

    void render (float* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if ((i & (kControlBlock - 1)) == 0)
                control();
            const float saw = 2.0f * phaseSaw - 1.0f - polyBlep (phaseSaw, inc);
            float q = phaseSaw < 0.5f ? 1.0f : -1.0f;
            q += polyBlep (phaseSaw, inc);
            const float shifted = phaseSaw + 0.5f >= 1.0f ? phaseSaw - 0.5f : phaseSaw + 0.5f;
            q -= polyBlep (shifted, inc);
            phaseSaw += inc;
            if (phaseSaw >= 1.0f)
                phaseSaw -= 1.0f;
            const float x = 0.5f * saw + 0.5f * q;

            // Trapezoidal state-variable filter, low-pass output.
            const float hp = (x - (k + g) * band - low) * a1;
            const float bp = g * hp + band;
            const float lp = g * bp + low;
            band = g * hp + bp;
            low = g * bp + lp;

            filter.next();
            out[i] += lp * amp.next();
        }
    }
};

void BM_ReferenceVoices (benchmark::State& state)
{
    FlushDenormals ftz;
    const int block = static_cast<int> (state.range (0));
    std::vector<ReferenceVoice> voices (kVoices);
    for (int v = 0; v < kVoices; ++v)
        voices[static_cast<size_t> (v)].start (55.0f * std::pow (2.0f, static_cast<float> (v) / 12.0f),
                                               static_cast<float> (v) / kVoices);
    std::vector<float> out (static_cast<size_t> (block));
    for (auto _ : state)
    {
        for (ReferenceVoice& v : voices)
            v.render (out.data(), block);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    setCounters (state, block, kVoices);
    state.SetLabel ("yardstick voice");
}

// A noteOn of every sound, including the string excitation. Nothing renders, so after the first 48
// starts every voice is busy: each start then also fades the voice that the same note and channel
// started 48 calls before and steals one. "voices" counts the voices that really sound at the end
// (busy and not fading out).
void BM_SynthNoteOn (benchmark::State& state)
{
    qz::PolySynth synth;
    synth.prepare (kRate);
    int i = 0;
    for (auto _ : state)
    {
        synth.noteOn (48 + i % 24, 1 + i % 16, 100, i % qz::kSounds);
        ++i;
    }
    int sounding = 0;
    for (const qz::Voice& v : synth.voices)
        sounding += v.active && ! v.isReleasing() ? 1 : 0;
    state.counters["voices"] = sounding;
}
} // namespace

BENCHMARK (BM_SynthVoices)->Apply (synthArguments)->ArgNames ({ "sound", "block", "glide" });
BENCHMARK (BM_SynthVoicesSpread)
    ->Args ({ kMix, 64, 1 })
    ->Args ({ kMix, 512, 1 })
    ->ArgNames ({ "sound", "block", "glide" });
BENCHMARK (BM_ReferenceVoices)->Arg (64)->Arg (512)->ArgNames ({ "block" });
BENCHMARK (BM_SynthNoteOn);
