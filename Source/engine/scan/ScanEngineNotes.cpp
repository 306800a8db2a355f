#include "engine/scan/ScanEngine.h"

#include "engine/model/SoundRanges.h"

#include <cmath>
#include <limits>

namespace qz
{
void ScanEngine::startNote (uint32_t uid, uint16_t strokeIndex, int channel, int bucket, int note, int velocity,
                            int sound, bool stepFlag, double ppq, int sampleOffset, bool held, uint8_t part)
{
    ActiveNote* slot = nullptr;
    for (auto& a : activeNotes)
        if (! a.active)
        {
            slot = &a;
            break;
        }
    if (slot == nullptr)
        return;

    // A start that would need a note-on when only the release reserve is left is dropped whole, like
    // one without a free slot: a note recorded as sounding without its note-on would spend the reserve
    // on a note-off of its own later, and enough of them would crowd out real note-offs.
    auto& ref = noteRefCount[channelRow (channel)][noteColumn (note)];
    if (! roomForOnset())
    {
        int timedHolders = 0;
        for (const auto& a : activeNotes)
            if (a.active && a.channel == channel && a.note == note && a.offPpq >= 0.0)
                ++timedHolders;
        if (ref <= timedHolders)
            return;
    }

    // A timed note (a dot) on the same channel and note is cut by the new start; held notes share it.
    for (auto& a : activeNotes)
        if (a.active && a.channel == channel && a.note == note && a.offPpq >= 0.0)
            release (a, sampleOffset, ppq);

    slot->active = true;
    slot->uid = uid;
    slot->strokeIndex = strokeIndex;
    slot->channel = channel;
    slot->bucket = bucket;
    slot->note = note;
    slot->stepFlag = stepFlag;
    slot->startPpq = ppq;
    slot->part = part;
    slot->velocity = velocity;
    slot->sound = sound;
    slot->offPpq = held ? -1.0 : ppq + settings.stepLen;
    noteTimedEnd (slot->offPpq);

    strokeLastStart[strokeSlot (strokeIndex)] = ppq;
    noteLastStart[channelRow (channel)][noteColumn (note)] = ppq;

    if (ref == 0)
    {
        NoteEvent on;
        on.sampleOffset = sampleOffset;
        on.isOn = true;
        on.channel = channel;
        on.note = note;
        on.velocity = velocity;
        on.sound = sound;
        on.ppq = ppq;
        emitOnset (on);
    }
    if (ref < 255)
        ++ref;

    strokeVoices[strokeSlot (strokeIndex)].fetch_add (1, std::memory_order_relaxed);
    dbgNote = note;
    dbgBucket = bucket;
}

void ScanEngine::allNotesOff (int sampleOffset, double ppq)
{
    for (auto& a : activeNotes)
        if (a.active)
            release (a, sampleOffset, ppq);

    for (auto& p : pendingStarts)
        p.active = false;
    nextPendingPpq = std::numeric_limits<double>::infinity();

    for (int channel = 1; channel <= kEngineChannels; ++channel)
    {
        NoteEvent off;
        off.sampleOffset = sampleOffset;
        off.isOn = false;
        off.channel = channel;
        off.note = -1;
        off.velocity = 0;
        off.sound = 0;
        off.ppq = ppq;
        emit (off);
    }

    for (auto& row : noteRefCount)
        for (auto& r : row)
            r = 0;
    clearStartHistory();
    for (auto& r : recentTriggers)
        r.active = false;

    // A note whose note-off found no room must not be forgotten: it keeps its counts and ends at the
    // first sample that finds room (the release reserve makes this a corner of odd array sizes).
    nextOffPpq = std::numeric_limits<double>::infinity();
    for (auto& a : activeNotes)
    {
        if (! a.active)
            continue;
        auto& ref = noteRefCount[channelRow (a.channel)][noteColumn (a.note)];
        if (ref < 255)
            ++ref;
        strokeVoices[strokeSlot (a.strokeIndex)].fetch_add (1, std::memory_order_relaxed);
        a.offPpq = ppq > 0.0 ? ppq : 0.0;
        noteTimedEnd (a.offPpq);
    }
}

bool ScanEngine::glideNote (ActiveNote& note, int newNote, int newBucket, double nowPpq, int sampleOffset) noexcept
{
    // A glide that cannot be sent leaves the note where it was: the voice and any MIDI receiver still
    // hold the old pitch, and the note's later note-off has to name it.
    if (! roomForOnset())
        return false;

    const int row = channelRow (note.channel);
    auto& newRef = noteRefCount[row][noteColumn (newNote)];
    const bool newWasSilent = newRef == 0;
    if (newRef < 255)
        ++newRef;
    auto& oldRef = noteRefCount[row][noteColumn (note.note)];
    bool oldNowSilent = false;
    if (oldRef > 0)
    {
        --oldRef;
        oldNowSilent = oldRef == 0;
    }

    NoteEvent g;
    g.sampleOffset = sampleOffset;
    g.isOn = true;
    g.channel = note.channel;
    g.note = newNote;
    g.velocity = note.velocity;
    g.sound = note.sound;
    g.ppq = nowPpq;
    g.glideFrom = note.note;
    g.sendMidiOn = newWasSilent;
    g.sendMidiOff = oldNowSilent;
    emit (g);

    note.note = newNote;
    note.bucket = newBucket;
    noteLastStart[row][noteColumn (newNote)] = nowPpq;
    dbgNote = newNote;
    dbgBucket = newBucket;
    return true;
}

const ScanEngine::ActiveNote* ScanEngine::findHeld (uint32_t uid, uint8_t part) const noexcept
{
    for (const auto& a : activeNotes)
        if (a.active && ! a.stepFlag && a.offPpq < 0.0 && a.uid == uid && a.part == part)
            return &a;
    return nullptr;
}

ScanEngine::ActiveNote* ScanEngine::findHeld (uint32_t uid, uint8_t part) noexcept
{
    return const_cast<ActiveNote*> (static_cast<const ScanEngine*> (this)->findHeld (uid, part));
}

bool ScanEngine::anyActiveWithBucket (uint32_t uid, int bucket) const noexcept
{
    for (const auto& a : activeNotes)
        if (a.active && a.uid == uid && a.bucket == bucket)
            return true;
    return false;
}

void ScanEngine::rebuildShifts()
{
    const int n = settings.pitchMap.noteCount();
    const int lo = settings.pitchMap.midiForBucket (0);
    const int hi = settings.pitchMap.midiForBucket (n * settings.pitchMap.octaves + 1);
    const double centre = (lo + hi) * 0.5;

    for (int s = 0; s < kSounds; ++s)
    {
        const int L = kSoundRanges[s].low;
        const int H = kSoundRanges[s].high;
        int octaveShift = 0;
        if (H - L >= 12)
        {
            octaveShift = 12 * static_cast<int> (std::round (((L + H) * 0.5 - centre) / 12.0));
            if (lo + octaveShift < 0)
                octaveShift += 12 * static_cast<int> (std::ceil (-(lo + octaveShift) / 12.0));
            if (hi + octaveShift > 127)
                octaveShift -= 12 * static_cast<int> (std::ceil ((hi + octaveShift - 127) / 12.0));
        }
        shift[s] = static_cast<int16_t> (octaveShift);
    }
    shiftsReady = true;
}
} // namespace qz
