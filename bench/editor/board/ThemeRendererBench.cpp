#include <benchmark/benchmark.h>

#include "editor/board/ThemeRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
// Images and graphics contexts reach framework singletons that only its shutdown releases.
using Framework = juce::ScopedJuceInitialiser_GUI;

void BM_MakeGrain (benchmark::State& state)
{
    const Framework framework;
    for (auto _ : state)
        benchmark::DoNotOptimize (qz::ThemeRenderer::makeGrain (19530, 0.40f, 0.42f, 0.18f, 40, 0.42f, 0.12f, 0.62f));
    state.counters["texture/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_MakeGrain)->Unit (benchmark::kMillisecond);

// The grain over a whole 1200 x 700 board of opaque pixels (none skipped).
void BM_ApplyGrain (benchmark::State& state)
{
    const Framework framework;
    const qz::ThemeRenderer renderer { 0 };
    juce::Image board (juce::Image::ARGB, 1200, 700, true);
    board.clear (board.getBounds(), juce::Colour (0xFFE0C0A0));
    const int kind = (int) state.range (0);
    (void) qz::ThemeRenderer::chalkGrain();
    (void) qz::ThemeRenderer::paperTooth();
    for (auto _ : state)
    {
        renderer.applyGrain (board, board.getBounds(), kind);
        // Keep the pixels from fading to nothing over the iterations.
        state.PauseTiming();
        board.clear (board.getBounds(), juce::Colour (0xFFE0C0A0));
        state.ResumeTiming();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter (1200.0 * 700.0 * (double) state.iterations() / 1.0e6, benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ApplyGrain)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond);

juce::Path chalkBenchPath()
{
    juce::Path path;
    path.startNewSubPath (20.0f, 350.0f);
    for (int i = 1; i < 500; ++i)
    {
        const float t = (float) i / 499.0f;
        path.lineTo (20.0f + t * 1160.0f, 350.0f + 280.0f * std::sin (t * 18.0f) * std::cos (t * 5.0f));
    }
    return path;
}

// A 500-point chalk stroke across a 1200 x 700 board: body and four grain passes.
void BM_DrawChalkStroke (benchmark::State& state)
{
    const Framework framework;
    const qz::ThemeRenderer renderer { 1 };
    juce::Image board (juce::Image::ARGB, 1200, 700, true);
    const auto path = chalkBenchPath();
    for (auto _ : state)
    {
        juce::Graphics g (board);
        renderer.drawStroke (g, path, 12345u, 0, 1, 9.0f);
    }
}
BENCHMARK (BM_DrawChalkStroke)->Unit (benchmark::kMillisecond);

// The same stroke as the board's strokes layer draws it: passes, grain and blend in one go.
void BM_DrawGrainedChalkStroke (benchmark::State& state)
{
    const Framework framework;
    const qz::ThemeRenderer renderer { 1 };
    juce::Image board (juce::Image::ARGB, 1200, 700, true);
    const auto path = chalkBenchPath();
    const auto area = path.getBounds().expanded (2.0f * 9.0f + 4.0f).getSmallestIntegerContainer();
    qz::StrokeRaster raster;
    for (auto _ : state)
        renderer.drawGrainedStroke (board, area, path, 12345u, 0, 1, 9.0f, raster);
}
BENCHMARK (BM_DrawGrainedChalkStroke)->Unit (benchmark::kMillisecond);
} // namespace
