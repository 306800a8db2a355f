/*
 * Turns the candidates chosen for one scan column into engine notes. limitAndSchedule first calls
 * acceptVoicing, which thins the selection with VoicingLimiter and caps it by the engine-wide note
 * budget. The budget counts activeNotes and pendingStarts. Refused candidates are written into
 * recentTriggers. Each accepted candidate then gets a velocity from ScanVelocity and goes to
 * scheduleOrStart, which queues it in pendingStarts or starts it now. glideFollowUp can then bend
 * a note its stroke already holds toward the stroke's target bucket.
 */
#include "engine/scan/ScanEngine.h"

#include "common/Clamp.h"
#include "engine/scan/ScanVelocity.h"
#include "engine/scan/VoicingLimiter.h"

#include <algorithm>
#include <cmath>

namespace qz
{
int ScanEngine::acceptVoicing (ColumnWork& work, int* accepted) noexcept
{
    if (! settings.limitVoicing)
    {
        // With limiting off, every selected candidate passes: no budget is applied and no refusal
        // is recorded.
        std::copy (work.selected, work.selected + work.selectedCount, accepted);
        return work.selectedCount;
    }

    // Built in the order of work.selected, so kept holds indices into work.selected, not into
    // work.candidates.
    int colours[kMaxCandidates];
    int notes[kMaxCandidates];
    for (int i = 0; i < work.selectedCount; ++i)
    {
        colours[i] = work.candidates[work.selected[i]].colour;
        notes[i] = work.candidates[work.selected[i]].note;
    }
    int kept[kMaxCandidates];
    const int keptCount =
        VoicingLimiter::keep (colours, notes, work.selectedCount, settings.maxPerChannel, settings.maxPerColumn, kept);

    // The budget counts what sounds beyond this column and what waits to start.
    int busy = 0;
    // A note with no end yet (offPpq below 0) or one ending after this column still takes a slot.
    // A note ending at the column frees its slot.
    for (const auto& a : activeNotes)
        if (a.active && (a.offPpq < 0.0 || a.offPpq > work.columnPpq + 1e-6))
            ++busy;
    for (const auto& p : pendingStarts)
        busy += p.active ? 1 : 0;
    const int budget = std::max (0, settings.maxEngineNotes - busy);
    // Example: maxEngineNotes 12 with 10 busy gives a budget of 2, so only the first 2 of 5 kept
    // candidates are accepted. kept is grouped by ascending colour, so lower colours win the cut.
    const int acceptedCount = std::min (budget, keptCount);

    bool isAccepted[kMaxCandidates] {};
    for (int i = 0; i < acceptedCount; ++i)
    {
        isAccepted[kept[i]] = true;
        accepted[i] = work.selected[kept[i]];
    }

    // Refused candidates stay away for four columns instead of asking again at every column.
    for (int i = 0; i < work.selectedCount; ++i)
    {
        if (isAccepted[i])
            continue;
        const Candidate& c = work.candidates[work.selected[i]];
        // When no slot is free, the refusal is not recorded.
        for (auto& r : recentTriggers)
            if (! r.active)
            {
                r.active = true;
                r.uid = c.uid;
                r.bucket = c.bucket;
                r.ppq = work.columnPpq;
                break;
            }
    }
    return acceptedCount;
}

void ScanEngine::scheduleOrStart (const Candidate& c, int velocity, const ColumnWork& work) noexcept
{
    // A column time exactly between two grid points goes to the earlier one.
    const double grid = settings.quantGrid;
    // Example with grid 0.25: column 0.375 gives floor(1.999999) = 1, so 0.25; column 0.4 gives
    // floor(2.099999) = 2, so 0.5.
    const double q = grid > 0.0 ? std::floor (work.columnPpq / grid + 0.5 - 1e-6) * grid : work.columnPpq;
    const int channel = c.colour + 1;
    // With a grid on, every start is queued even when q is now. Without one, only a column still
    // ahead of the evaluation time waits.
    if (grid > 0.0 || work.evalPpq + 1e-9 < q)
    {
        for (auto& p : pendingStarts)
            if (! p.active)
            {
                p.active = true;
                p.uid = c.uid;
                p.strokeIndex = c.strokeIndex;
                p.bucket = c.bucket;
                p.note = c.note;
                p.channel = channel;
                p.velocity = velocity;
                p.sound = c.sound;
                p.startPpq = q;
                p.stepFlag = c.isDot;
                p.part = c.part;
                // Tracks the earliest queued start. If no pending slot is free, the candidate is
                // neither queued nor started.
                nextPendingPpq = std::min (nextPendingPpq, q);
                break;
            }
        return;
    }
    startNote (c.uid, c.strokeIndex, channel, c.bucket, c.note, velocity, c.sound, c.isDot, work.evalPpq,
               work.sampleOffset, ! c.isDot, c.part);
}

void ScanEngine::glideFollowUp (const Candidate& c, const ColumnWork& work) noexcept
{
    // Dots never glide, and neither does a candidate whose target is its own bucket.
    if (! settings.glide || c.isDot || c.targetBucket == c.bucket)
        return;
    ActiveNote* held = findHeld (c.uid, c.part);
    if (held == nullptr)
        return; // only scheduled: it starts on its own bucket later
    const int target = noteForBucket (c.targetBucket, c.sound);
    // A target that maps to the note already sounding needs no glide.
    if (target != held->note)
        glideNote (*held, target, c.targetBucket, work.nowPpq, work.sampleOffset);
}

void ScanEngine::limitAndSchedule (ColumnWork& work) noexcept
{
    int accepted[kMaxCandidates];
    const int acceptedCount = acceptVoicing (work, accepted);

    ScanVelocity shaping;
    shaping.baseVelocity = settings.baseVelocity;
    shaping.penVolume = settings.penVolume;
    shaping.dynamics = settings.dynamics;
    shaping.humanize = settings.humanize;

    int perChannel[kChannels] {};
    for (int i = 0; i < acceptedCount; ++i)
    {
        const Candidate& c = work.candidates[accepted[i]];
        // Clamped so perChannel is indexed in range even for an out-of-range colour.
        const int row = clampi (c.colour, 0, kChannels - 1);

        ScanVelocity::Note n;
        n.uid = c.uid;
        n.bucket = c.bucket;
        n.colour = c.colour;
        n.note = c.note;
        n.width = c.width;
        n.isGrid = c.isGrid;
        // Dots are never retriggers. A stroke is one when its last start lies less than one
        // quarter note before the evaluation time.
        n.retrigger = ! c.isDot && work.evalPpq - strokeLastStart[strokeSlot (c.strokeIndex)] < 1.0;
        // Accepted notes come grouped by colour and ascending by note, so a colour's lowest note
        // gets position 0.
        n.position = perChannel[row]++;

        scheduleOrStart (c, shaping.velocity (n), work);
        glideFollowUp (c, work);
    }
}
} // namespace qz
