/*
 * Gives tests a reference-based window onto a ScanEngine's private tables and transport state, and
 * lets them call single steps (column evaluation, note start, all-notes-off) directly. Before
 * calling a step, a test points out() at its own array and sets capacity(), since steps write
 * events there.
 */
#pragma once

// The tests' one way into the scan engine's private tables and steps.

#include "engine/scan/ScanEngine.h"

namespace qz
{
struct ScanEngineProbe
{
    // The probe owns nothing; the engine must outlive it.
    ScanEngine& engine;

    // Where the engine writes its events when a test calls a step directly, not process().
    NoteEvent*& out() noexcept { return engine.out; }
    // Events written so far; raising it toward capacity leaves only the release reserve for the
    // next step.
    int32_t& count() noexcept { return engine.count; }
    int32_t& capacity() noexcept { return engine.capacity; }

    auto& activeNotes() noexcept { return engine.activeNotes; }
    auto& pendingStarts() noexcept { return engine.pendingStarts; }
    auto& recentTriggers() noexcept { return engine.recentTriggers; }
    auto& strokeLastStart() noexcept { return engine.strokeLastStart; }
    auto& noteRefCount() noexcept { return engine.noteRefCount; }
    // Per-stroke voice counts go through load and store, so these return values, not references.
    int strokeVoices (int slot) const noexcept { return engine.strokeVoices[slot].load(); }
    void setStrokeVoices (int slot, int voices) noexcept { engine.strokeVoices[slot].store (voices); }
    auto& shift() noexcept { return engine.shift; }
    int32_t& lastColumn() noexcept { return engine.lastColumn; }
    double& lastPpq() noexcept { return engine.lastPpq; }
    bool& wasPlaying() noexcept { return engine.wasPlaying; }

    void evaluateColumn (int column, double evalPpq, double nowPpq, int sampleOffset)
    {
        engine.evaluateColumn (column, evalPpq, nowPpq, sampleOffset);
    }
    void startNote (uint32_t uid, uint16_t strokeIndex, int channel, int bucket, int note, int velocity, int sound,
                    bool stepFlag, double ppq, int sampleOffset, bool held, uint8_t part)
    {
        engine.startNote (uid, strokeIndex, channel, bucket, note, velocity, sound, stepFlag, ppq, sampleOffset, held,
                          part);
    }
    void allNotesOff (int sampleOffset, double ppq) { engine.allNotesOff (sampleOffset, ppq); }
};
} // namespace qz
