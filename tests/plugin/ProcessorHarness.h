#pragma once

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <vector>

// Drives a processor like a host: a play head with a settable transport, blocks of a given size,
// MIDI in, and everything that comes out collected with absolute sample positions.
struct TestPlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
    bool hasPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

struct MidiOut
{
    int64_t sample;
    juce::MidiMessage message;
};

// The default map (key A, pentatonic minor, 3 octaves) has 16 rows: the board height of row b's centre.
inline float rowCentre (int b) { return 1.0f - ((float) b + 0.5f) / 16.0f; }

struct ProcessorHarness
{
    ZintarProcessor proc;
    TestPlayHead head;
    double sampleRate;
    int blockSize;
    int channels;
    int64_t samplesDone = 0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<MidiOut> midiOut;
    std::vector<float> left, right;
    bool keepAudio = true;

    explicit ProcessorHarness (double sr = 48000.0, int bs = 512, int numChannels = 2)
        : sampleRate (sr), blockSize (bs), channels (numChannels)
    {
        if (numChannels == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            proc.setBusesLayout (layout);
        }
        proc.setPlayHead (&head);
        proc.setRateAndBufferSizeDetails (sr, bs);
        proc.prepareToPlay (sr, bs);
        buffer.setSize (numChannels, bs);
        midi.ensureSize (4096);
    }

    ~ProcessorHarness() { proc.setPlayHead (nullptr); }

    void setParam (const char* id, float plainValue)
    {
        auto* p = proc.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    // The plain value of a choice (or other whole-numbered) parameter.
    int choice (const char* id) const { return (int) proc.parameters.getRawParameterValue (id)->load(); }

    // Runs one block of n samples (default: the block size); the transport advances with it.
    void block (int n = -1, const std::vector<std::pair<int, juce::MidiMessage>>& in = {})
    {
        if (n < 0)
            n = blockSize;
        buffer.setSize (channels, n, false, false, true);
        midi.clear();
        for (auto& [pos, m] : in)
            midi.addEvent (m, pos);
        proc.processBlock (buffer, midi);
        for (const auto meta : midi)
            midiOut.push_back ({ samplesDone + meta.samplePosition, meta.getMessage() });
        if (keepAudio)
            for (int i = 0; i < n; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (channels > 1 ? 1 : 0, i));
            }
        samplesDone += n;
        if (head.playing)
            head.ppq += n * head.bpm / 60.0 / sampleRate;
    }

    void runSeconds (double seconds)
    {
        const auto target = samplesDone + (int64_t) (seconds * sampleRate);
        while (samplesDone < target)
            block();
    }

    std::vector<MidiOut> notes (bool on) const
    {
        std::vector<MidiOut> r;
        for (auto& m : midiOut)
            if (on ? m.message.isNoteOn() : m.message.isNoteOff())
                r.push_back (m);
        return r;
    }

    // A horizontal line across x0..x1 at height y, with the given colour and pen kind.
    void drawLine (float x0, float x1, float y, int colour = 0, int penKind = 0)
    {
        qz::Stroke s;
        s.colour = colour;
        s.tool = penKind;
        s.width = 0.012f;
        for (float x = x0; x <= x1 + 1e-6f; x += 0.01f)
            s.points.push_back ({ x, y, 0.0f });
        proc.document.beginEdit();
        proc.document.composition.addStroke (s);
    }

    // Peak of both sides over samples from..to (to = 0: to the end).
    float peak (size_t from = 0, size_t to = 0) const
    {
        const size_t end = (to == 0 || to > left.size()) ? left.size() : to;
        float m = 0.0f;
        for (size_t i = from; i < end; ++i)
            m = std::max (m, std::max (std::abs (left[i]), std::abs (right[i])));
        return m;
    }
};
