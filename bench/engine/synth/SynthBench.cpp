#include "engine/synth/PolySynth.h"

#include <benchmark/benchmark.h>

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

void startAllVoices (qz::PolySynth& synth, int sound)
{
    synth.hardKill();
    for (int i = 0; i < qz::PolySynth::kNumVoices; ++i)
    {
        const int s = sound == kMix ? i % qz::kNumInstruments : sound;
        const qz::Instrument& r = qz::kInstruments[s];
        const int span = r.highNote - r.lowNote + 1;
        const int note = r.lowNote + (i * 7) % span;
        synth.noteOn (note, 1 + i % 16, 100, s);
    }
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
    startAllVoices (synth, sound);

    for (auto _ : state)
    {
        if (synth.activeVoiceCount() < qz::PolySynth::kNumVoices)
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

    const double voiceSamples = static_cast<double> (state.iterations()) * qz::PolySynth::kNumVoices * block;
    state.counters["per_voice_sample"] = benchmark::Counter (voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share"] = benchmark::Counter (static_cast<double> (state.iterations()) * block / kRate,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// A noteOn of every sound, including the string excitation.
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
}
} // namespace

BENCHMARK (BM_SynthVoices)->Apply (synthArguments)->ArgNames ({ "sound", "block", "glide" });
BENCHMARK (BM_SynthNoteOn);
