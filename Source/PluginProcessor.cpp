/*
 * Presents the instrument to the host with a single stereo output that also runs as mono. Each
 * block is rendered as silence by clearing the audio buffer and the incoming MIDI, and the editor
 * is JUCE's generic parameter editor.
 */
#include "PluginProcessor.h"

ZintarProcessor::ZintarProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

ZintarProcessor::~ZintarProcessor() = default;

void ZintarProcessor::prepareToPlay (double, int) {}

void ZintarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    midi.clear();
}

juce::AudioProcessorEditor* ZintarProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool ZintarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // With no output bus the layout maps to disabled, which matches neither accepted set, so it is
    // rejected.
    const auto out = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled()
                                                   : layouts.getChannelSet (false, 0);
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZintarProcessor();
}
