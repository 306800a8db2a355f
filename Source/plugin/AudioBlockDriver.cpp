/*
 * Runs the instrument's audio thread. Each host block is cleared, its MIDI input is set aside, and
 * the block is cut into chunks no longer than the prepared size, each handled by processChunk. A
 * chunk consumes pending reset and release requests, takes up a newly published playback index,
 * and writes the scan engine's settings from the parameters. It works out the transport in quarter
 * notes and turns the chunk's live MIDI into pen-coloured voice events, held-note bits and
 * MIDI-drawing events. Both lists are then interleaved sample by sample with voice rendering,
 * followed by the effects chain, and atomics publish phase, time, tempo and debug values.
 */
#include "PluginProcessor.h"

#include "common/Clamp.h"

#include <cmath>

namespace
{
// Indexed by the quantize choice: index 0 gives 0.0, and index 3 gives 0.25.
constexpr double kQuantGrid[] = { 0.0, 1.0, 0.5, 0.25, 0.125 };

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// A host can hand us a missing, zero, negative or non-finite tempo or rate.
double saneRate (double sr) { return (sr > 0.0 && std::isfinite (sr)) ? sr : 44100.0; }
double saneBpm (double bpm) { return (bpm > 0.0 && std::isfinite (bpm)) ? bpm : 120.0; }

// Maps a 1-based channel to the 0-based nibble of a MIDI status byte, clamping first: 1 gives 0,
// 16 gives 15, and 0 or 20 give 0 and 15.
uint8_t midiChannelNibble (int channel) { return (uint8_t) (qz::clampi (channel, 1, 16) - 1); }
} // namespace

void ZintarProcessor::writeEngineSettings (qz::ScanEngine& e) const
{
    const qz::PitchMap map { choiceIndex (pKey), choiceIndex (pScale), choiceIndex (pOctaves) + 2 };
    const double loop = loopPpq();
    const bool trace = choiceIndex (pMode) == 1;
    const bool glide = choiceIndex (pArtic) == 0;

    // Only a key, scale or octave change alters the pitch map, and that both flags a change and
    // rebuilds the shifts.
    const bool mapChanged = map.key != e.pitchMap.key || map.scale != e.pitchMap.scale
                            || map.octaves != e.pitchMap.octaves;
    bool rebuild = mapChanged;
    if (mapChanged)
    {
        e.configChanged = true;
    }
    else
    {
        if (loop != e.loopPpq || trace != e.trace || glide != e.glide || ! e.fitToInstrument)
            e.configChanged = true;
        // A call that finds fitToInstrument false always flags a change and rebuilds; the
        // assignment below then sets it true.
        rebuild = ! e.shiftsValid || ! e.fitToInstrument;
    }

    e.pitchMap = map;
    e.loopPpq = loop;
    e.quantGrid = kQuantGrid[qz::clampi (choiceIndex (pQuant), 0, 4)];
    e.strokeGap = 0.125;
    e.minNoteLen = 0.125;
    e.stepLen = 0.25;
    e.baseVelocity = 96;
    e.trace = trace;
    e.glide = glide;
    e.limitVoicing = true;
    e.maxPerChannel = 4;
    e.maxPerColumn = 6;
    e.maxEngineNotes = 12;
    e.noteGap = 0.25;
    // Example: a 1-bar loop (4 quarter notes) gives 4 / 32 = 0.125, and 2 bars or more give 0.25.
    e.gridNoteGap = std::min (loop / 32.0, 0.25);
    e.fitToInstrument = true;
    e.penVolume = isOn (pPenVolume);
    e.dynamics = true;
    e.humanize = true;
    if (rebuild)
        e.rebuildShifts();
}

void ZintarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Every channel starts silent; only the first two are written below, so any further channels
    // stay silent.
    const int total = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, total);

    // The host's input moves aside (no copy, no allocation) so the host's buffer can carry our output.
    midiIn.swapWith (midi);
    // After the swap, midi holds what midiIn held; clearing it leaves an empty buffer for this
    // block's output.
    midi.clear();

    // A block longer than announced is played in pieces, never by writing past a buffer.
    // An empty block (some hosts send them to flush parameters) has nothing to play into.
    const int chunk = std::max (preparedBlockSize, 16);
    if (buffer.getNumChannels() > 0)
        for (int offset = 0; offset < total; offset += chunk)
            processChunk (buffer, midi, offset, std::min (chunk, total - offset));

    // Drops this block's input once every chunk has read it.
    midiIn.clear();
}

