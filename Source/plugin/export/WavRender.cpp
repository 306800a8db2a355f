#include "plugin/export/WavRender.h"

#include "plugin/export/OfflineScan.h"
#include "plugin/PluginProcessor.h"
#include "common/Clamp.h"
#include "common/HostValues.h"
#include "engine/model/Pens.h"
#include "engine/effects/OutputChain.h"
#include "engine/synth/PolySynth.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <climits>
#include <cmath>
#include <new>

namespace qz
{
namespace
{
constexpr float kAudible = 0.0001f;
constexpr float kLoopEndFadeMs = 60.0f;

double floorBpm (double bpm) noexcept { return qz::bpmAtLeast (bpm, kMinRenderBpm); }

// The parameter values the synthesizer and the effects chain play with, read once per render.
struct SoundSettings
{
    qz::SynthControls synth;
    qz::ChainControls chain;
    int penKind = 0;
};

SoundSettings readSoundSettings (const ZintarProcessor& p)
{
    SoundSettings s;
    s.synth = p.synthControls();
    // The chain floors the tempo itself; only a tempo that is not a number is replaced here.
    const double bpm = p.readout.currentBpm.load();
    s.chain = p.chainControls (std::isfinite (bpm) ? bpm : kMinRenderBpm);
    s.penKind = qz::clampi (p.windowSettings.toolset.load(), 0, 3);
    return s;
}

// A private synthesizer and effects chain that play the offline engine's events.
class OfflineVoices
{
public:
    OfflineVoices (const SoundSettings& settings, double sampleRate, int blockSize)
        : synth (std::make_unique<qz::PolySynth>()), chain (std::make_unique<qz::OutputChain>()),
          chainControls (settings.chain), decay (settings.synth.decay)
    {
        synth->prepare (sampleRate);
        synth->controls = settings.synth;
        for (int k = 1; k <= 9; ++k)
            synth->channelSound[k - 1] = qz::soundOfPen (settings.penKind, k - 1);
        chain->prepare (sampleRate, blockSize);
        chain->snapControls (chainControls);
    }

    // The events of one engine block, each at its sample, with the voices rendered in between; then
    // the effects over the whole block.
    void playBlock (const OfflineScan& scan, int eventCount, float* left, float* right, int n)
    {
        int cursor = 0;
        for (int i = 0; i < eventCount; ++i)
        {
            const qz::NoteEvent& e = scan.event (i);
            const int offset = qz::clampi (e.sampleOffset, 0, n - 1);
            if (offset > cursor)
            {
                synth->render (left + cursor, right + cursor, offset - cursor);
                cursor = offset;
            }
            apply (e);
        }
        if (cursor < n)
            synth->render (left + cursor, right + cursor, n - cursor);
        chain->process (left, right, n, chainControls);
    }

    void fadeOutAll() noexcept { synth->fadeOutAll (kLoopEndFadeMs); }
    bool anyVoiceActive() const noexcept { return synth->activeVoiceCount() > 0; }
    int32_t noteStarts() const noexcept { return starts; }

private:
    std::unique_ptr<qz::PolySynth> synth;
    std::unique_ptr<qz::OutputChain> chain;
    qz::ChainControls chainControls;
    float decay;
    int32_t starts = 0;

    // The block driver's handling of an engine event, without MIDI out.
    void apply (const qz::NoteEvent& e) noexcept
    {
        synth->play (e, decay);
        if (! e.isChannelOff() && e.isOn && (! e.isGlide() || e.sendMidiOn))
            ++starts;
    }
};

float blockPeak (const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
    return peak;
}

// Plays the loop, then lets it ring out until it has been quiet for the hold with no voice left, or
// the tail budget is spent. Returns the number of samples rendered into audio.
int renderLoopAndTail (OfflineScan& scan, OfflineVoices& voices, const WavRenderTiming& t,
                       juce::AudioBuffer<float>& audio)
{
    float* const left = audio.getWritePointer (0);
    float* const right = audio.getWritePointer (1);
    int pos = 0;
    double ppq = 0.0;
    bool released = false;
    int quiet = 0;
    while (pos < t.maxSamples)
    {
        int n = std::min (t.blockSize, t.maxSamples - pos);
        // The loop ends exactly at its end: a block reaching past it would wrap the engine to the
        // first column and start the loop's first notes again inside the tail.
        if (pos < t.loopSamples)
            n = std::min (n, t.loopSamples - pos);

        if (pos >= t.loopSamples && ! released)
        {
            voices.fadeOutAll();
            released = true;
        }

        const int events = scan.process (pos < t.loopSamples, ppq, n, t.ppqPerSample);
        voices.playBlock (scan, events, left + pos, right + pos, n);
        pos += n;
        ppq += n * t.ppqPerSample;

        if (released)
        {
            quiet = blockPeak (left + pos - n, right + pos - n, n) < kAudible ? quiet + n : 0;
            if (quiet >= t.quietHold && ! voices.anyVoiceActive())
                break;
        }
    }
    return pos;
}

juce::int64 writeWav (std::unique_ptr<juce::FileOutputStream> stream, const juce::AudioBuffer<float>& audio, int length,
                      double sampleRate)
{
    juce::FileOutputStream* const out = stream.get();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (out, sampleRate, juce::AudioChannelSet::stereo(), 24, {}, 0));
    if (writer == nullptr)
        return -1;    // the stream is still ours and closes here
    stream.release(); // the writer closes it

