#pragma once

// One long-lived instrument for the fuzz targets that drive it block by block, put back into a fresh
// state before every input (rebuilding one per input would cost far more than the input itself),
// plus the checks that every block and every input must pass. A failed check prints what it saw
// and aborts, which libFuzzer reports as a finding with the input that caused it.

#include "plugin/PluginProcessor.h"
#include "../plugin/audio/AudioBlockDriverProbe.h"
#include "../plugin/ProcessorProbe.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>

namespace fuzzrig
{
[[noreturn]] inline void fail (const char* format, ...)
{
    va_list args;
    va_start (args, format);
    std::vfprintf (stderr, format, args);
    va_end (args);
    std::fputc ('\n', stderr);
#if defined(__has_feature)
    #if __has_feature(thread_sanitizer)
    // Under the thread checks libFuzzer's crash handler can deadlock on an abort; exit instead so
    // that CI fails rather than hangs (the message above names the finding).
    std::_Exit (1);
    #endif
#endif
    std::abort();
}

// The framework only logs a failed assertion in this build; make it a finding.
struct AbortOnAssertion : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.contains ("JUCE Assertion failure"))
            std::abort();
    }
};

struct PlayHead : juce::AudioPlayHead
{
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

// What the instrument sent out as MIDI: which notes are on, per channel. A note-off or the
// channel's all-notes-off ends them.
struct MidiOutLedger
{
    std::array<std::array<bool, 128>, 16> on {};

    void note (const uint8_t* data, int size)
    {
        if (size < 3)
            return;
        const int status = data[0] & 0xf0, channel = data[0] & 0x0f, d1 = data[1] & 0x7f;
        if (status == 0x90 && data[2] > 0)
            on[(size_t) channel][(size_t) d1] = true;
        else if (status == 0x80 || status == 0x90)
            on[(size_t) channel][(size_t) d1] = false;
        else if (status == 0xb0 && (d1 == 123 || d1 == 120))
            on[(size_t) channel].fill (false);
    }

    void expectAllOff() const
    {
        for (size_t c = 0; c < on.size(); ++c)
            for (size_t n = 0; n < on[c].size(); ++n)
                if (on[c][n])
                    fail ("MIDI out left note %d on channel %d on", (int) n, (int) c + 1);
    }
};

// The keys the instrument was told are down, read from the MIDI it was given exactly as a host
// hands it over: per input channel and note.
struct KeyLedger
{
    std::array<std::array<bool, 128>, 16> down {};

    void message (const uint8_t* data, int size)
    {
        if (size < 3)
            return;
        // As the instrument reads a note number: a data byte beyond 127 counts as 127.
        const int status = data[0] & 0xf0, channel = data[0] & 0x0f, note = data[1] > 127 ? 127 : data[1];
        if (status == 0x90)
            down[(size_t) channel][(size_t) note] = data[2] > 0;
        else if (status == 0x80)
            down[(size_t) channel][(size_t) note] = false;
    }

    // Note-offs for every key still down, the ledger emptied.
    void releaseAll (juce::MidiBuffer& into, int position)
    {
        for (int c = 0; c < 16; ++c)
            for (int n = 0; n < 128; ++n)
                if (down[(size_t) c][(size_t) n])
                {
                    const uint8_t bytes[3] = { (uint8_t) (0x80 | c), (uint8_t) n, 0 };
                    into.addEvent (bytes, 3, position);
                    down[(size_t) c][(size_t) n] = false;
                }
    }
};

constexpr double kSampleRate = 48000.0;
constexpr int kPreparedBlock = 512;
constexpr int kMaxBlock = 2048; // beyond the prepared size: the driver plays it in pieces
constexpr int kEndingBlock = 64;
// The limiter's ceiling (its instant attack keeps every sample at or below it) and a rounding margin.
constexpr float kCeiling = 0.944f * 1.0001f;

struct Rig
{
    AbortOnAssertion logger;
    juce::ScopedJuceInitialiser_GUI framework;
    ZintarProcessor processor;
    PlayHead head;
    juce::AudioBuffer<float> buffer { 2, kMaxBlock };
    juce::MidiBuffer midi;
    MidiOutLedger midiOut;
    KeyLedger keys;
    bool sounded = true; // whether a voice or the effects may have put anything into the chain

    Rig()
    {
        juce::Logger::setCurrentLogger (&logger);
        processor.setPlayHead (&head);
        processor.setRateAndBufferSizeDetails (kSampleRate, kPreparedBlock);
        processor.prepareToPlay (kSampleRate, kPreparedBlock);
        midi.ensureSize (8192);
    }

    ~Rig()
    {
        processor.setPlayHead (nullptr);
        juce::Logger::setCurrentLogger (nullptr);
    }

