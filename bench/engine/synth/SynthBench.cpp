#include "engine/synth/PolySynth.h"

#include <benchmark/benchmark.h>

#include <array>
#include <bitset>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define ZINTAR_BENCH_FTZ 1
#endif

// Cost of the synthesizer with all 48 voices sounding, reported per voice-sample. The audio
// thread flushes denormals for every block, so the benchmark does the same.

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMix = -1; // every sound in turn across the voices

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
// sound (fewer than 48 only when a sound's range is too narrow for 48 distinct pairs).
int startAllVoices (qz::PolySynth& synth, int sound)
{
    synth.hardKill();
    std::array<std::bitset<128>, 16> taken {};
    int sounding = 0;
    for (int i = 0; i < qz::PolySynth::kNumVoices; ++i)
    {
        const int s = sound == kMix ? i % qz::kNumInstruments : sound;
        const qz::Instrument& r = qz::kInstruments[s];
        const int span = r.highNote - r.lowNote + 1;
        const int channel = 1 + i % 16;
        int step = (i * 7) % span;
        for (int tries = 1; tries < span && taken[(size_t) channel - 1][(size_t) (r.lowNote + step)]; ++tries)
            step = (step + 1) % span;
        const int note = r.lowNote + step;
        sounding += taken[(size_t) channel - 1][(size_t) note] ? 0 : 1;
        taken[(size_t) channel - 1][(size_t) note] = true;
        synth.noteOn (note, channel, 100, s);
    }
    return sounding;
}

// Arguments: sound (or -1 for the mix), block size, Glide articulation (0/1).
void BM_SynthVoices (benchmark::State& state)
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
    const int sounding = startAllVoices (synth, sound);

    for (auto _ : state)
    {
        if (synth.activeVoiceCount() < sounding)
        {
            state.PauseTiming();
            startAllVoices (synth, sound);
            state.ResumeTiming();
        }
        synth.render (left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    const double voiceSamples = static_cast<double> (state.iterations()) * sounding * block;
    state.counters["per_voice_sample"] = benchmark::Counter (voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / kRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = sounding;
    state.SetLabel (sound == kMix ? "mix of all 36" : qz::kInstruments[sound].name);
}

void synthArguments (benchmark::internal::Benchmark* b)
{
    // Glass Keys (partials + FM), Soft Pad (detuned saws), Dust Piano (string + drive),
    // Wool Choir (formant + vibrato), Chip Lead (pulse, ring, PWM, drive), Vibraphone (tremolo),
    // Reed Organ (six partials + oscillator), Ukulele (string + formant).
    for (int sound : { 0, 6, 9, 15, 22, 29, 33, 35, kMix })
        for (int block : { 64, 512 })
            for (int glide : { 0, 1 })
                b->Args ({ sound, block, glide });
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
        synth.noteOn (48 + i % 24, 1 + i % 16, 100, i % qz::kNumInstruments);
        ++i;
    }
    int sounding = 0;
    for (const qz::Voice& v : synth.voices)
        sounding += v.active && ! v.isReleasing() ? 1 : 0;
    state.counters["voices"] = sounding;
}
} // namespace

BENCHMARK (BM_SynthVoices)->Apply (synthArguments)->ArgNames ({ "sound", "block", "glide" });
BENCHMARK (BM_SynthNoteOn);
