#pragma once

#include "engine/model/NoteEvent.h"
#include "engine/index/PlaybackIndex.h"
#include "engine/scan/ScanEngine.h"

#include <array>
#include <memory>

class ZintarProcessor;

namespace qz
{
// An offline render must not hang or divide by zero on a tempo or a rate that is not a number:
// anything but a finite tempo of at least 20 bpm plays at 20 bpm, and an unusable rate renders at
// 48 kHz.
constexpr double kMinRenderBpm = 20.0;
constexpr double kFallbackRenderRate = 48000.0;

// The drawing played offline for a drag-out render: a playback index and a scan engine of its own,
// built from the processor's document and set up from its parameters the way the block driver sets
// up the live engine. Nothing here touches the live engine, index or voices, so the audio thread
// keeps playing while a render runs, and the result does not depend on the live playhead.
//
// One index is all a render needs: nothing else reads it, so the three-buffer hand-over of the live
// path would only add two more buffers to allocate and clear (two thirds of a short render's cost).
// The engine takes it exactly as it takes a newly published index.
//
// Message thread. The index and the engine are large: they live on the heap, not on the stack of the
// mouse handler that runs the render.
class OfflineScan
{
public:
    static constexpr int kEventCapacity = 512;

    // Builds the private index from the document and writes the engine's settings from the current
    // parameter values (read once, here).
    explicit OfflineScan (const ZintarProcessor& processor);

    // One block of the engine: writes the block's events; returns how many.
    int process (bool playing, double ppq, int numSamples, double ppqPerSample);

    const qz::NoteEvent& event (int i) const noexcept { return (*events)[(size_t) i]; }

    // The loop length and quantise grid the engine was given (the renders time the loop by these,
    // so a parameter moving during the render cannot split them).
    double loopPpq() const noexcept { return engine->settings.loopPpq; }
    double quantGrid() const noexcept { return engine->settings.quantGrid; }

private:
    std::unique_ptr<qz::PlaybackIndex> index;
    std::unique_ptr<qz::ScanEngine> engine;
    std::unique_ptr<std::array<qz::NoteEvent, kEventCapacity>> events;
};

} // namespace qz
