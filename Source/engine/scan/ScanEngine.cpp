#include "engine/scan/ScanEngine.h"

#include "common/Clamp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qz
{
namespace
{
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kSweepSlack = 34; // columns a block may sweep beyond its own length before it counts as a skip
} // namespace

double ScanEngine::continuityTolerance (int numSamples, double ppqPerSample) noexcept
{
    const double block = std::max (numSamples, 0) * std::max (ppqPerSample, 0.0);
    return std::max (kHostRoundingPpq, std::min (0.25 * block, 0.25));
}

ScanEngine::ScanEngine() : nextOffPpq (kInfinity), nextPendingPpq (kInfinity) { clearStartHistory(); }

void ScanEngine::clearStartHistory() noexcept
{
    for (auto& s : strokeLastStart)
        s = kNever;
    for (auto& row : noteLastStart)
        for (auto& s : row)
            s = kNever;
    for (auto& a : strokeVoices)
        a.store (0, std::memory_order_relaxed);
}

namespace
{
// fmod (ppq, L), cheaply where that is exact: every loop the instrument offers is a power of two
// of quarter notes, and then ppq / L, its whole part and that times L are exact, and so is ppq
// less it (the two lie within a factor of two). The one difference from fmod, +0 for a negative
// multiple of L where fmod gives -0, falls in the same column.
double loopRemainder (double ppq, double L) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &L, sizeof bits);
    const uint64_t exponent = bits >> 52; // L is positive
    if ((bits & ((UINT64_C (1) << 52) - 1)) != 0 || exponent == 0 || exponent >= 0x7fe)
        return std::fmod (ppq, L);
    // 1 / L, exact for a power of two: its exponent mirrored about the bias.
    const uint64_t inverseBits = (UINT64_C (0x7fe) - exponent) << 52;
    double inverse;
    std::memcpy (&inverse, &inverseBits, sizeof inverse);
    const double loops = ppq * inverse;
    if (! (std::fabs (loops) < 0x1p52))
        return std::fmod (ppq, L);
    return ppq - static_cast<double> (static_cast<int64_t> (loops)) * L;
}
} // namespace

int ScanEngine::columnOf (double ppq) const noexcept
{
    const double L = std::max (settings.loopPpq, 0.25);
    double wrapped = loopRemainder (ppq, L);
    if (wrapped < 0.0)
        wrapped += L;
    return clampToInt (wrapped / L * 1024.0, 0, kColumns - 1);
}

int ScanEngine::noteForBucket (int bucket, int sound) const noexcept
{
    int note = settings.pitchMap.midiForBucket (bucket);
    if (settings.fitToInstrument)
        note += shift[clampi (sound, 0, kSounds - 1)];
    return clampi (note, 0, 127);
}

int ScanEngine::activeCount() const
{
    int n = 0;
    for (const auto& a : activeNotes)
        n += a.active ? 1 : 0;
    return n;
}

bool ScanEngine::emit (const NoteEvent& event) noexcept
{
    if (count >= capacity)
        return false;
    out[count++] = event;
    return true;
}

bool ScanEngine::roomForOnset() const noexcept
{
    // Small arrays (never passed by the processor or the renders) keep half for releases.
    const int reserve = capacity >= 2 * kReleaseReserve ? kReleaseReserve : capacity / 2;
    return count < capacity - reserve;
}

bool ScanEngine::emitOnset (const NoteEvent& event) noexcept { return roomForOnset() && emit (event); }

void ScanEngine::noteTimedEnd (double offPpq) noexcept
{
    if (offPpq >= 0.0 && offPpq < nextOffPpq)
        nextOffPpq = offPpq;
}

bool ScanEngine::release (ActiveNote& note, int sampleOffset, double ppq) noexcept
{
    auto& ref = noteRefCount[channelRow (note.channel)][noteColumn (note.note)];
    if (ref == 1)
    {
        NoteEvent off;
        off.sampleOffset = sampleOffset;
        off.isOn = false;
        off.channel = note.channel;
        off.note = note.note;
        off.velocity = 0;
        off.sound = note.sound;
        off.ppq = ppq;
        if (! emit (off))
            return false; // still active: a later sample or block retries
    }
    note.active = false;
    if (ref > 0)
        --ref;
    auto& strokeCount = strokeVoices[strokeSlot (note.strokeIndex)];
    if (strokeCount.load (std::memory_order_relaxed) > 0)
        strokeCount.fetch_sub (1, std::memory_order_relaxed);
    return true;
}

void ScanEngine::releaseDueNotes (int sampleOffset, double t) noexcept
{
    if (t < nextOffPpq)
        return;
    double next = kInfinity;
    for (auto& a : activeNotes)
    {
        if (! a.active || a.offPpq < 0.0)
            continue;
        if (t >= a.offPpq && release (a, sampleOffset, t))
            continue;
        next = std::min (next, a.offPpq);
    }
    nextOffPpq = next;
}

