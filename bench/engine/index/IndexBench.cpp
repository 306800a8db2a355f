#include <benchmark/benchmark.h>

#include "engine/model/CompositionModel.h"
#include "engine/model/GridModel.h"
#include "engine/index/IndexBuilder.h"
#include "engine/index/IndexPublisher.h"
#include "engine/index/PlaybackIndex.h"

#include <cmath>
#include <memory>
#include <random>

using namespace qz;

namespace
{
constexpr int kStrokes = 512;
constexpr int kPointsPerStroke = 200;

// Freehand-like strokes: 200 points moving mostly rightwards with a wavy height, each spanning a
// random stretch of the board (0.1 to 0.6 of it); a few double back.
CompositionModel freehandDrawing (int strokeCount)
{
    CompositionModel c;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (int s = 0; s < strokeCount; ++s)
    {
        Stroke st;
        st.uid = static_cast<std::uint32_t> (s + 1);
        st.colour = s % 9;
        st.tool = s % 4;
        const float span = 0.1f + 0.5f * u (rng);
        const float x0 = u (rng) * (1.0f - span);
        const float y0 = 0.1f + 0.8f * u (rng);
        const bool doublesBack = s % 8 == 0;
        for (int i = 0; i < kPointsPerStroke; ++i)
        {
            float f = static_cast<float> (i) / (kPointsPerStroke - 1);
            if (doublesBack)
                f = f < 0.5f ? 2.0f * f : 2.0f - 2.0f * f;
            st.points.push_back ({ x0 + span * f, y0 + 0.05f * std::sin (20.0f * f + s), 0.0f });
        }
        st.computeDerived();
        c.strokes.push_back (std::move (st));
    }
    return c;
}

// Zig-zags from one edge of the board to the other: every stroke is many runs over all 1024 columns.
CompositionModel zigzagDrawing (int strokeCount, int sweepsPerStroke)
{
    CompositionModel c;
    for (int s = 0; s < strokeCount; ++s)
    {
        Stroke st;
        st.uid = static_cast<std::uint32_t> (s + 1);
        const float y = static_cast<float> (s % 97) / 97.0f;
        for (int i = 0; i < kPointsPerStroke; ++i)
        {
            const float phase = static_cast<float> (i) * sweepsPerStroke / (kPointsPerStroke - 1);
            const float tri = std::fabs (std::fmod (phase, 2.0f) - 1.0f); // 1..0..1
            st.points.push_back ({ 1.0f - tri, y + 0.002f * static_cast<float> (i % 5), 0.0f });
        }
        st.computeDerived();
        c.strokes.push_back (std::move (st));
    }
    return c;
}

GridModel fullGrid()
{
    GridModel g;
    for (int column = 0; column < 16; ++column)
        for (int row = 0; row < 12; ++row)
            g.cells[GridModel::keyFor (column, row)] = static_cast<std::int8_t> ((column + row) % 36);
    g.bump();
    return g;
}

void runBuild (benchmark::State& state, const CompositionModel& composition, const GridModel& grid)
{
    IndexBuilder builder;
    auto index = std::make_unique<PlaybackIndex>();
    for (auto _ : state)
    {
        builder.build (composition, grid, *index);
        benchmark::DoNotOptimize (index->columns[0].count);
        benchmark::ClobberMemory();
    }
}
} // namespace

static void BM_RebuildFreehand512x200 (benchmark::State& state)
{
    runBuild (state, freehandDrawing (kStrokes), GridModel {});
}
BENCHMARK (BM_RebuildFreehand512x200)->Unit (benchmark::kMicrosecond);

static void BM_RebuildFreehand512x200WithFullGrid (benchmark::State& state)
{
    runBuild (state, freehandDrawing (kStrokes), fullGrid());
}
BENCHMARK (BM_RebuildFreehand512x200WithFullGrid)->Unit (benchmark::kMicrosecond);

// Few strokes, so no column fills up and every run is rasterised.
static void BM_RebuildFreehand20x200 (benchmark::State& state) { runBuild (state, freehandDrawing (20), GridModel {}); }
BENCHMARK (BM_RebuildFreehand20x200)->Unit (benchmark::kMicrosecond);

static void BM_RebuildZigzag512WholeBoard (benchmark::State& state)
{
    runBuild (state, zigzagDrawing (kStrokes, static_cast<int> (state.range (0))), GridModel {});
}
BENCHMARK (BM_RebuildZigzag512WholeBoard)->Arg (2)->Arg (20)->Arg (99)->Unit (benchmark::kMicrosecond);

// The whole writer protocol: choose a buffer, build, publish.
static void BM_RebuildAndPublish (benchmark::State& state)
{
    const CompositionModel composition = freehandDrawing (kStrokes);
    const GridModel grid;
    IndexPublisher publisher;
    for (auto _ : state)
        benchmark::DoNotOptimize (publisher.rebuild (composition, grid));
}
BENCHMARK (BM_RebuildAndPublish)->Unit (benchmark::kMicrosecond);

// The audio thread's cost per block when nothing new was published: two loads and one exchange.
static void BM_ReaderTakeIndex (benchmark::State& state)
{
    IndexPublisher publisher;
    publisher.rebuild (CompositionModel {}, GridModel {});
    for (auto _ : state)
        benchmark::DoNotOptimize (publisher.acquire());
}
BENCHMARK (BM_ReaderTakeIndex);

// Reader cost right after a publication (the first take of a new index): same operations, but the
// pointers' cache lines were just written by the other side.
static void BM_ReaderTakeAfterPublish (benchmark::State& state)
{
    IndexPublisher publisher;
    publisher.rebuild (CompositionModel {}, GridModel {});
    PlaybackIndex* a = const_cast<PlaybackIndex*> (publisher.buffer (1));
    PlaybackIndex* b = const_cast<PlaybackIndex*> (publisher.buffer (2));
    bool flip = false;
    for (auto _ : state)
    {
        publisher.latestIndex.exchange ((flip = ! flip) ? a : b); // a publish without the build
        benchmark::DoNotOptimize (publisher.acquire());
    }
}
BENCHMARK (BM_ReaderTakeAfterPublish);
