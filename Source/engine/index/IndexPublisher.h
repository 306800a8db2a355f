#pragma once

#include "engine/index/IndexBuilder.h"
#include "engine/index/PlaybackIndex.h"

#include <array>
#include <atomic>
#include <memory>

namespace qz
{
class CompositionModel;
class GridModel;
class ZintarDocument;

static_assert (std::atomic<PlaybackIndex*>::is_always_lock_free, "the audio thread must take the index without a lock");

// The reader's side of the hand-over, written against any pair of atomics so that its retry path can
// be driven deterministically. Marks the newest published index as in use and returns it once a
// re-check shows it is still the newest, so no writer can have chosen it. If the newest index keeps
// changing for kMaxMarks marks, returns null: the caller then reads no index for this block rather
// than one a writer may be rewriting.
template <typename LatestAtomic, typename InUseAtomic>
PlaybackIndex* takeNewestIndex (LatestAtomic& latest, InUseAtomic& inUse, int maxMarks) noexcept
{
    PlaybackIndex* p = latest.load (std::memory_order_seq_cst);
    for (int mark = 0; mark < maxMarks; ++mark)
    {
        inUse.exchange (p, std::memory_order_seq_cst);
        PlaybackIndex* const now = latest.load (std::memory_order_seq_cst);
        if (now == p)
            return p;
        p = now;
    }
    return nullptr;
}

// Hands the playback index from its writer to the audio thread (one reader) through three
// preallocated buffers, without locks or waiting on the reader's side. One writer at a time: an owner
// that builds from more than one thread serialises its rebuilds itself. The writer only ever writes
// the buffer that is neither the latest published nor the one the reader has marked.
class IndexPublisher
{
public:
    static constexpr int kBuffers = 3;
    static constexpr int kMaxMarks = 4;

    IndexPublisher();
    IndexPublisher (const IndexPublisher&) = delete;
    IndexPublisher& operator= (const IndexPublisher&) = delete;

    // Writer (one at a time): builds the drawing into a free buffer and publishes it.
    // Returns the buffer published.
    const PlaybackIndex* rebuild (const CompositionModel& composition, const GridModel& grid);
    const PlaybackIndex* rebuild (const ZintarDocument& document);

    // Reader (audio thread, once per block): the index to scan for this block, marked as in use until
    // the next call; null when no index could be taken safely (scan nothing this block). The mark stays
    // after the block so that the buffer the engine still points at stays protected.
    const PlaybackIndex* acquire() noexcept { return takeNewestIndex (latestIndex, indexInUse, kMaxMarks); }

    // Buffer 0, 1 or 2 (read by the tests and the benchmarks).
    const PlaybackIndex* buffer (int i) const noexcept { return buffers[(size_t) i].get(); }

    // The buffer the next rebuild would write: the first that is neither latest nor in use.
    int freeBuffer() const noexcept;

private:
    std::array<std::unique_ptr<PlaybackIndex>, kBuffers> buffers;

public:
    // Most recently published buffer; never null. The writer may read it without marking, because
    // writes never go into the latest buffer.
    std::atomic<PlaybackIndex*> latestIndex { nullptr };
    // The buffer the audio thread last marked; null until the first block. Written only by acquire().
    std::atomic<PlaybackIndex*> indexInUse { nullptr };

    IndexBuilder builder;
};
} // namespace qz
