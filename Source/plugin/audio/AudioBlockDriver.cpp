#include "plugin/audio/AudioBlockDriver.h"

#include "common/Clamp.h"
#include "common/HostValues.h"
#include "engine/effects/OutputChain.h"
#include "engine/index/IndexPublisher.h"
#include "engine/model/Pens.h"
#include "engine/scan/ScanEngine.h"
#include "engine/synth/PolySynth.h"
#include "plugin/HostParameters.h"
#include "plugin/drawing/MidiDrawFeed.h"
#include "plugin/audio/PlaybackReadout.h"
#include "plugin/WindowSettings.h"

#include <algorithm>
#include <cmath>

namespace qz
{
namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

uint8_t midiChannelNibble (int channel) { return (uint8_t) (clampi (channel, 1, 16) - 1); }

// A key's bit in its word of the held-notes set.
uint64_t heldBit (uint8_t note) noexcept { return uint64_t { 1 } << (note % 64); }

using Param = HostParameters;
} // namespace

AudioBlockDriver::AudioBlockDriver (const HostParameters& hostParameters, const WindowSettings& window,
                                    ScanEngine& scanEngine, PolySynth& voices, OutputChain& effects,
                                    IndexPublisher& indexes, std::atomic<bool>& panicAsked,
                                    std::atomic<bool>& releaseAsked, MidiDrawFeed& drawFeed, PlaybackReadout& playback,
                                    bool standaloneProgram)
    : parameters (hostParameters), windowSettings (window), engine (scanEngine), synth (voices), outputChain (effects),
      publisher (indexes), hardResetRequest (panicAsked), releaseRequest (releaseAsked), midiDraw (drawFeed),
      readout (playback), standalone (standaloneProgram)
{}

void AudioBlockDriver::prepare (double sampleRate, int maximumBlockSize)
{
    const double sr = saneSampleRate (sampleRate);
    synth.prepare (sr); // the voices' 4096-sample string buffers, and every voice silent and idle

    const int n = std::max (maximumBlockSize, 16);
    if (monoScratch.getNumChannels() != 1 || monoScratch.getNumSamples() < n)
        monoScratch.setSize (1, n, false, false, true);
    midiIn.ensureSize ((size_t) kMidiInBytes);
    midiOutgoing.ensureSize ((size_t) kMidiOutBytes);
    midiLentToHost = nullptr;

    midiDraw.clearHeldKeys();
    liveNotes.clear();
    overflowReleases = {};

    outputChain.prepare (sr, n);
    preparedBlockSize = n;
    outputChain.snapControls (parameters.chainControls (kDefaultBpm));
    engine.cutNotesRequest.exchange (true);
    resetTransportBookkeeping();
}

void AudioBlockDriver::reset()
{
    engine.cutNotesRequest.exchange (true);
    synth.hardKill();
    outputChain.clearState();
    midiDraw.clearHeldKeys();
    resetTransportBookkeeping();
}

void AudioBlockDriver::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostPosition& host,
                                double sampleRate)
{
    juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, total);

    takeHostMidi (midi);

    // The host's transport is read once for the whole block; its pieces follow on from its start.
    hostSampleRate = sampleRate;
    hostBlock = hostTransport.follow (host, total, sampleRate);

    // A block longer than announced is played in pieces, never by writing past a buffer.
    // An empty block (some hosts send them to flush parameters) has nothing to play into, but the
    // keys it carries still go down and up: a note-off lost there would hold its voice for good.
    const int chunk = std::max (preparedBlockSize, 16);
    if (buffer.getNumChannels() > 0 && total > 0)
        for (int offset = 0; offset < total; offset += chunk)
            processChunk (buffer, midiOutgoing, offset, std::min (chunk, total - offset));
    else
        playKeysOnly();

    giveHostMidi (midi);
}

// The host's buffer may have storage the host never reserved, which writing our output into would
// grow on this thread. So its input is copied into storage of our own, and the output goes back by
// lending the host our storage in exchange for its own, which is taken back from a host that keeps
// its buffer. Only short (channel) messages are read, as many as the storage sized in prepare holds.
void AudioBlockDriver::takeHostMidi (juce::MidiBuffer& hostMidi) noexcept
{
    midiIn.clear();
    int bytes = 0;
    for (const auto meta : hostMidi)
    {
        constexpr int overhead = (int) (sizeof (int32_t) + sizeof (uint16_t));
        if (meta.numBytes > 3 || bytes + overhead + meta.numBytes > kMidiInBytes)
            continue;
        bytes += overhead + meta.numBytes;
        midiIn.addEvent (meta.data, meta.numBytes, meta.samplePosition);
    }
    hostMidi.clear();
    if (midiLentToHost != nullptr && hostMidi.data.begin() == midiLentToHost)
        hostMidi.swapWith (midiOutgoing);
    midiLentToHost = nullptr;
    midiOutgoing.clear();
}

