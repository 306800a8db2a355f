// Cost of the scan engine per audio block for a busy drawing: 512 strokes crossing the board so that
// most columns hold the full 24 entries. The "rt_pct" counter is the engine's share of the block's
// real-time budget at 48 kHz (goal: below 2); "allocs" counts heap allocations made inside the timed
// blocks (goal: 0).

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"
#include "engine/index/IndexBuilder.h"
#include "engine/model/NoteEvent.h"
#include "engine/scan/ScanEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace
{
std::atomic<long> allocations { 0 };
} // namespace

// Counts every allocation of the bench binary (the only replacement of the global allocator in it).
// GCC takes the free() in a replaced operator delete for a mismatch with operator new; it is not.
#if defined(__GNUC__) && ! defined(__clang__)
    #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr double kBpm = 120.0;

std::unique_ptr<qz::PlaybackIndex> busyIndex()
{
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    qz::CompositionModel composition;
    for (int s = 0; s < 512; ++s)
    {
        qz::Stroke stroke;
        stroke.colour = static_cast<int> (rng() % 9);
        stroke.tool = static_cast<int> (rng() % 4);
        stroke.width = 0.004f + 0.032f * unit (rng);
        float x = unit (rng) * 0.7f;
        float y = unit (rng);
        const int points = 40 + static_cast<int> (rng() % 80);
        for (int p = 0; p < points; ++p)
        {
            stroke.points.push_back ({ x, y, static_cast<float> (p) });
            x = std::fmin (1.0f, x + 0.006f * unit (rng));
            y = std::fmin (1.0f, std::fmax (0.0f, y + 0.05f * (unit (rng) - 0.5f)));
        }
        stroke.computeDerived();
        composition.addStroke (stroke);
    }
    qz::GridModel grid;
    for (int c = 0; c < 16; ++c)
        for (int row = 0; row < 12; row += 2)
            grid.paint (c, row, (c + row) % 9, c % 4);
    auto index = std::make_unique<qz::PlaybackIndex>();
    qz::IndexBuilder builder;
    builder.build (composition, grid, *index);
    return index;
}

const qz::PlaybackIndex& sharedIndex()
{
    static const auto index = busyIndex();
    return *index;
}

void BM_ScanEngineBlock (benchmark::State& state)
{
    const bool traceMode = state.range (0) != 0;
    const int blockSize = static_cast<int> (state.range (1));
    const auto& index = sharedIndex();
    long entries = 0;
    for (const auto& column : index.columns)
        entries += column.count;

    auto engine = std::make_unique<qz::ScanEngine>();
    engine->index = &index;
    engine->settings.trace = traceMode;
    engine->rebuildShifts();
    std::vector<qz::NoteEvent> events (512);
    const double pps = kBpm / 60.0 / kSampleRate;
    int64_t position = 0;
    long eventCount = 0;

    // One loop first, so the timed blocks see a sounding engine rather than a start.
    for (int i = 0; i < static_cast<int> (8.0 / pps) / blockSize; ++i, position += blockSize)
        engine->process (true, static_cast<double> (position) * pps, blockSize, pps, events.data(), 512);

    const long allocationsBefore = allocations.load();
    for (auto _ : state)
    {
        const int n = engine->process (true, static_cast<double> (position) * pps, blockSize, pps, events.data(), 512);
        benchmark::DoNotOptimize (n);
        eventCount += n;
        position += blockSize;
    }
    const long allocationsInBlocks = allocations.load() - allocationsBefore;

    const double budgetSeconds = blockSize / kSampleRate;
    state.counters["rt_pct"] = benchmark::Counter (budgetSeconds * static_cast<double> (state.iterations()) / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["events_per_block"] =
        static_cast<double> (eventCount) / static_cast<double> (std::max<int64_t> (state.iterations(), 1));
    state.counters["entries_per_column"] = static_cast<double> (entries) / qz::PlaybackIndex::kColumns;
    state.counters["allocs"] = static_cast<double> (allocationsInBlocks);
}
} // namespace

BENCHMARK (BM_ScanEngineBlock)
    ->ArgNames ({ "trace", "block" })
    ->Args ({ 0, 64 })
    ->Args ({ 0, 512 })
    ->Args ({ 1, 64 })
    ->Args ({ 1, 512 })
    ->Unit (benchmark::kMicrosecond);
