#include <gtest/gtest.h>

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"
#include "engine/index/IndexPublisher.h"
#include "engine/model/ZintarDocument.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace qz;

namespace
{
struct PublisherFixture : ::testing::Test
{
    CompositionModel composition;
    GridModel grid;
    IndexPublisher publisher;

    int indexOf (const PlaybackIndex* p) const
    {
        for (int i = 0; i < IndexPublisher::kBuffers; ++i)
            if (publisher.buffer (i) == p)
                return i;
        return -1;
    }
    int latest() const { return indexOf (publisher.latestIndex.load()); }
    int inUse() const { return indexOf (publisher.indexInUse.load()); }
    PlaybackIndex* raw (int i) { return const_cast<PlaybackIndex*> (publisher.buffer (i)); }
    int rebuild() { return indexOf (publisher.rebuild (composition, grid)); }
};

// An atomic-like pointer whose loads walk through a fixed list of values, to drive the reader's retries.
struct ScriptedLatest
{
    std::vector<PlaybackIndex*> values;
    mutable size_t loads = 0;
    PlaybackIndex* load (std::memory_order) const
    {
        const size_t i = loads++;
        return values[i < values.size() ? i : values.size() - 1];
    }
};

struct RecordingInUse
{
    std::vector<PlaybackIndex*> marks;
    PlaybackIndex* exchange (PlaybackIndex* p, std::memory_order)
    {
        PlaybackIndex* old = marks.empty() ? nullptr : marks.back();
        marks.push_back (p);
        return old;
    }
};

// The stamp a build carries: a stroke across the whole board whose uid and height encode it.
Stroke stampStroke (std::uint32_t stamp)
{
    Stroke s;
    s.uid = stamp;
    const float y = static_cast<float> (stamp % 997) / 997.0f;
    for (int i = 0; i <= 8; ++i)
        s.points.push_back ({ static_cast<float> (i) / 8.0f, y, 0.0f });
    s.colour = static_cast<int> (stamp % 9);
    s.computeDerived();
    return s;
}

// True when every column and the Trace path of `index` come from one and the same stamped build.
bool isWholeStampedBuild (const PlaybackIndex& index)
{
    if (index.trace.valid != 1)
        return false;
    const std::uint32_t stamp = index.trace.uid;
    const float y = static_cast<float> (stamp % 997) / 997.0f;
    for (const auto& column : index.columns)
    {
        if (column.count != 1)
            return false;
        const auto& e = column.entries[0];
        if (e.uid != stamp || e.colour != stamp % 9 || e.yMin != y || e.yMax != y)
            return false;
    }
    for (int i = 0; i < PlaybackIndex::kTracePoints; i += 97)
        if (index.trace.y[(size_t) i] != y)
            return false;
    return true;
}
} // namespace

TEST_F (PublisherFixture, StartsWithAnEmptyBufferZeroPublished)
{
    EXPECT_EQ (latest(), 0);
    EXPECT_EQ (publisher.indexInUse.load(), nullptr);
    for (int i = 0; i < IndexPublisher::kBuffers; ++i)
    {
        ASSERT_NE (publisher.buffer (i), nullptr);
        EXPECT_EQ (publisher.buffer (i)->trace.valid, 0);
        for (const auto& column : publisher.buffer (i)->columns)
            ASSERT_EQ (column.count, 0);
    }
}

TEST_F (PublisherFixture, RebuildsAlternateBetweenOneAndZeroBeforeAnyBlock)
{
    for (int expected : { 1, 0, 1, 0, 1 })
    {
        EXPECT_EQ (rebuild(), expected);
        EXPECT_EQ (latest(), expected);
    }
}

TEST_F (PublisherFixture, RebuildWritesTheBufferNeitherLatestNorInUse)
{
    // clang-format off
    const struct { int latest; int inUse; int chosen; } cases[] = {
        { 1, 1, 0 }, { 2, 0, 1 }, { 0, 1, 2 }, { 1, 0, 2 }, { 0, -1, 1 }, { 2, -1, 0 }, { 2, 2, 0 }, { 0, 0, 1 },
    };
    // clang-format on
    for (const auto& tc : cases)
    {
        publisher.latestIndex.store (raw (tc.latest));
        publisher.indexInUse.store (tc.inUse < 0 ? nullptr : raw (tc.inUse));
        EXPECT_EQ (publisher.freeBuffer(), tc.chosen);
        EXPECT_EQ (rebuild(), tc.chosen);
        EXPECT_EQ (latest(), tc.chosen);
        EXPECT_EQ (inUse(), tc.inUse); // the writer never touches the reader's mark
    }
}