void AudioBlockDriver::giveHostMidi (juce::MidiBuffer& hostMidi) noexcept
{
    hostMidi.swapWith (midiOutgoing);
    midiLentToHost = hostMidi.data.begin();
    midiOutgoing.clear();
    midiIn.clear();
}

void AudioBlockDriver::resetTransportBookkeeping() noexcept
{
    hostTransport.reset();
    hostBlock = {};
    freePpq = 0.0;
    lastPlaying = false;
    stoppedSeconds = 0.0;
}

void AudioBlockDriver::playKeysOnly()
{
    const BlockSpan span { 0, 0, 0, true, true };
    const LiveInput live = readLiveMidi (span, readTransport (span));
    const float decay = synth.controls.decay;
    for (int i = 0; i < live.count; ++i)
        applyLiveEvent (liveEvents[(size_t) i], live.sound, decay);
    overflowReleases.drain ([&] { synth.releaseAll (decay); },
                            [&] (int note, int channel) { synth.releaseNote (note, channel, decay); });
}

void AudioBlockDriver::renderVoices (float* left, float* right, int from, int to)
{
    if (to > from)
        synth.render (left + from, right + from, to - from);
}

void AudioBlockDriver::applyLiveEvent (const LiveEvent& e, int liveSound, float decay)
{
    switch (e.kind)
    {
        case LiveEvent::noteOn: synth.noteOn (e.note, e.channel, e.velocity, liveSound, true); break;
        case LiveEvent::noteOff: synth.releaseNote (e.note, e.channel, decay); break;
        case LiveEvent::allNotesOff: synth.releaseAll (decay); break;
    }
}

void AudioBlockDriver::applyScanEvent (const NoteEvent& e, int pos, bool midiOut, float decay, juce::MidiBuffer& out)
{
    const uint8_t c = midiChannelNibble (e.channel);
    auto send = [&] (uint8_t status, int d1, int d2) {
        if (midiOut)
        {
            const uint8_t bytes[3] = { (uint8_t) (status | c), (uint8_t) (d1 & 0x7f), (uint8_t) d2 };
            out.addEvent (bytes, 3, pos);
        }
    };
    const int velocity = clampi (e.velocity, 0, 127);
    if (e.isChannelOff())
        send (0xb0, 123, 0);
    else if (e.isGlide())
    {
        // The new note-on goes out before the old note's note-off.
        if (e.sendMidiOn)
            send (0x90, e.note, velocity);
        if (e.sendMidiOff)
            send (0x80, e.glideFrom, 0);
    }
    else
        send (e.isOn ? 0x90 : 0x80, e.note, e.isOn ? velocity : 0);

    synth.play (e, decay);
}

// One piece of a block, in the order the jobs of the audio callback run.
void AudioBlockDriver::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiOutBuffer, int offset,
                                     int n)
{
    const BlockSpan span { offset, n, std::max (n - 1, 0), offset == 0, offset + n >= buffer.getNumSamples() };

    serveHardReset();
    const PlaybackIndex* idx = takeIndex();
    const float decay = applySettings();
    const BlockTransport transport = readTransport (span);
    const LiveInput live = readLiveMidi (span, transport);
    const int scanCount = scan (idx, transport, n);
    handleTransportStop (transport, n);
    const OutputSwitches switches = handleSwitchOffs (offset, midiOutBuffer);
    const StereoOut out = outputFor (buffer, span);
    mergeAndRender (span, out, scanCount, live, switches, decay, midiOutBuffer);
    applyEffects (buffer, span, out, switches, transport.bpm);
    publish (transport, span);
}

// A panic from the message thread: everything sounding stops at once, the effects' tails too.
void AudioBlockDriver::serveHardReset()
{
    if (hardResetRequest.exchange (false))
    {
        synth.hardKill();
        outputChain.clearState();
        engine.cutNotesRequest.exchange (true);
    }
}

