/*
 * Checks the processor's fixed identity as a host sees it: its name, a single program, a 3 s tail,
 * MIDI in and out without being a MIDI effect, no inputs with stereo out by default, and which
 * single output-bus layouts it accepts.
 */
#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"

TEST (ProcessorIdentity, NameProgramsAndTail)
{
    ZintarProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Pelivorn Zintar"));
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), juce::String ("Default"));
    // An index past the one program still yields the same name.
    EXPECT_EQ (p.getProgramName (5), juce::String ("Default"));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorIdentity, BusLayouts)
{
    ZintarProcessor p;
    using CS = juce::AudioChannelSet;
    auto layoutWith = [] (const CS& out) {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutWith (CS::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutWith (CS::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutWith (CS::create5point1())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutWith (CS::disabled())));
    // A layout with no output bus at all is rejected.
    EXPECT_FALSE (p.checkBusesLayoutSupported (juce::AudioProcessor::BusesLayout()));
}