bool ScanEngine::uidInColumn (uint32_t uid, int column) const noexcept
{
    const auto& col = index->columns[static_cast<std::size_t> (clampi (column, 0, kColumns - 1))];
    const int n = clampi (col.count, 0, PlaybackIndex::kMaxEntries);
    for (int e = 0; e < n; ++e)
        if (col.entries[static_cast<std::size_t> (e)].uid == uid)
            return true;
    return false;
}

void ScanEngine::startDuePending (int sampleOffset, double t) noexcept
{
    if (t < nextPendingPpq)
        return;
    double next = kInfinity;
    for (auto& p : pendingStarts)
    {
        if (! p.active)
            continue;
        if (p.startPpq > t)
        {
            next = std::min (next, p.startPpq);
            continue;
        }
        p.active = false;
        if (anyActiveWithBucket (p.uid, p.bucket))
            continue;
        const bool inColumn =
            settings.trace ? (index->trace.valid != 0 && index->trace.uid == p.uid) : uidInColumn (p.uid, lastColumn);
        if (! p.stepFlag && ! matchesByBucket (p.strokeIndex) && findHeld (p.uid, p.part) != nullptr)
            continue; // the run already sounds: it glides rather than restarts
        startNote (p.uid, p.strokeIndex, p.channel, p.bucket, p.note, p.velocity, p.sound, p.stepFlag, t, sampleOffset,
                   inColumn && ! p.stepFlag, p.part);
    }
    nextPendingPpq = next;
}

int ScanEngine::process (bool playing, double ppq, int numSamples, double ppqPerSample, NoteEvent* outEvents,
                         int outCapacity)
{
    out = outEvents;
    capacity = outEvents != nullptr ? std::max (outCapacity, 0) : 0;
    count = 0;

    if (cutNotesRequest.exchange (false))
        allNotesOff (0, ppq);
    if (index == nullptr)
        return count;
    if (! playing)
    {
        stopped (ppq);
        return count;
    }

    const double tolerance = continuityTolerance (numSamples, ppqPerSample);
    followTransport (ppq, tolerance);
    if (numSamples > 0)
        sweep (ppq, numSamples, ppqPerSample, tolerance);

    lastPpq = ppq + numSamples * ppqPerSample;
    dbgColumn = lastColumn;
    dbgActive = activeCount();
    return count;
}

void ScanEngine::stopped (double ppq) noexcept
{
    if (wasPlaying)
        allNotesOff (0, ppq);
    wasPlaying = false;
    lastPpq = ppq;
    dbgActive = activeCount();
}

void ScanEngine::followTransport (double ppq, double tolerance) noexcept
{
    if (configChanged)
    {
        allNotesOff (0, ppq);
        configChanged = false;
        reevaluateColumn = true;
    }

    // Hosts round the positions they report (one to whole ticks of 1/1920 quarter note), so a block
    // may start a little before where the last one ended: that is still the same play. Stepping back
    // further, or far in either direction, is a loop or a locate.
    const bool jumped = std::abs (ppq - lastPpq) > 0.5 * settings.loopPpq || ppq < lastPpq - tolerance;
    if (! wasPlaying || jumped)
    {
        allNotesOff (0, ppq);
        const int c = columnOf (ppq);
        lastColumn = c == 0 ? kColumns - 1 : c - 1;
        reevaluateColumn = false;
    }

    wasPlaying = true;
    if (indexChanged)
    {
        indexChanged = false;
        reevaluateColumn = true;
    }
}

void ScanEngine::sweep (double ppq, int numSamples, double ppqPerSample, double tolerance) noexcept
{
    const double lookahead = settings.quantGrid > 0.0 ? settings.quantGrid / 2.0 : 0.0;
    const double L = std::max (settings.loopPpq, 0.25);
    const int sweepLimit = clampToInt ((lookahead + numSamples * ppqPerSample) / L * 1024.0, 0, 1 << 24) + kSweepSlack;
    // Columns a rounded position may fall back behind the last one evaluated: those wait for
    // the play to reach them again instead of counting as a skip around the whole loop.
    const int backSlack = clampToInt (tolerance / L * 1024.0, 0, kColumns / 4) + 1;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = ppq + i * ppqPerSample;
        releaseDueNotes (i, t);

        const double evalPpq = t + lookahead;
        const int E = columnOf (evalPpq);
        const int k = (E + kColumns - lastColumn) % kColumns;
        // Slightly behind the last column evaluated (a rounded position): those columns have
        // been played already and wait for the play to reach them again.
        const bool behind = k > sweepLimit && kColumns - k <= backSlack;
        if (reevaluateColumn && ! behind)
        {
            reevaluateColumn = false;
            if (E == lastColumn)
                evaluateColumn (E, evalPpq, t, i);
        }
        if (k != 0 && ! behind)
        {
            // Beyond the sweep limit it is a skip: evaluate the next column only, then carry on from E.
            const int columns = k > sweepLimit ? 1 : k;
            for (int j = 1; j <= columns; ++j)
                evaluateColumn ((lastColumn + j) % kColumns, evalPpq, t, i);
            lastColumn = E;
        }

        startDuePending (i, t);
        releaseDueNotes (i, t);
    }
}
} // namespace qz