// Index hand-over. A null take means the writer kept publishing while we tried to mark: the
// buffer the engine points at may be being rewritten, so this block scans nothing (voices sound on).
const PlaybackIndex* AudioBlockDriver::takeIndex()
{
    const PlaybackIndex* idx = publisher.acquire();
    if (idx != nullptr && idx != engine.index)
    {
        engine.index = idx;
        engine.indexChanged = true;
    }
    return idx;
}

// The parameters into the engine and the synthesizer; a release asked for by the message thread is
// served with the decay just read. Returns that decay.
float AudioBlockDriver::applySettings()
{
    parameters.writeEngineSettings (engine);

    synth.controls = parameters.synthControls();
    const float decay = synth.controls.decay;

    if (releaseRequest.exchange (false))
        synth.releaseAll (decay);
    return decay;
}

// Tempo, position and play state for this piece: the host's as followed over the whole block (gaps
// filled from the blocks before), or the free-running clock's when the instrument runs on its own
// (Standalone, or sync switched off).
AudioBlockDriver::BlockTransport AudioBlockDriver::readTransport (const BlockSpan& span)
{
    const double sr = saneSampleRate (hostSampleRate);
    const double bpm = saneBpm (hostBlock.bpm);
    bool playing = hostBlock.playing;
    const double ppqPerSample = bpm / 60.0 / sr;
    double start = sanePosition (hostBlock.ppq) + (playing ? span.offset * ppqPerSample : 0.0);
    const bool freeRunning = standalone || parameters.choiceIndex (Param::pSync) == 1;
    if (freeRunning)
    {
        if (parameters.isOn (Param::pPlay))
        {
            start = freePpq;
            freePpq += span.n * ppqPerSample;
            playing = true;
        }
        else
        {
            freePpq = 0.0;
            start = 0.0;
            playing = false;
        }
    }
    return { sr, bpm, ppqPerSample, start, playing };
}

// Live MIDI: played by the current pen, recorded for MIDI drawing, never passed through.
AudioBlockDriver::LiveInput AudioBlockDriver::readLiveMidi (const BlockSpan& span, const BlockTransport& transport)
{
    const int colour = clampi (windowSettings.penColour.load (std::memory_order_relaxed), 0, 8);
    const int liveSound = soundOfPen (windowSettings.toolset.load (std::memory_order_relaxed), colour);
    LiveBlock live { transport, static_cast<uint8_t> (colour + 1), 0 };
    const auto& in = midiIn;
    for (auto it = span.first ? in.begin() : in.findNextSamplePosition (span.offset); it != in.end(); ++it)
    {
        const auto meta = *it;
        if (! span.lastOfBlock && meta.samplePosition >= span.offset + span.n)
            break;
        const LiveKey key = liveKeyOf (meta, span);
        switch (key.kind)
        {
            case LiveKey::noteOn: liveNoteOn (live, key); break;
            case LiveKey::noteOff: liveNoteOff (live, key); break;
            case LiveKey::allNotesOff: liveAllNotesOff (live, key); break;
            case LiveKey::other: break;
        }
    }
    return { live.count, liveSound };
}

// What a live message does; the messages live MIDI ignores are `other`.
AudioBlockDriver::LiveKey AudioBlockDriver::liveKeyOf (const juce::MidiMessageMetadata& meta,
                                                       const BlockSpan& span) noexcept
{
    LiveKey key {};
    if (meta.numBytes < 3)
        return key;
    const uint8_t status = meta.data[0] & 0xf0;
    const uint8_t d1 = meta.data[1], d2 = meta.data[2];
    if (status == 0x90 && d2 > 0)
        key.kind = LiveKey::noteOn;
    else if (status == 0x80 || status == 0x90)
        key.kind = LiveKey::noteOff;
    else if (status == 0xb0 && d1 == 123)
        key.kind = LiveKey::allNotesOff;
    else
        return key;
    key.pos = clampi (meta.samplePosition - span.offset, 0, span.last);
    key.input = meta.data[0] & 0x0f;
    key.data1 = d1;
    key.note = (uint8_t) std::min<int> (d1, 127);
    key.velocity = d2;
    return key;
}

void AudioBlockDriver::storeLive (LiveBlock& live, int pos, LiveEvent::Kind kind, uint8_t note, uint8_t velocity,
                                  uint8_t channel) noexcept
{
    liveEvents[(size_t) live.count++] = { pos, kind, note, velocity, channel };
}

