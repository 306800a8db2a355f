#pragma once

#include "plugin/export/ExportFileWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class ZintarProcessor;

namespace qz
{
// How the WAV render times the loop and its tail, from what the host last announced, the tempo, the
// loop length and the space and delay amounts.
struct WavRenderTiming
{
    double sampleRate;   // R: the host's rate (48000 when it has none), never below 8000
    double bpm;          // T: the tempo, 20 at the least
    double loopSeconds;  // S
    int loopSamples;     // N: S x R to the nearest sample
    double ppqPerSample; // q
    int blockSize;       // B: the host's block size in 16..4096, 256 when it has none
    int tailSamples;     // the tail budget, 3.5 to 30 s
    int maxSamples;      // M: loop, tail and one block
    int quietHold;       // H: the silence that ends the render once the loop is over
};

// The tail budget in seconds: room for the reverb and for the delay's echoes, 3.5 to 30 s.
double wavTailSeconds (float space, float decay, double bpm) noexcept;

// The silence that ends the render, in samples: 50 ms, plus one echo period while the delay is on, so
// that the gap between two echoes never reads as the end of the sound.
int wavQuietHold (double sampleRate, float decay, double bpm) noexcept;

// False when the host's rate and the loop would need a buffer beyond what one render can address.
bool wavRenderTiming (double hostSampleRate, int hostBlockSize, double bpm, double loopPpq, float space, float decay,
                      WavRenderTiming& timing) noexcept;

// The length of the result: 10 ms past the last sample after the loop end (index N + 1 on) that
// reaches 0.0001 on either channel, never more than was rendered and never less than one sample.
int wavTrimmedLength (const juce::AudioBuffer<float>& audio, int rendered, int loopSamples, double sampleRate) noexcept;

// The drag-out WAV render: plays one loop of the drawing through a private index, scan engine,
// synthesizer and effects chain, lets it ring out, trims the silence and writes a 24-bit stereo WAV
// file at the host's rate, at the path the namer gives (the processor's export folder when it is
// empty). Sets the processor's lastExport.audioSeconds whatever the outcome. No file when the render starts
// no note; a file that cannot be written (or a render too long to hold) is reported in the result.
// Message thread.
RenderResult renderWavExport (ZintarProcessor& processor, const ExportNamer& nameFor = {});

} // namespace qz
