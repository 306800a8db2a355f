// Feeds arbitrary bytes to the saved-state reader of one long-lived instrument, then plays a few
// audio blocks with whatever it now holds. Besides the sanitizers' findings, it stops on a state
// that this version wrote but does not read back to exactly the same bytes.

#include "plugin/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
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

struct Rig
{
    AbortOnAssertion logger;
    juce::ScopedJuceInitialiser_GUI framework;
    ZintarProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 256 };
    juce::MidiBuffer midi;

    Rig()
    {
        juce::Logger::setCurrentLogger (&logger);
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
    }

    ~Rig() { juce::Logger::setCurrentLogger (nullptr); }

    void playBlocks()
    {
        for (int i = 0; i < 3; ++i)
        {
            midi.clear();
            if (i == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 10);
            if (i == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            processor.processBlock (buffer, midi);
        }
    }
};

Rig* instance = nullptr;

// Made on first use and torn down when libFuzzer exits, before the framework's own statics go.
Rig& rig()
{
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

void stopWithDifference (const juce::MemoryBlock& once, const juce::MemoryBlock& twice)
{
    std::fprintf (stderr, "state did not read back to itself\n--- written\n%.*s\n--- read back and written\n%.*s\n",
                  static_cast<int> (once.getSize()), static_cast<const char*> (once.getData()),
                  static_cast<int> (twice.getSize()), static_cast<const char*> (twice.getData()));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;
    auto& r = rig();
    r.processor.setStateInformation (data, static_cast<int> (size));
    r.playBlocks();

    juce::MemoryBlock once, twice;
    r.processor.getStateInformation (once);
    r.processor.setStateInformation (once.getData(), static_cast<int> (once.getSize()));
    r.processor.getStateInformation (twice);
    if (once != twice)
        stopWithDifference (once, twice);
    r.playBlocks();
    return 0;
}
