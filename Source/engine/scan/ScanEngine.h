#pragma once

#include "engine/index/PlaybackIndex.h"
#include "engine/model/Pens.h"
#include "engine/model/NoteEvent.h"
#include "engine/scan/ScanSettings.h"

#include <atomic>
#include <cstdint>

namespace qz
{
// The board and other threads read and set these without a lock.
static_assert (std::atomic<int32_t>::is_always_lock_free);
static_assert (std::atomic<bool>::is_always_lock_free);

// Turns the published playback index and the transport position into timed note events, block by
// block. The loop is cut into the index's 1024 columns; every column the play position (plus half a
// quantise step of lookahead) crosses is evaluated: held notes continue, glide or end, new notes pass
// the start guards and the voicing limiter and start at once or on the quantise grid.
//
// Real-time safe: fixed tables only, no allocation, no lock, no system call. The block driver (or an
// offline render's private engine) writes the settings before every process() call. Audio thread only,
// except cutNotesRequest (set from anywhere) and strokeSounding (read by the board while painting).
class ScanEngine
{
public:
    static constexpr int kColumns = PlaybackIndex::kColumns;
    static constexpr int kMaxActive = 64;
    static constexpr int kMaxPending = 64;
    static constexpr int kMaxRecent = 96;
    static constexpr int kMaxCandidates = 96;
    static constexpr int kChannels = 16;
    static constexpr int kNotes = 128;
    static constexpr int kStrokeSlots = 1024;
    static constexpr int kEngineChannels = kPenColours; // colours 0..8 play on channels 1..9
    static constexpr double kNever = -1e9;
    // The coarsest rounding of positions met in hosts: whole ticks of 1/1920 quarter note, so that
    // consecutive blocks may disagree by up to a tick either way; twice that is still continuous.
    static constexpr double kHostRoundingPpq = 2.0 / 1920.0;

    // Room kept in every block's event array for the releases: one note-off per engine note plus one
    // channel-off per engine channel. Note-ons and glides only go in while this room is left, so a
    // busy block can lose starts but never a note-off or a channel-off.
    static constexpr int kReleaseReserve = kMaxActive + kEngineChannels;

    struct ActiveNote
    {
        bool active = false;
        uint32_t uid = 0;
        uint16_t strokeIndex = 0;
        int32_t bucket = 0;
        int32_t note = 60;
        int32_t channel = 1;
        int32_t velocity = 96;
        int32_t sound = 0;
        double startPpq = 0.0;
        double offPpq = -1.0;  // negative: held until the drawing ends it
        bool stepFlag = false; // from a dot: lasts settings.stepLen
        uint8_t part = 0;      // run index of the entry that started it
    };

    struct PendingStart
    {
        bool active = false;
        uint32_t uid = 0;
        uint16_t strokeIndex = 0;
        int32_t bucket = 0;
        int32_t note = 60;
        int32_t channel = 1;
        int32_t velocity = 96;
        int32_t sound = 0;
        double startPpq = 0.0;
        bool stepFlag = false;
        uint8_t part = 0;
    };

    struct RecentTrigger
    {
        bool active = false;
        uint32_t uid = 0;
        int32_t bucket = 0;
        double ppq = 0.0; // column time it was refused at
    };

    // One note a column asks for.
    struct Candidate
    {
        uint32_t uid = 0;
        uint16_t strokeIndex = 0;
        int32_t colour = 0;
        int32_t bucket = 0;
        int32_t note = 0;
        bool isDot = false;
        float width = 0.0f;
        bool selected = false;
        uint8_t part = 0;
        int32_t targetBucket = 0;
        bool isGrid = false;
        uint8_t sound = 0;
    };

    ScanEngine();
    ScanEngine (const ScanEngine&) = delete;
    ScanEngine& operator= (const ScanEngine&) = delete;

