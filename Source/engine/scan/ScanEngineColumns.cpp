/*
 * Decides what one column of the loop asks for and reconciles it with the notes already sounding.
 * evaluateColumn places the column on the timeline, then makeCandidates turns the column's index
 * entries (or the trace path alone) into candidate notes in a stack-local ColumnWork.
 * updateHeldNotes matches the held notes against those candidates, so each one continues, glides
 * or ends. expireRecentTriggers then drops old refusals, and selectCandidates marks the unmatched
 * candidates that pass the start guards for limitAndSchedule. The steps share the engine's note
 * tables and must run in this order, because selection reads the matched flags and the trigger
 * list that the earlier steps leave.
 */
#include "engine/scan/ScanEngine.h"

#include "common/Clamp.h"

#include <algorithm>
#include <cmath>

namespace qz
{
namespace
{
// Bucket arithmetic is single precision throughout; the clamp keeps a stray NaN or huge height from
// reaching an undefined integer conversion.
int floorBucket (float x) noexcept { return static_cast<int> (std::floor (clampf (x, -1.0e6f, 1.0e6f))); }

// Keeps a bucket while the position stays within 0.3 of a bucket below it or 0.3 above its top edge,
// so a line wobbling on a row boundary does not flip between two notes.
bool withinHysteresis (float x, int bucket) noexcept
{
    // Example: for bucket 5 the note is kept while x stays in 4.7..6.3.
    const float b = static_cast<float> (bucket);
    return b - 0.3f <= x && x <= b + 1.3f;
}

// A trace entry is a single point (every y equal), so the plain path gives it one bucket, while
// under glide it counts as a non-grid line.
PlaybackIndex::Entry traceEntry (const PlaybackIndex::TracePath& path, int column) noexcept
{
    PlaybackIndex::Entry e;
    e.uid = path.uid;
    e.strokeIndex = path.strokeIndex;
    e.colour = path.colour;
    e.isLine = 1;
    e.widthCode = PlaybackIndex::kGridWidthCode;
    e.runIndex = 0;
    e.isGrid = 0;
    e.sound = path.sound;
    const float y = path.y[static_cast<std::size_t> (column)];
    e.yMin = e.yMax = e.yIn = e.yOut = y;
    return e;
}
} // namespace

void ScanEngine::evaluateColumn (int column, double evalPpq, double nowPpq, int sampleOffset)
{
    if (index == nullptr)
        return;
    column = clampi (column, 0, kColumns - 1);

    ColumnWork work;
    // The 0.25 floor keeps a zero or negative loop length from dividing by zero.
    const double L = std::max (settings.loopPpq, 0.25);
    // This is the column's start in the loop pass that holds evalPpq, moved by one loop so that it
    // lies after evalPpq - L/2 and at most one column past evalPpq. Example: L=4, evalPpq=7.99,
    // column 0 gives 4, which is below 5.99, so it becomes 8 (the next pass). With evalPpq=4.001,
    // column 1023 gives 7.996, which becomes 3.996.
    double columnPpq = std::floor (evalPpq / L) * L + column * L / 1024.0;
    if (columnPpq > evalPpq + L / 1024.0)
        columnPpq -= L;
    else if (columnPpq < evalPpq - L / 2.0)
        columnPpq += L;
    work.columnPpq = columnPpq;
    // Half a quantise step, or zero when quantising is off.
    work.lookahead = settings.quantGrid > 0.0 ? settings.quantGrid / 2.0 : 0.0;
    work.evalPpq = evalPpq;
    work.nowPpq = nowPpq;
    work.sampleOffset = sampleOffset;

    makeCandidates (column, work);
    updateHeldNotes (work);
    expireRecentTriggers (work);
    // Held notes are already updated at this point, so a column that has emptied still ends the
    // notes that left it.
    if (work.candidateCount == 0)
        return;
    selectCandidates (work);
    if (work.selectedCount == 0)
        return;
    limitAndSchedule (work);
}

void ScanEngine::makeCandidates (int column, ColumnWork& work) const noexcept
{
    // Example: 7 notes over 2 octaves give 15 buckets. A height y maps to (1-y)*buckets, so a
    // smaller y gives a higher bucket.
    const float buckets = static_cast<float> (settings.pitchMap.noteCount() * settings.pitchMap.octaves + 1);

    auto addEntry = [&] (const PlaybackIndex::Entry& e) {
        // Only non-grid lines glide; dots and grid runs are always voiced as plain notes.
        if (settings.glide && e.isLine != 0 && e.isGrid == 0)
            addGlideCandidate (e, buckets, work);
        else
            addPlainCandidates (e, buckets, work);
    };

    // In trace mode the column's entries are ignored, and an invalid trace adds nothing.
    if (settings.trace)
    {
        if (index->trace.valid != 0)
            addEntry (traceEntry (index->trace, column));
        return;
    }

    const auto& col = index->columns[static_cast<std::size_t> (column)];
    const int n = clampi (col.count, 0, PlaybackIndex::kMaxEntries);
    for (int i = 0; i < n && work.candidateCount < kMaxCandidates; ++i)
        addEntry (col.entries[static_cast<std::size_t> (i)]);
}

void ScanEngine::addGlideCandidate (const PlaybackIndex::Entry& e, float buckets, ColumnWork& work) const noexcept
{
    if (work.candidateCount >= kMaxCandidates)
        return;
    const ActiveNote* held = findHeld (e.uid, e.runIndex);
    // A held run keeps its current bucket as the start, so the glide is measured from the pitch
    // that is sounding now.
    const int start = held != nullptr ? held->bucket : floorBucket ((1.0f - e.yIn) * buckets);
    const float x = (1.0f - e.yOut) * buckets;
    // The target comes from the exit height, unless it still lies within the start bucket's
    // hysteresis.
    const int target = withinHysteresis (x, start) ? start : floorBucket (x);
    const int note = noteForBucket (start, e.sound);

    if (held == nullptr)
    {
        // The duplicate check applies only to new notes; a held run is always listed, so
        // updateHeldNotes can match it.
        for (int i = 0; i < work.candidateCount; ++i)
        {
            const auto& c = work.candidates[i];
            if (c.colour == e.colour && c.note == note && (c.uid != e.uid || c.part != e.runIndex))
                return; // another stroke (or another run of this one) already plays this note
        }
    }

    Candidate& c = work.candidates[work.candidateCount++];
    c.uid = e.uid;
    c.strokeIndex = e.strokeIndex;
    c.colour = e.colour;
    c.bucket = start;
    c.note = note;
    c.isDot = false;
    c.width = static_cast<float> (e.widthCode) / 4000.0f;
    c.selected = false;
    c.part = e.runIndex;
    c.targetBucket = target;
    c.isGrid = false;
    c.sound = e.sound;
}

void ScanEngine::addPlainCandidates (const PlaybackIndex::Entry& e, float buckets, ColumnWork& work) const noexcept
{
    // This is the first held note of the uid in any run. It lends its bucket to the hysteresis
    // below.
    const ActiveNote* previous = nullptr;
    for (const auto& a : activeNotes)
        if (a.active && ! a.stepFlag && a.offPpq < 0.0 && a.uid == e.uid)
        {
            previous = &a;
            break;
        }

    // A comes from yMin and is the higher bucket; B comes from yMax. Example: span 5 gives B, B+2
    // and A=B+5, span 7 adds B+4, and span 2 gives B and A.
    const int A = floorBucket ((1.0f - e.yMin) * buckets);
    const int B = floorBucket ((1.0f - e.yMax) * buckets);
    const int span = A - B;

    // A line spanning several rows is voiced as a chord of up to four notes, a third or more apart.
    int bucketList[4];
    int bucketCount = 0;
    if (e.isLine != 0 && span >= 2)
    {
        bucketList[bucketCount++] = B;
        if (span >= 4)
            bucketList[bucketCount++] = B + 2;
        if (span >= 6)
            bucketList[bucketCount++] = B + 4;
        bucketList[bucketCount++] = A;
    }
    else
    {
        const float x = (1.0f - (e.yMin + e.yMax) / 2.0f) * buckets;
        int b = floorBucket (x);
        if (previous != nullptr && withinHysteresis (x, previous->bucket))
            b = previous->bucket;
        bucketList[bucketCount++] = b;
    }

    for (int k = 0; k < bucketCount && work.candidateCount < kMaxCandidates; ++k)
    {
        const int bucket = bucketList[k];
        const int note = noteForBucket (bucket, e.sound);
        bool duplicate = false;
        for (int i = 0; i < work.candidateCount && ! duplicate; ++i)
        {
            const auto& c = work.candidates[i];
            // Only other strokes count as duplicates; one uid may add several notes on one pitch.
            duplicate = c.colour == e.colour && c.note == note && c.uid != e.uid;
        }
        if (duplicate)
            continue;

        Candidate& c = work.candidates[work.candidateCount++];
        c.uid = e.uid;
        c.strokeIndex = e.strokeIndex;
        c.colour = e.colour;
        c.bucket = bucket;
        c.note = note;
        c.isDot = e.isLine == 0;
        c.width = static_cast<float> (e.widthCode) / 4000.0f;
        c.selected = false;
        c.part = e.runIndex;
        c.targetBucket = bucket;
        c.isGrid = e.isGrid != 0;
        c.sound = e.sound;
    }
}

void ScanEngine::endHeldNote (ActiveNote& note, const ColumnWork& work) noexcept
{
    // A note lasts at least minNoteLen, however briefly its stroke stayed in the column.
    note.offPpq = std::max (note.startPpq + settings.minNoteLen, work.columnPpq);
    noteTimedEnd (note.offPpq);
    if (work.nowPpq + 1e-9 >= note.offPpq)
        release (note, work.sampleOffset, work.nowPpq);
}

void ScanEngine::updateHeldNotes (ColumnWork& work) noexcept
{
    for (int i = 0; i < work.candidateCount; ++i)
        work.matched[i] = false;

    for (auto& a : activeNotes)
    {
        // Dots and timed notes end by their own offPpq and are skipped here.
        if (! a.active || a.stepFlag || a.offPpq >= 0.0)
            continue;

        // A continuing candidate is not marked matched, so it reaches selection, where
        // anyActiveWithBucket refuses it.
        if (matchesByBucket (a.strokeIndex))
        {
            bool continues = false;
            for (int i = 0; i < work.candidateCount && ! continues; ++i)
                continues = work.candidates[i].uid == a.uid && work.candidates[i].bucket == a.bucket;
            if (! continues)
                endHeldNote (a, work);
            continue;
        }

        int match = -1;
        // Only the first candidate with the same uid and part is matched. Marking it keeps it from
        // also starting as a new note.
        for (int i = 0; i < work.candidateCount; ++i)
            if (work.candidates[i].uid == a.uid && work.candidates[i].part == a.part)
            {
                match = i;
                break;
            }
        if (match < 0)
        {
            endHeldNote (a, work);
            continue;
        }
        work.matched[match] = true;
        const Candidate& c = work.candidates[match];
        const int target = noteForBucket (c.targetBucket, c.sound);
        // If glideNote finds no room, the note keeps its pitch and the glide is tried again at the
        // next column.
        if (target != a.note)
            glideNote (a, target, c.targetBucket, work.nowPpq, work.sampleOffset);
    }
}

void ScanEngine::expireRecentTriggers (const ColumnWork& work) noexcept
{
    // Example: a loop of 4 quarter notes gives 0.015625.
    const double fourColumns = settings.loopPpq * 4.0 / 1024.0;
    for (auto& r : recentTriggers)
        if (r.active && work.columnPpq - r.ppq > fourColumns)
            r.active = false;
}

bool ScanEngine::passesStartGuards (const Candidate& c, double tq) const noexcept
{
    // A gliding run that is already held refuses any new start of its own.
    if (! c.isDot && ! matchesByBucket (c.strokeIndex) && findHeld (c.uid, c.part) != nullptr)
        return false; // its run already sounds and glides instead
    if (anyActiveWithBucket (c.uid, c.bucket))
        return false;
    for (const auto& p : pendingStarts)
        if (p.active && p.uid == c.uid && p.bucket == c.bucket)
            return false;
    for (const auto& r : recentTriggers)
        if (r.active && r.uid == c.uid && r.bucket == c.bucket)
            return false;
    // Dots are exempt from the per-stroke gap.
    if (! c.isDot && tq - strokeLastStart[strokeSlot (c.strokeIndex)] < settings.strokeGap - 0.0001)
        return false;
    const double gap = c.isGrid ? settings.gridNoteGap : settings.noteGap;
    // The 0.0001 slack lets a start that lands exactly one gap later pass despite rounding.
    if (tq - noteLastStart[clampi (c.colour, 0, kChannels - 1)][noteColumn (c.note)] < gap - 0.0001)
        return false;
    for (const auto& a : activeNotes)
        if (a.active && a.offPpq < 0.0 && a.channel == c.colour + 1 && a.note == c.note)
            return false; // a held note of another stroke already plays this channel and note
    return true;
}

void ScanEngine::selectCandidates (ColumnWork& work) noexcept
{
    // The start guards measure gaps from the column time less the lookahead.
    const double tq = work.columnPpq - work.lookahead;
    work.selectedCount = 0;
    for (int i = 0; i < work.candidateCount; ++i)
    {
        if (work.matched[i] || ! passesStartGuards (work.candidates[i], tq))
            continue;
        work.candidates[i].selected = true;
        work.selected[work.selectedCount++] = i;
    }
}
} // namespace qz