    // Back to the state of a new instance that was prepared and has played nothing yet.
    void fresh()
    {
        auto& p = processor;
        p.resetToDefault(); // parameters, window settings, pens, held notes, the drawing
        p.document.undoStack.clear();
        p.document.redoStack.clear();
        p.document.composition.nextUid = 1;
        ZintarProcessorProbe::midiDrawFifo (p).reset();
        ZintarProcessorProbe::lastDrainTimeMs (p) = 0.0;
        ZintarProcessorProbe::idleDrawPhase (p) = 0.0f;

        // The scan engine keeps note tables and start history between blocks; start from a new one.
        ZintarProcessorProbe::engine (p).~ScanEngine();
        new (&ZintarProcessorProbe::engine (p)) qz::ScanEngine();

        // The reset above asked the next block for a hard reset: voices silent, effects cleared.
        // Clearing the effects' seconds of delay and reverb lines costs more than most inputs, so
        // after an input that never sounded (the lines still hold nothing) the voices alone go.
        if (! sounded)
        {
            ZintarProcessorProbe::hardResetRequest (p) = false;
            ZintarProcessorProbe::synth (p).hardKill();
        }
        sounded = false;
        qz::AudioBlockDriverProbe driver { ZintarProcessorProbe::driver (p) };
        driver.liveNotes().clear();
        driver.overflowReleases() = {};
        ZintarProcessorProbe::releaseRequest (p) = false;
        driver.freePpq() = 0.0;
        driver.lastPlaying() = false;
        driver.stoppedSeconds() = 0.0;
        driver.lastMidiOut() = true;
        driver.lastSound() = true;
        p.readout.playheadPhase = 0.0f;
        p.readout.transportPlaying = false;
        p.readout.currentBpm = 120.0;

        head.bpm = 120.0;
        head.ppq = 0.0;
        head.playing = true;
        midiOut = MidiOutLedger();
        keys = KeyLedger();
    }

    // Plays one block of n samples with whatever `midi` holds, checks the output and advances the
    // host's transport.
    void block (int n)
    {
        for (const auto meta : midi)
            keys.message (meta.data, meta.numBytes);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        processor.processBlock (buffer, midi);
        for (const auto meta : midi)
            midiOut.note (meta.data, meta.numBytes);
        midi.clear();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* s = buffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                if (! (std::abs (s[i]) <= kCeiling))
                    fail ("output sample %d of channel %d is %g, beyond the limiter's ceiling", i, c, (double) s[i]);
                sounded = sounded || s[i] != 0.0f;
            }
        }
        // A voice may sound into a muted output (gain or "sound" off) and still fill the lines.
        sounded = sounded || ZintarProcessorProbe::synth (processor).activeVoiceCount() > 0;
        if (head.playing)
            head.ppq += n * head.bpm / 60.0 / kSampleRate;
    }

    // All keys up, then the transport stops: nothing may go on sounding or stay on at MIDI out.
    // With nothing drawn, no voice may be held as soon as the keys are up.
    void releaseKeysAndStop (bool nothingDrawn)
    {
        keys.releaseAll (midi, 0);
        block (kEndingBlock);
        if (nothingDrawn)
            expectNoVoiceHeld ("nothing was drawn");
        head.playing = false;
        processor.setBool ("play", false);
        block (kEndingBlock);
        block (kEndingBlock);
        midiOut.expectAllOff();
        expectNoVoiceHeld ("the transport stopped");
    }

    void expectNoVoiceHeld (const char* when) const
    {
        for (int i = 0; i < qz::PolySynth::kNumVoices; ++i)
        {
            const auto& v = ZintarProcessorProbe::synth (processor).voices[i];
            if (v.active && ! v.isReleasing())
                fail ("voice %d (note %d, channel %d) still held after all keys were up and %s", i, v.note, v.channel,
                      when);
        }
    }

    void expectUniqueUids() const
    {
        std::set<uint32_t> seen;
        for (const auto& s : processor.document.composition.strokes)
            if (s.uid == 0 || ! seen.insert (s.uid).second)
                fail ("stroke uid %u is 0 or not unique", s.uid);
    }

    // A stroke is muted only while a pen whose key is down draws it.
    void expectMutedOnlyWhileAKeyDraws (bool keysChecked) const
    {
        const auto& p = processor;
        for (const auto& s : p.document.composition.strokes)
        {
            if (! s.muted)
                continue;
            bool drawn = false;
            for (const auto& pen : ZintarProcessorProbe::midiPens (p))
            {
                if (pen.strokeUid != s.uid)
                    continue;
                const bool held =
                    pen.note >= 0 && pen.note < 128
                    && ((ZintarProcessorProbe::heldNotes (p)[(size_t) (pen.note / 64)].load() >> (pen.note % 64)) & 1u)
                           != 0;
                drawn = ! keysChecked || held;
            }
            if (! drawn)
                fail ("stroke %u is muted but no held key draws it", s.uid);
        }
    }
};

// Made on first use and torn down when libFuzzer exits, before the framework's own statics go.
inline Rig& rig()
{
    static Rig* instance = nullptr;
    if (instance == nullptr)
    {
        instance = new Rig();
        std::atexit ([] {
            delete instance;
            instance = nullptr;
        });
    }
    return *instance;
}
} // namespace fuzzrig