    // --- Written by the owner before each process() ------------------------------------------------
    const PlaybackIndex* index = nullptr;
    ScanSettings settings;
    bool indexChanged = false;                   // a new index: the column under the playhead is evaluated again
    bool configChanged = false;                  // settings that change what sounds: every note ends, then starts anew
    std::atomic<bool> cutNotesRequest { false }; // from any thread: every note ends at the next block

    // --- Operations ----------------------------------------------------------------------------------
    // Walks one block sample by sample and writes its events (non-decreasing sampleOffset) into
    // outEvents; returns how many.
    int process (bool playing, double ppq, int numSamples, double ppqPerSample, NoteEvent* outEvents, int outCapacity);

    // Per sound, the octave shift that centres its playable range on the board's pitch range.
    void rebuildShifts();

    // --- Reading ---------------------------------------------------------------------------------------
    int activeCount() const;
    // Whether rebuildShifts has run at least once. The engine cannot see the pitch map change (its
    // owner writes the settings), so the owner rebuilds the shifts when it changes the map.
    bool shiftsBuilt() const noexcept { return shiftsReady; }
    // Whether a note of the stroke (or grid run) with this index sounds; from any thread.
    bool strokeSounding (int strokeIndex) const noexcept
    {
        return strokeVoices[strokeSlot (strokeIndex)].load (std::memory_order_relaxed) > 0;
    }
    // What the debug overlay shows: the last note started or glided to and its bucket (-1 before any), the
    // column evaluated last and how many notes sound.
    int debugNote() const noexcept { return dbgNote; }
    int debugBucket() const noexcept { return dbgBucket; }
    int debugColumn() const noexcept { return dbgColumn; }
    int debugActive() const noexcept { return dbgActive; }

    // How far a block may start behind where the previous one ended and still continue it: the
    // hosts' rounding, or a quarter of the block (at most a quarter note) when that is more.
    static double continuityTolerance (int numSamples, double ppqPerSample) noexcept;

    // The column of a transport position (no lookahead).
    int columnOf (double ppq) const noexcept;

    // The MIDI note of a bucket for a sound: the pitch map's note plus the sound's octave shift when
    // fitting is on, in 0..127.
    int noteForBucket (int bucket, int sound) const noexcept;

    static int channelRow (int channel) noexcept
    {
        return channel <= 0 ? 0 : (channel > kChannels ? kChannels - 1 : channel - 1);
    }
    static int noteColumn (int note) noexcept { return note < 0 ? 0 : (note > kNotes - 1 ? kNotes - 1 : note); }
    static int strokeSlot (int strokeIndex) noexcept
    {
        return strokeIndex < 0 ? 0 : (strokeIndex >= kStrokeSlots ? kStrokeSlots - 1 : strokeIndex);
    }

private:
    friend struct ScanEngineProbe; // the tests' way in

    // --- Position state ---------------------------------------------------------------------------------
    bool reevaluateColumn = false;
    bool wasPlaying = false;
    int16_t shift[kSounds] {};
    bool shiftsReady = false;
    int32_t lastColumn = 0;
    double lastPpq = 0.0;

    // --- Note tables -------------------------------------------------------------------------------------
    ActiveNote activeNotes[kMaxActive];
    PendingStart pendingStarts[kMaxPending];
    RecentTrigger recentTriggers[kMaxRecent];
    uint8_t noteRefCount[kChannels][kNotes] {};
    double strokeLastStart[kStrokeSlots];
    double noteLastStart[kChannels][kNotes];
    std::atomic<int32_t> strokeVoices[kStrokeSlots]; // sounding notes per stroke, read by the board
    int32_t dbgColumn = 0;
    int32_t dbgActive = 0;
    int32_t dbgNote = -1;
    int32_t dbgBucket = -1;

    // --- The block's events --------------------------------------------------------------------------------
    NoteEvent* out = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    // What one column evaluation works on; lives on the stack of evaluateColumn.
    struct ColumnWork
    {
        double columnPpq = 0.0;
        double lookahead = 0.0;
        double evalPpq = 0.0;
        double nowPpq = 0.0;
        int sampleOffset = 0;
        int candidateCount = 0;
        int selectedCount = 0;
        Candidate candidates[kMaxCandidates];
        bool matched[kMaxCandidates] {};
        int selected[kMaxCandidates] {};
    };

