/*
 * Builds each new playback index into a buffer that is neither the latest published nor the one
 * the audio thread has marked, then publishes it with one atomic exchange, so the reader never
 * gets a half-written index.
 */
#include "engine/index/IndexPublisher.h"

#include "engine/model/ZintarDocument.h"

namespace qz
{
IndexPublisher::IndexPublisher()
{
    for (auto& b : buffers)
        b = std::make_unique<PlaybackIndex>();
    // Buffer 0 is published before any rebuild, so latestIndex is never null and the reader gets
    // an empty index until the first rebuild.
    indexInUse.store (nullptr);
    latestIndex.store (buffers[0].get());
}

int IndexPublisher::freeBuffer() const noexcept
{
    // Two pointers exclude at most two of three buffers; for example latest 0 and in use 1 leave
    // buffer 2.
    const PlaybackIndex* const latest = latestIndex.load();
    const PlaybackIndex* const inUse = indexInUse.load();
    for (int i = 0; i < kBuffers; ++i)
    {
        const PlaybackIndex* const candidate = buffers[(size_t) i].get();
        if (candidate != latest && candidate != inUse)
            return i;
    }
    return kBuffers - 1; // unreachable: three buffers, two pointers
}

const PlaybackIndex* IndexPublisher::rebuild (const CompositionModel& composition, const GridModel& grid)
{
    PlaybackIndex* const target = buffers[(size_t) freeBuffer()].get();
    // The build finishes before publication, and target is not yet latest, so the reader cannot
    // take it mid-build.
    builder.build (composition, grid, *target);
    latestIndex.exchange (target);
    return target;
}

const PlaybackIndex* IndexPublisher::rebuild (const ZintarDocument& document)
{
    return rebuild (document.composition, document.grid);
}
} // namespace qz