// A key's message for MIDI drawing, with its song time; dropped when the ring is full.
void AudioBlockDriver::writeDrawEvent (const LiveBlock& live, bool isNoteOn, const LiveKey& key) noexcept
{
    if (midiDraw.fifo.getFreeSpace() < 1) // the fifo keeps one slot back: two free slots in all
        return;
    const auto scope = midiDraw.fifo.write (1);
    if (scope.blockSize1 > 0)
        midiDraw.events[(size_t) scope.startIndex1] = { (uint8_t) (isNoteOn ? 1 : 0), key.data1, key.velocity,
                                                        (uint8_t) (live.transport.playing ? 1 : 0),
                                                        live.transport.start + key.pos * live.transport.ppqPerSample };
}

void AudioBlockDriver::liveAllNotesOff (LiveBlock& live, const LiveKey& key) noexcept
{
    if (live.count < kMaxEvents)
        storeLive (live, key.pos, LiveEvent::allNotesOff, key.note, 0, live.channel);
    else
        overflowReleases.addAll();
    midiDraw.clearHeldKeys();
    liveNotes.clear();
}

void AudioBlockDriver::liveNoteOn (LiveBlock& live, const LiveKey& key) noexcept
{
    // A key pressed again before its release, after a pen change, leaves a voice on the old channel
    // that no note-off would reach: release it first.
    const uint8_t previous = liveNotes.channelOf (key.input, key.note);
    const bool releasePrevious =
        previous != 0 && previous != live.channel && ! liveNotes.heldElsewhere (key.input, key.note, previous);
    // A note-on that does not fit is neither played nor recorded, so no release waits for it.
    if (live.count + (releasePrevious ? 2 : 1) > kMaxEvents)
        return;
    if (releasePrevious)
        storeLive (live, key.pos, LiveEvent::noteOff, key.note, 0, previous);
    storeLive (live, key.pos, LiveEvent::noteOn, key.note, key.velocity, live.channel);
    liveNotes.press (key.input, key.note, live.channel);
    // A key's held bit is set before its note-on goes into the MIDI-draw ring and cleared after its
    // note-off does: MIDI drawing, which reads the bits before the ring, then never ends a pen by its
    // bit before it has seen the note-off with its song time.
    midiDraw.heldNotes[key.note / 64].fetch_or (heldBit (key.note));
    writeDrawEvent (live, true, key);
}

// A note-off releases the voice its own key started (the current pen's channel for a key that was
// never seen going down), unless another input's key still holds that voice.
void AudioBlockDriver::liveNoteOff (LiveBlock& live, const LiveKey& key) noexcept
{
    const uint8_t started = liveNotes.channelOf (key.input, key.note);
    const uint8_t channel = started != 0 ? started : live.channel;
    liveNotes.lift (key.input, key.note);
    if (! liveNotes.heldElsewhere (key.input, key.note, channel))
    {
        if (live.count < kMaxEvents)
            storeLive (live, key.pos, LiveEvent::noteOff, key.note, key.velocity, channel);
        else
            overflowReleases.add (channel, key.note);
    }
    if (! liveNotes.isDown (key.note))
    {
        writeDrawEvent (live, false, key);
        midiDraw.heldNotes[key.note / 64].fetch_and (~heldBit (key.note));
    }
}

// The drawing's notes for this piece; none while the index is being rewritten.
int AudioBlockDriver::scan (const PlaybackIndex* idx, const BlockTransport& transport, int n)
{
    return idx != nullptr ? engine.process (transport.playing, transport.start, n, transport.ppqPerSample,
                                            noteEvents.data(), kMaxEvents)
                          : 0;
}

// Transport stop: fade out, and after 1.5 s of stop silence whatever still sounds, except keys
// held on a MIDI keyboard: the instrument stays playable while the host stands.
void AudioBlockDriver::handleTransportStop (const BlockTransport& transport, int n)
{
    if (lastPlaying && ! transport.playing)
    {
        synth.fadeOutAll (60.0f);
        stoppedSeconds = 0.0;
    }
    if (! transport.playing)
    {
        stoppedSeconds += n / transport.sampleRate;
        if (stoppedSeconds > 1.5 && synth.activeVoiceCount() > 0)
            synth.hardKillAllButHeldKeys();
    }
    lastPlaying = transport.playing;
}