    // Grid runs keep their notes by bucket also under Glide: a grid run is a vertical block of one
    // value that may sound as a chord, and matching its notes by uid and part would glide every
    // chord note onto the lowest one.
    bool matchesByBucket (uint16_t strokeIndex) const noexcept
    {
        return ! settings.glide || strokeIndex >= PlaybackIndex::kGridStrokeBase;
    }

    // Steps of process(): a block that does not play, the transport followed (a start, a jump or a
    // change ends every note), and the block's samples swept through the columns.
    void stopped (double ppq) noexcept;
    void followTransport (double ppq, double tolerance) noexcept;
    void sweep (double ppq, int numSamples, double ppqPerSample, double tolerance) noexcept;

    // Decides one column: held notes continue, glide or end; candidates that pass the start guards go
    // through the voicing limiter and start now or on the quantise grid.
    void evaluateColumn (int column, double evalPpq, double nowPpq, int sampleOffset);

    void startNote (uint32_t uid, uint16_t strokeIndex, int channel, int bucket, int note, int velocity, int sound,
                    bool stepFlag, double ppq, int sampleOffset, bool held, uint8_t part);
    void allNotesOff (int sampleOffset, double ppq);
    // Forgets when strokes and notes last started and which strokes sound (start guards start afresh).
    void clearStartHistory() noexcept;

    // Events of both kinds: releases may use the whole array, onsets only what the release reserve
    // leaves.
    bool emit (const NoteEvent& event) noexcept;
    bool roomForOnset() const noexcept;
    bool emitOnset (const NoteEvent& event) noexcept;

    // Ends a note (the shared release step); false when its note-off found no room and the note stays.
    bool release (ActiveNote& note, int sampleOffset, double ppq) noexcept;
    // Moves a held note to another pitch; false (nothing changed) when the glide event has no room.
    bool glideNote (ActiveNote& note, int newNote, int newBucket, double nowPpq, int sampleOffset) noexcept;
    void endHeldNote (ActiveNote& note, const ColumnWork& work) noexcept;

    void releaseDueNotes (int sampleOffset, double t) noexcept;
    void startDuePending (int sampleOffset, double t) noexcept;
    bool uidInColumn (uint32_t uid, int column) const noexcept;

    // Steps of evaluateColumn.
    void makeCandidates (int column, ColumnWork& work) const noexcept;
    void addGlideCandidate (const PlaybackIndex::Entry& entry, float buckets, ColumnWork& work) const noexcept;
    void addPlainCandidates (const PlaybackIndex::Entry& entry, float buckets, ColumnWork& work) const noexcept;
    void updateHeldNotes (ColumnWork& work) noexcept;
    void expireRecentTriggers (const ColumnWork& work) noexcept;
    void selectCandidates (ColumnWork& work) noexcept;
    bool passesStartGuards (const Candidate& c, double tq) const noexcept;
    void limitAndSchedule (ColumnWork& work) noexcept;
    int acceptVoicing (ColumnWork& work, int* accepted) noexcept;
    void scheduleOrStart (const Candidate& c, int velocity, const ColumnWork& work) noexcept;
    void glideFollowUp (const Candidate& c, const ColumnWork& work) noexcept;

    const ActiveNote* findHeld (uint32_t uid, uint8_t part) const noexcept;
    ActiveNote* findHeld (uint32_t uid, uint8_t part) noexcept;
    bool anyActiveWithBucket (uint32_t uid, int bucket) const noexcept;
    void noteTimedEnd (double offPpq) noexcept;

    // Lower bounds of the next due note-off and scheduled start, so that the per-sample work can skip
    // the slot scans while nothing is due.
    double nextOffPpq;
    double nextPendingPpq;
};
} // namespace qz