qz::SynthControls ZintarProcessor::synthControls() const noexcept
{
    qz::SynthControls c;
    c.tone = raw (pTone);
    c.decay = raw (pDecay);
    c.glide = choiceIndex (pArtic) == 0;
    c.glideMs = 90.0f;
    return c;
}

qz::ChainControls ZintarProcessor::chainControls (double bpm) const noexcept
{
    qz::ChainControls c;
    c.space = raw (pSpace);
    c.output = raw (pOutput);
    c.decay = raw (pDecay);
    c.chorus = raw (pChorus);
    c.bpm = bpm;
    return c;
}

void ZintarProcessor::renderVoices (float* left, float* right, int from, int to)
{
    // from and to are sample indices within the chunk, so an empty or reversed span renders
    // nothing.
    if (to > from)
        synth.render (left + from, right + from, to - from);
}

void ZintarProcessor::applyLiveEvent (const LiveEvent& e, int liveSound, float decay)
{
    // Kind 1 starts a voice with the pen's sound, 0 releases one note on its channel, and any
    // other kind releases every voice.
    switch (e.kind)
    {
        case 1: synth.noteOn (e.note, e.channel, e.velocity, liveSound); break;
        case 0: synth.releaseNote (e.note, e.channel, decay); break;
        default: synth.releaseAll (decay); break;
    }
}

void ZintarProcessor::applyScanEvent (const qz::NoteEvent& e, int pos, bool midiOut, float decay,
                                      juce::MidiBuffer& out)
{
    const uint8_t c = midiChannelNibble (e.channel);
    auto send = [&] (uint8_t status, int d1, int d2) {
        if (midiOut)
        {
            // The channel goes into the status byte's low nibble, and the note byte is masked to 7
            // bits.
            const uint8_t bytes[3] = { (uint8_t) (status | c), (uint8_t) (d1 & 0x7f), (uint8_t) d2 };
            out.addEvent (bytes, 3, pos);
        }
    };
    const int velocity = qz::clampi (e.velocity, 0, 127);
    // A negative note sends controller 123 (all notes off) on the event's channel.
    if (e.note < 0)
        send (0xb0, 123, 0);
    else if (e.glideFrom >= 0)
    {
        // The new note-on goes out before the old note's note-off.
        if (e.sendMidiOn)
            send (0x90, e.note, velocity);
        if (e.sendMidiOff)
            send (0x80, e.glideFrom, 0);
    }
    else
        send (e.isOn ? 0x90 : 0x80, e.note, e.isOn ? velocity : 0);

    // The synthesizer plays every scan event whether or not MIDI output is on.
    synth.play (e, decay);
}

void ZintarProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiOutBuffer,
                                    int offset, int n)
{
    // The chunk's final sample index; every event position is clamped into 0..last.
    const int last = std::max (n - 1, 0);
    const bool firstChunk = offset == 0;
    // The last chunk reaches the buffer's end and takes every remaining input event, even ones
    // placed past it.
    const bool lastChunk = offset + n >= buffer.getNumSamples();

    // exchange(false) consumes each request once; the engine is also asked to cut its notes.
    if (hardResetRequest.exchange (false))
    {
        synth.hardKill();
        outputChain.clearState();
        engine.cutNotesRequest.exchange (true);
    }

    // Index hand-over. A null take means the writer kept publishing while we tried to mark: the
    // buffer the engine points at may be being rewritten, so this block scans nothing (voices sound on).
    const qz::PlaybackIndex* idx = publisher.acquire();
    // Only a different index counts as changed, so taking the same one again each chunk does not
    // set indexChanged.
    if (idx != nullptr && idx != engine.index)
    {
        engine.index = idx;
        engine.indexChanged = true;
    }

    writeEngineSettings (engine);

    synth.controls = synthControls();
    const float decay = synth.controls.decay;

    if (releaseRequest.exchange (false))
        synth.releaseAll (decay);

    // Transport.
    const double sr = saneRate (getSampleRate());
    double bpm = 120.0, ppq = 0.0;
    bool playing = false;
    if (auto* head = getPlayHead())
    {
        if (const auto pos = head->getPosition())
        {
            bpm = saneBpm (pos->getBpm().orFallback (120.0));
            ppq = pos->getPpqPosition().orFallback (0.0);
            if (! std::isfinite (ppq))
                ppq = 0.0;
            playing = pos->getIsPlaying();
        }
    }
    // Example: 120 bpm at 48000 Hz gives 2 / 48000 quarter notes per sample, so a chunk at offset
    // 512 starts about 0.0213 ahead of the host's position.
    const double ppqPerSample = bpm / 60.0 / sr;
    double start = ppq + offset * ppqPerSample;
    // Free running ignores the host's position: freePpq advances by each chunk's length while Play
    // is on and returns to 0 when it is off.
    const bool freeRunning = wrapperType == wrapperType_Standalone || choiceIndex (pSync) == 1;
    if (freeRunning)
    {
        if (isOn (pPlay))
        {
            start = freePpq;
            freePpq += n * ppqPerSample;
            playing = true;
        }
        else
        {
            freePpq = 0.0;
            start = 0.0;
            playing = false;
        }
    }

    // Live MIDI: played by the current pen, recorded for MIDI drawing, never passed through.
    const int colour = qz::clampi (penColour.load (std::memory_order_relaxed), 0, 8);
    const int liveChannel = colour + 1;
    // Nine colours per toolset: toolset 2 with colour 4 gives sound 22, within 0..35.
    const int liveSound = qz::clampi (toolset.load (std::memory_order_relaxed), 0, 3) * 9 + colour;
    int liveCount = 0;
    // Later chunks start at their own offset, since earlier chunks already took the events before
    // it.
    for (auto it = firstChunk ? midiIn.begin() : midiIn.findNextSamplePosition (offset); it != midiIn.end(); ++it)
    {
        const auto meta = *it;
        if (! lastChunk && meta.samplePosition >= offset + n)
            break;
        if (meta.numBytes < 3)
            continue;
        // The incoming channel is dropped, so every live note plays on the pen's channel.
        const uint8_t status = meta.data[0] & 0xf0;
        const uint8_t d1 = meta.data[1], d2 = meta.data[2];
        const bool noteOn = status == 0x90 && d2 > 0;
        // A note-on with velocity 0 counts as a note-off.
        const bool noteOff = status == 0x80 || (status == 0x90 && d2 == 0);
        const bool allOff = status == 0xb0 && d1 == 123;
        if (! (noteOn || noteOff || allOff))
            continue;

        const int pos = qz::clampi (meta.samplePosition - offset, 0, last);
        const uint8_t note = (uint8_t) std::min<int> (d1, 127);
        if (noteOn)
            channelOfNote[note] = (uint8_t) liveChannel;
        // A note-off goes to the channel its note-on used, so changing pen colour while a key is
        // held still releases the right voice; with no record it falls back to the current pen.
        const uint8_t channel = noteOn ? (uint8_t) liveChannel
                                       : (channelOfNote[note] != 0 ? channelOfNote[note] : (uint8_t) liveChannel);
        // Events beyond kMaxEvents are not played but still update the held-note bits and the
        // channel table.
        if (liveCount < kMaxEvents)
            liveEvents[(size_t) liveCount++] = { pos, noteOn ? 1 : (noteOff ? 0 : 2), note,
                                                 allOff ? (uint8_t) 0 : d2, channel };
        // All-notes-off is never queued for drawing; it only clears the held bits and the channel
        // table.
        if (allOff)
        {
            for (auto& w : heldNotes)
                w.store (0);
            channelOfNote.fill (0);
            continue;
        }
        if (noteOff)
            channelOfNote[note] = 0;

        // Two 64-bit words hold all 128 notes: note 70 is bit 6 of word 1.
        const uint64_t bit = uint64_t { 1 } << (note % 64);
        if (noteOn)
            heldNotes[note / 64].fetch_or (bit);
        else
            heldNotes[note / 64].fetch_and (~bit);

        if (midiDrawFifo.getFreeSpace() >= 1) // the fifo keeps one slot back: two free slots in all
        {
            const auto scope = midiDrawFifo.write (1);
            if (scope.blockSize1 > 0)
                midiDrawEvents[(size_t) scope.startIndex1] = { (uint8_t) (noteOn ? 1 : 0), d1, d2 };
        }
    }

    // Without an index the engine is not run and no scan events are merged.
    const int scanCount = idx != nullptr
                              ? engine.process (playing, start, n, ppqPerSample, noteEvents.data(), kMaxEvents)
                              : 0;

    // Transport stop: fade out, and after 1.5 s of stop silence whatever still sounds.
    if (lastPlaying && ! playing)
    {
        synth.fadeOutAll (60.0f);
        stoppedSeconds = 0.0;
    }
    // stoppedSeconds grows only while stopped and restarts at the stop edge, so the hard kill
    // comes 1.5 s after the transport stops.
    if (! playing)
    {
        stoppedSeconds += n / sr;
        if (stoppedSeconds > 1.5 && synth.activeVoiceCount() > 0)
            synth.hardKill();
    }
    lastPlaying = playing;

    const bool midiOut = isOn (pMidiOut);
    const bool sound = isOn (pSound);
    // Turning MIDI output off sends all-notes-off on channels 1 to 9, the live pens' channels, at
    // the chunk's start.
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

    float* left = buffer.getWritePointer (0, offset);
    float* right = nullptr;
    if (buffer.getNumChannels() >= 2)
    {
        right = buffer.getWritePointer (1, offset);
    }
    else
    {
        // A mono output renders its right side into scratch, which grows only when a chunk is
        // longer than before; both sides are averaged into channel 0 afterwards.
        if (monoScratch.getNumSamples() < n)
            monoScratch.setSize (1, n, false, false, true);
        monoScratch.clear (0, 0, n);
        right = monoScratch.getWritePointer (0);
    }

    // Sample-accurate merge; on a tie the scan event goes first.
    int si = 0, li = 0, rendered = 0;
    // Voices render up to each event's position before the event applies, so it takes effect at
    // its own sample; the strict livePos < scanPos lets a scan event win a tie.
    while (si < scanCount || li < liveCount)
    {
        const int scanPos = si < scanCount ? qz::clampi (noteEvents[(size_t) si].sampleOffset, 0, last) : n;
        const int livePos = li < liveCount ? liveEvents[(size_t) li].samplePos : n;
        const int pos = std::min (scanPos, livePos);
        if (sound && pos > rendered)
        {
            renderVoices (left, right, rendered, pos);
            rendered = pos;
        }
        if (livePos < scanPos)
            applyLiveEvent (liveEvents[(size_t) li++], liveSound, decay);
        else
            applyScanEvent (noteEvents[(size_t) si++], offset + scanPos, midiOut, decay, midiOutBuffer);
    }
    if (sound && rendered < n)
        renderVoices (left, right, rendered, n);

    if (sound && n > 0)
    {
        outputChain.process (left, right, n, chainControls (bpm));
    }

    if (buffer.getNumChannels() < 2)
        for (int i = 0; i < n; ++i)
            left[i] = (left[i] + right[i]) * 0.5f;

    const double loop = loopPpq();
    // The chunk start's place in the loop, 0..1; a negative start gives a negative fmod, so 1 is
    // added: start -1 with an 8-beat loop gives 0.875.
    double phase = std::fmod (start, loop) / loop;
    if (phase < 0.0)
        phase += 1.0;
    // interpolatedPhase reads these to move pens smoothly between blocks.
    playheadPhase.exchange ((float) phase);
    lastBlockTimeMs.exchange (nowMs());
    transportPlaying.exchange (playing);
    currentBpm.exchange (bpm);
    debugValues[0].exchange (engine.dbgNote);
    debugValues[1].exchange (engine.dbgBucket);
    debugValues[2].exchange (engine.dbgActive);
}