// MIDI out switched off: all notes off on the nine channels; sound switched off: silence at once.
AudioBlockDriver::OutputSwitches AudioBlockDriver::handleSwitchOffs (int offset, juce::MidiBuffer& midiOutBuffer)
{
    const bool midiOut = parameters.isOn (Param::pMidiOut);
    const bool sound = parameters.isOn (Param::pSound);
    if (lastMidiOut && ! midiOut)
        for (uint8_t ch = 0; ch < 9; ++ch)
        {
            const uint8_t bytes[3] = { (uint8_t) (0xb0 | ch), 123, 0 };
            midiOutBuffer.addEvent (bytes, 3, offset);
        }
    if (lastSound && ! sound)
        synth.hardKill();
    lastMidiOut = midiOut;
    lastSound = sound;
    return { midiOut, sound };
}

// The piece's two output lines; a mono bus gets a cleared scratch line for the right side.
AudioBlockDriver::StereoOut AudioBlockDriver::outputFor (juce::AudioBuffer<float>& buffer, const BlockSpan& span)
{
    float* left = buffer.getWritePointer (0, span.offset);
    if (buffer.getNumChannels() >= 2)
        return { left, buffer.getWritePointer (1, span.offset) };

    if (monoScratch.getNumSamples() < span.n)
        monoScratch.setSize (1, span.n, false, false, true);
    monoScratch.clear (0, 0, span.n);
    return { left, monoScratch.getWritePointer (0) };
}

// Sample-accurate merge of the scan's and the live events, rendering the voices up to each event;
// on a tie the scan event goes first.
void AudioBlockDriver::mergeAndRender (const BlockSpan& span, const StereoOut& out, int scanCount,
                                       const LiveInput& live, const OutputSwitches& switches, float decay,
                                       juce::MidiBuffer& midiOutBuffer)
{
    const int n = span.n;
    int si = 0, li = 0, rendered = 0;
    while (si < scanCount || li < live.count)
    {
        const int scanPos = si < scanCount ? clampi (noteEvents[(size_t) si].sampleOffset, 0, span.last) : n;
        const int livePos = li < live.count ? liveEvents[(size_t) li].samplePos : n;
        const int pos = std::min (scanPos, livePos);
        if (switches.sound && pos > rendered)
        {
            renderVoices (out.left, out.right, rendered, pos);
            rendered = pos;
        }
        if (livePos < scanPos)
            applyLiveEvent (liveEvents[(size_t) li++], live.sound, decay);
        else
            applyScanEvent (noteEvents[(size_t) si++], span.offset + scanPos, switches.midiOut, decay, midiOutBuffer);
    }
    if (switches.sound && rendered < n)
        renderVoices (out.left, out.right, rendered, n);

    // Releases that found the live-event list full come after everything in it: applied last.
    overflowReleases.drain ([&] { synth.releaseAll (decay); },
                            [&] (int note, int channel) { synth.releaseNote (note, channel, decay); });
}

// The output chain over the piece, then a mono bus gets the mean of both sides.
void AudioBlockDriver::applyEffects (juce::AudioBuffer<float>& buffer, const BlockSpan& span, const StereoOut& out,
                                     const OutputSwitches& switches, double bpm)
{
    if (switches.sound && span.n > 0)
        outputChain.process (out.left, out.right, span.n, parameters.chainControls (bpm));

    if (buffer.getNumChannels() < 2)
        for (int i = 0; i < span.n; ++i)
            out.left[i] = (out.left[i] + out.right[i]) * 0.5f;
}

// What the window reads: the playhead, the block's time, the transport and the debug values.
void AudioBlockDriver::publish (const BlockTransport& transport, const BlockSpan& span)
{
    const double loop = parameters.loopPpq();
    double phase = std::fmod (transport.start, loop) / loop;
    if (phase < 0.0)
        phase += 1.0;
    PlaybackReadout& out = readout; // read once: each exchange below is a fence
    out.playheadPhase.exchange ((float) phase);
    out.lastBlockTimeMs.exchange (nowMs());
    out.transportPlaying.exchange (transport.playing);
    out.songPpq.exchange (transport.start + (transport.playing ? transport.ppqPerSample * span.n : 0.0));
    out.currentBpm.exchange (transport.bpm);
    out.debugValues[PlaybackReadout::kDebugNote].exchange (engine.debugNote());
    out.debugValues[PlaybackReadout::kDebugBucket].exchange (engine.debugBucket());
    out.debugValues[PlaybackReadout::kDebugActive].exchange (engine.debugActive());
}
} // namespace qz
