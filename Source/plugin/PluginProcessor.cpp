#include "plugin/PluginProcessor.h"

ZintarProcessor::ZintarProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      qz::HostParameters (static_cast<juce::AudioProcessor&> (*this))
{
    document.onChange = [this] {
        unmuteStrokesNoKeyDraws();
        rebuildIndex();
    };
    rebuildIndex();
    startTimer (kBusyTickMs);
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
    driver.prepare (sampleRate, maximumBlockSize);
}

void ZintarProcessor::reset() { driver.reset(); }

void ZintarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    driver.process (buffer, midi, readHostPosition(), getSampleRate());
}

// What the host's play head says about this block, each part only where the host gave it.
qz::HostPosition ZintarProcessor::readHostPosition() const
{
    qz::HostPosition host;
    if (auto* head = getPlayHead())
    {
        if (const auto pos = head->getPosition())
        {
            host.present = true;
            host.playing = pos->getIsPlaying();
            if (const auto bpm = pos->getBpm())
            {
                host.hasBpm = true;
                host.bpm = *bpm;
            }
            if (const auto ppq = pos->getPpqPosition())
            {
                host.hasPpq = true;
                host.ppq = *ppq;
            }
            if (const auto sample = pos->getTimeInSamples())
            {
                host.hasSample = true;
                host.sample = *sample;
            }
        }
    }
    return host;
}

bool ZintarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out =
        layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.getChannelSet (false, 0);
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void ZintarProcessor::timerCallback()
{
    bool busy = followTheme();
    busy = drainMidiDrawing() || busy;
    busy = refreshSavedStateCache() || busy;
    paceHousekeeping (busy);
}

bool ZintarProcessor::followTheme()
{
    // A restored state brings its own toolset with its theme: leave both to it.
    const int t = themeIndex();
    if (t == lastTheme || restorePending())
        return false;
    lastTheme = t;
    windowSettings.toolset.store ((t >= 1 && t <= 3) ? t : 0);
    return true;
}

void ZintarProcessor::paceHousekeeping (bool busy)
{
    idleTicks = busy ? 0 : idleTicks + 1;
    const int interval = idleTicks > kTicksBeforeIdle ? kIdleTickMs : kBusyTickMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZintarProcessor(); }