    // The writer clips to +-1 as it converts to 24-bit integers.
    bool ok = writer->writeFromAudioSampleBuffer (audio, 0, length);
    ok = writer->flush() && ok;
    ok = out->getStatus().wasOk() && ok;
    const juce::int64 size = out->getPosition();
    writer.reset();
    return ok ? size : -1;
}
} // namespace

double wavTailSeconds (float space, float decay, double bpm) noexcept
{
    const double spaceTerm = space > 0.001f ? space * 7.0 + 1.0 : 0.0;
    const double beatFactor = 90.0 / floorBpm (bpm);
    const double delayTerm = decay > 0.001f ? (decay * 12.0 + 4.0) * beatFactor : 0.0;
    return std::min (std::max ({ spaceTerm, delayTerm, 3.0 }) + 0.5, 30.0);
}

int wavQuietHold (double sampleRate, float decay, double bpm) noexcept
{
    int hold = (int) (sampleRate * 0.05);
    if (decay > 0.001f)
    {
        // The delay's time: a dotted eighth note, 50 ms to 2.4 s.
        const double echoSeconds = qz::clampd (60.0 / floorBpm (bpm) * 0.75, 0.05, 2.4);
        hold += (int) std::ceil (echoSeconds * sampleRate);
    }
    return hold;
}

bool wavRenderTiming (double hostSampleRate, int hostBlockSize, double bpm, double loopPpq, float space, float decay,
                      WavRenderTiming& t) noexcept
{
    const double rate = qz::saneSampleRate (hostSampleRate, kFallbackRenderRate);
    t.sampleRate = std::max (rate, 8000.0);
    t.bpm = floorBpm (bpm);
    t.loopSeconds = 60.0 / t.bpm * loopPpq;
    t.ppqPerSample = t.bpm / 60.0 / t.sampleRate;
    t.blockSize = qz::clampi (hostBlockSize <= 0 ? 256 : hostBlockSize, 16, 4096);

    const double loopSamples = std::round (t.loopSeconds * t.sampleRate);
    const double tailSamples = std::round (wavTailSeconds (space, decay, bpm) * t.sampleRate);
    // The buffer holds M + B samples, and its length is an int.
    if (loopSamples + tailSamples + 2.0 * t.blockSize > (double) INT_MAX)
        return false;
    t.loopSamples = (int) loopSamples;
    t.tailSamples = (int) tailSamples;
    t.maxSamples = t.loopSamples + t.tailSamples + t.blockSize;
    t.quietHold = wavQuietHold (t.sampleRate, decay, bpm);
    return true;
}

int wavTrimmedLength (const juce::AudioBuffer<float>& audio, int rendered, int loopSamples, double sampleRate) noexcept
{
    const float* const left = audio.getReadPointer (0);
    const float* const right = audio.getReadPointer (1);
    int end = std::min (rendered, loopSamples + 1);
    for (int i = rendered - 1; i >= loopSamples + 1; --i)
    {
        if (std::max (std::abs (left[i]), std::abs (right[i])) >= kAudible)
        {
            end = i + 1;
            break;
        }
    }
    return std::max (1, std::min (end + (int) (sampleRate * 0.01), rendered));
}

RenderResult renderWavExport (ZintarProcessor& processor, const ExportNamer& nameFor)
{
    const double hostRate = processor.getSampleRate();
    const int hostBlock = processor.getBlockSize();
    const SoundSettings sound = readSoundSettings (processor);
    const double bpm = processor.readout.currentBpm.load();

    // The decaying tail would otherwise run into denormals and slow down many times over.
    const juce::ScopedNoDenormals noDenormals;

    juce::AudioBuffer<float> audio;
    int length = 0;
    int32_t noteStarts = 0;
    WavRenderTiming t {};
    try
    {
        OfflineScan scan (processor);
        if (! wavRenderTiming (hostRate, hostBlock, bpm, scan.loopPpq(), sound.chain.space, sound.synth.decay, t))
        {
            processor.lastExport.audioSeconds = 0.0;
            return { {}, "Could not render the audio: the loop is too long at this sample rate" };
        }

        OfflineVoices voices (sound, t.sampleRate, t.blockSize);
        audio.setSize (2, t.maxSamples + t.blockSize);
        audio.clear();
        const int rendered = renderLoopAndTail (scan, voices, t, audio);
        length = wavTrimmedLength (audio, rendered, t.loopSamples, t.sampleRate);
        noteStarts = voices.noteStarts();
    }
    catch (const std::bad_alloc&)
    {
        processor.lastExport.audioSeconds = 0.0;
        return { {}, "Could not render the audio: not enough memory" };
    }

    processor.lastExport.audioSeconds =
        t.loopSeconds + std::max (0.0, (double) (length - t.loopSamples) / t.sampleRate);
    if (noteStarts == 0)
        return {};

    juce::String problem;
    const juce::File target = nameFor ? nameFor (".wav") : processor.exportFile (".wav", &problem);
    return writeExportFile (target, problem, 32768, [&] (std::unique_ptr<juce::FileOutputStream> stream) {
        return writeWav (std::move (stream), audio, length, t.sampleRate);
    });
}

} // namespace qz
