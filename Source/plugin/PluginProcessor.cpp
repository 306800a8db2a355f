#include "PluginProcessor.h"

#include "common/HostValues.h"

namespace
{
constexpr const char* kRawParamIds[ZintarProcessor::kNumRawParams] = {
    "key",  "scale", "octaves", "loop",   "quant",  "sync",   "midiOut", "sound",     "mode",    "play",
    "tone", "decay", "space",   "output", "chorus", "canvas", "artic",   "penVolume", "midiDraw"
};
}

ZintarProcessor::ZintarProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "STATE", createLayout())
{
    for (int i = 0; i < kNumRawParams; ++i)
        rawParams[(size_t) i] = parameters.getRawParameterValue (kRawParamIds[i]);

    document.onChange = [this] {
        unmuteStrokesNoKeyDraws();
        rebuildIndex();
    };
    rebuildIndex();
    startTimer (16);
}

ZintarProcessor::~ZintarProcessor()
{
    // The plug-in wrappers on Linux may destroy us off the message thread: stop the timer under the
    // message-manager lock there, so a running tick finishes before members go.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        const juce::MessageManagerLock lock;
        stopTimer();
    }
    else
    {
        stopTimer();
    }
    masterReference.clear();
}

void ZintarProcessor::rebuildIndex()
{
    // While a restored state waits to become the document, its index is what plays.
    const juce::ScopedLock sl (pendingLock);
    if (adoptingRestore || pendingState.isValid())
        return;
    publisher.rebuild (document);
}

void ZintarProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const double sr = qz::saneSampleRate (sampleRate);
    synth.prepare (sr); // the voices' 4096-sample string buffers, and every voice silent and idle

    const int n = std::max (maximumBlockSize, 16);
    if (driver.monoScratch.getNumChannels() != 1 || driver.monoScratch.getNumSamples() < n)
        driver.monoScratch.setSize (1, n, false, false, true);
    driver.midiIn.ensureSize ((size_t) AudioBlockDriver::kMidiInBytes);
    driver.midiOutgoing.ensureSize ((size_t) AudioBlockDriver::kMidiOutBytes);
    driver.midiLentToHost = nullptr;

    for (auto& w : heldNotes)
        w.store (0);
    driver.liveNotes.clear();
    driver.overflowReleases = {};

    outputChain.prepare (sr, n);
    driver.preparedBlockSize = n;
    outputChain.snapControls (chainControls (qz::kDefaultBpm));
    engine.cutNotesRequest.exchange (true);
    resetTransportBookkeeping();
}

void ZintarProcessor::reset()
{
    engine.cutNotesRequest.exchange (true);
    synth.hardKill();
    outputChain.clearState();
    for (auto& w : heldNotes)
        w.store (0);
    resetTransportBookkeeping();
}

bool ZintarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getChannelSet (false, 0);
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void ZintarProcessor::timerCallback()
{
    // A restored state brings its own toolset with its theme: leave both to it.
    const int t = (int) parameters.getRawParameterValue ("theme")->load();
    if (t != lastTheme && ! restorePending())
    {
        lastTheme = t;
        windowSettings.toolset.store ((t >= 1 && t <= 3) ? t : 0);
    }
    drainMidiDrawing();
    refreshSavedStateCache();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZintarProcessor(); }
