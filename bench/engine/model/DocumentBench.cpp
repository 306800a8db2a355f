/*
 * Times the document's editing paths on one fixed drawing of 512 strokes: an undo snapshot, an
 * undo and redo pair, hit-testing every stroke at one point, and one erase step. Each benchmark
 * builds its drawing before the timed part, so only the operation itself is measured.
 */
#include <benchmark/benchmark.h>

#include "engine/model/ZintarDocument.h"

#include <cmath>

namespace
{
// 512 wavy strokes of 200 points each, spread over the board.
std::vector<qz::Stroke> largeDrawing()
{
    std::vector<qz::Stroke> strokes;
    for (int i = 0; i < 512; ++i)
    {
        qz::Stroke s;
        s.colour = i % 9;
        s.tool = (i / 9) % 4;
        // y0 runs from 0.02 up to just under 0.98, spreading the strokes evenly down the board; i
        // = 256 gives 0.5.
        const float y0 = 0.02f + 0.96f * (float) i / 512.0f;
        for (int k = 0; k < 200; ++k)
        {
            const float x = (float) k / 199.0f;
            s.points.push_back ({ x, y0 + 0.01f * std::sin (x * 40.0f + (float) i), (float) k });
        }
        strokes.push_back (std::move (s));
    }
    return strokes;
}

void BM_BeginEditSnapshot (benchmark::State& state)
{
    qz::ZintarDocument doc;
    doc.composition.setStrokes (largeDrawing());
    for (auto _ : state)
    {
        doc.beginEdit(); // one undo step: a full copy of the drawing (the stack caps at 64)
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_BeginEditSnapshot)->Unit (benchmark::kMicrosecond);

void BM_UndoRedo (benchmark::State& state)
{
    qz::ZintarDocument doc;
    doc.composition.setStrokes (largeDrawing());
    // The snapshot and one added stroke give undo a step to take; each iteration undoes and redoes
    // it, so the document ends every iteration as it began.
    doc.beginEdit();
    doc.composition.addStroke (doc.composition.strokes[0]);
    for (auto _ : state)
    {
        doc.undo();
        doc.redo();
    }
}
BENCHMARK (BM_UndoRedo)->Unit (benchmark::kMicrosecond);

void BM_HitTestAllStrokes (benchmark::State& state)
{
    const auto strokes = largeDrawing();
    // largeDrawing leaves derived data unset, so the copy gets computeDerived before the hit
    // tests.
    std::vector<qz::Stroke> derived = strokes;
    for (auto& s : derived)
        s.computeDerived();
    float x = 0.0f;
    for (auto _ : state)
    {
        int hits = 0;
        for (const auto& s : derived)
            hits += qz::CompositionModel::strokeHits (s, x, 0.5f, 0.022f) ? 1 : 0;
        benchmark::DoNotOptimize (hits);
        // The test point steps 0.01 across the board, wrapping to 0 once past 0.99.
        x = x > 0.99f ? 0.0f : x + 0.01f;
    }
}
BENCHMARK (BM_HitTestAllStrokes)->Unit (benchmark::kMicrosecond);

// One eraser step through the middle of a dense area: finds, splits and rebuilds the list.
void BM_EraseNear (benchmark::State& state)
{
    const auto drawing = largeDrawing();
    qz::CompositionModel model;
    for (auto _ : state)
    {
        // The reset runs with timing paused, so each erase starts from the whole drawing and only
        // eraseNear is measured.
        state.PauseTiming();
        model.setStrokes (drawing);
        state.ResumeTiming();
        benchmark::DoNotOptimize (model.eraseNear (0.5f, 0.5f, 0.022f));
    }
}
BENCHMARK (BM_EraseNear)->Unit (benchmark::kMicrosecond);
} // namespace