TEST_F (PublisherFixture, ReaderMarksTheLatestAndKeepsItUntilAPublication)
{
    rebuild();
    const PlaybackIndex* first = publisher.acquire();
    EXPECT_EQ (first, publisher.buffer (1));
    EXPECT_EQ (inUse(), 1);
    EXPECT_EQ (publisher.acquire(), first); // nothing new: same index, nothing to re-evaluate
    EXPECT_EQ (inUse(), 1);
}

TEST_F (PublisherFixture, MarkedBufferIsNotReusedWhileMarked)
{
    composition.strokes.push_back (stampStroke (11));
    rebuild(); // buffer 1
    const PlaybackIndex* playing = publisher.acquire();
    ASSERT_EQ (indexOf (playing), 1);

    composition.strokes[0] = stampStroke (12);
    EXPECT_EQ (rebuild(), 0);
    composition.strokes[0] = stampStroke (13);
    EXPECT_EQ (rebuild(), 2); // 0 is latest, 1 is marked
    EXPECT_EQ (playing->trace.uid, 11u);
    EXPECT_TRUE (isWholeStampedBuild (*playing));

    const PlaybackIndex* next = publisher.acquire(); // the newest of the two publications
    EXPECT_EQ (indexOf (next), 2);
    EXPECT_EQ (next->trace.uid, 13u);
    EXPECT_EQ (rebuild(), 0); // 1 is free again only now, but 0 comes first
    EXPECT_EQ (rebuild(), 1);
}

TEST_F (PublisherFixture, RebuildFromTheDocumentUsesBothLayers)
{
    ZintarDocument document;
    document.composition.strokes.push_back (stampStroke (5));
    document.grid.paint (3, 2, 1, 1);
    const PlaybackIndex* built = publisher.rebuild (document);
    EXPECT_EQ (built, publisher.latestIndex.load());
    EXPECT_EQ (built->trace.uid, 5u);
    EXPECT_EQ (built->columns[3 * 64].count, 2);
    EXPECT_EQ (built->columns[3 * 64].entries[1].isGrid, 1);
}

TEST (IndexReader, RetriesWhileTheLatestMovesAndGivesUpWithoutReadingAnything)
{
    PlaybackIndex* a = reinterpret_cast<PlaybackIndex*> (std::uintptr_t { 0x1000 });
    PlaybackIndex* b = reinterpret_cast<PlaybackIndex*> (std::uintptr_t { 0x2000 });
    const struct
    {
        std::vector<PlaybackIndex*> loads;
        PlaybackIndex* result;
        size_t marks;
    } cases[] = {
        { { a, a }, a, 1 },                      // steady: one mark, two loads
        { { a, b, b }, b, 2 },                   // a publication between the loads: move on to it
        { { a, b, a, b, b }, b, 4 },             // settles on the fourth mark
        { { a, b, a, b, a, b, a }, nullptr, 4 }, // never settles: nothing is taken
    };
    for (const auto& tc : cases)
    {
        ScriptedLatest latest { tc.loads };
        RecordingInUse inUse;
        EXPECT_EQ (takeNewestIndex (latest, inUse, IndexPublisher::kMaxMarks), tc.result);
        EXPECT_EQ (inUse.marks.size(), tc.marks);
        EXPECT_LE (latest.loads, 5u);
        if (tc.result != nullptr)
        {
            EXPECT_EQ (inUse.marks.back(), tc.result); // what is returned is what is marked
        }
    }
}

// A writer rebuilding and publishing as fast as it can against a reader taking an index per "block"
// and checking that it is one whole build. Run it under ThreadSanitizer too.
TEST (IndexPublisherStress, ReaderOnlySeesWholeBuilds)
{
    IndexPublisher publisher;
    CompositionModel composition;
    GridModel grid;
    composition.strokes.push_back (stampStroke (1));
    publisher.rebuild (composition, grid);

    constexpr int kPublications = 1500;
    std::atomic<bool> writerDone { false };
    std::atomic<int> tornReads { 0 };
    int blocks = 0, skipped = 0, changes = 0;

    std::thread reader ([&] {
        const PlaybackIndex* playing = nullptr;
        while (! writerDone.load())
        {
            const PlaybackIndex* p = publisher.acquire();
            ++blocks;
            if (p == nullptr)
            {
                ++skipped;
                continue;
            }
            changes += p != playing ? 1 : 0;
            playing = p;
            if (! isWholeStampedBuild (*p))
                tornReads.fetch_add (1);
        }
    });

    for (std::uint32_t stamp = 2; stamp < 2 + kPublications; ++stamp)
    {
        composition.strokes[0] = stampStroke (stamp);
        publisher.rebuild (composition, grid);
    }
    writerDone.store (true);
    reader.join();

    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_GT (blocks, 0);
    EXPECT_LE (skipped, blocks);
    EXPECT_GT (changes, 0);
    EXPECT_TRUE (isWholeStampedBuild (*publisher.acquire()));
    EXPECT_EQ (publisher.acquire()->trace.uid, 1u + kPublications);
}
