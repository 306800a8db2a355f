#pragma once

// The tests' one way into the block driver's bookkeeping from block to block.

#include "plugin/audio/AudioBlockDriver.h"

namespace qz
{
struct AudioBlockDriverProbe
{
    AudioBlockDriver& driver;

    double& freePpq() noexcept { return driver.freePpq; }
    bool& lastMidiOut() noexcept { return driver.lastMidiOut; }
    bool& lastSound() noexcept { return driver.lastSound; }
    bool& lastPlaying() noexcept { return driver.lastPlaying; }
    double& stoppedSeconds() noexcept { return driver.stoppedSeconds; }
    juce::AudioBuffer<float>& monoScratch() noexcept { return driver.monoScratch; }
    LiveNoteTable& liveNotes() noexcept { return driver.liveNotes; }
    OverflowReleases& overflowReleases() noexcept { return driver.overflowReleases; }
};
} // namespace qz
