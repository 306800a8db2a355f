/*
 * Plays the drawing offline: the constructor builds a private index from the processor's document,
 * hands it to a fresh engine and writes the engine's settings; process then runs the engine one
 * block at a time into a fixed heap buffer of 512 events, read back through event().
 */
#include "plugin/export/OfflineScan.h"

#include "plugin/PluginProcessor.h"
#include "engine/index/IndexBuilder.h"

namespace qz
{
OfflineScan::OfflineScan (const ZintarProcessor& processor)
    : index (std::make_unique<qz::PlaybackIndex>()), engine (std::make_unique<qz::ScanEngine>()),
      events (std::make_unique<std::array<qz::NoteEvent, kEventCapacity>>())
{
    qz::IndexBuilder().build (processor.document.composition, processor.document.grid, *index);
    engine->index = index.get();
    // The engine takes the index as a newly published one on its next block.
    engine->indexChanged = true;
    // A fresh engine has no valid octave shifts, so this also rebuilds them.
    processor.writeEngineSettings (*engine);
}

int OfflineScan::process (bool playing, double ppq, int numSamples, double ppqPerSample)
{
    // The engine writes at most kEventCapacity events into the buffer per block.
    return engine->process (playing, ppq, numSamples, ppqPerSample, events->data(), kEventCapacity);
}

} // namespace qz
