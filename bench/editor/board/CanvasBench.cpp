#include <benchmark/benchmark.h>

#include "editor/board/Canvas.h"
#include "editor/board/CrossingFinder.h"
#include "engine/model/Spirograph.h"

#include <cmath>
#include <memory>

namespace
{
const juce::ModifierKeys kPlain {};
const juce::ModifierKeys kShift { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier };
constexpr int kW = 1200;
constexpr int kH = 700;

void setParam (ZintarProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Strokes that span the whole board, wavy, a point every 0.004 of the width.
std::vector<qz::Stroke> spanningStrokes (int count, int penKind)
{
    std::vector<qz::Stroke> strokes;
    for (int k = 0; k < count; ++k)
    {
        qz::Stroke s;
        s.colour = k % 9;
        s.tool = penKind;
        s.width = 0.012f;
        const float y0 = 0.05f + 0.9f * (float) k / (float) std::max (count, 1);
        for (float x = 0.0f; x <= 1.0f; x += 0.004f)
            s.points.push_back ({ x, std::clamp (y0 + 0.03f * std::sin (x * 30.0f + (float) k), 0.0f, 1.0f), 0.0f });
        strokes.push_back (std::move (s));
    }
    return strokes;
}

// One processor with a board on it, sized as the window lays it out.
struct BoardBench
{
    juce::ScopedJuceInitialiser_GUI framework; // the processor's and the board's timers
    std::unique_ptr<ZintarProcessor> proc = std::make_unique<ZintarProcessor>();
    std::unique_ptr<Canvas> canvas;

    BoardBench()
    {
        canvas = std::make_unique<Canvas> (*proc);
        canvas->setSize (kW, kH);
    }
    ~BoardBench() { canvas.reset(); }

    void fill (int strokeCount, int penKind, int cellColumns)
    {
        proc->document.composition.setStrokes (spanningStrokes (strokeCount, penKind));
        std::map<int64_t, int8_t> cells;
        for (int c = 0; c < cellColumns; ++c)
            for (int r = 0; r < 12; ++r)
                cells[qz::GridModel::keyFor (c, r)] = (int8_t) ((c + r) % 36);
        proc->document.grid.setCells (std::move (cells));
    }

    static juce::Point<float> at (float x, float y) { return { x * kW, y * kH }; }
};

// Rebuilding the strokes layer at the window's board size with board-wide chalk strokes (the
// grain path for each) and a full grid of cells.
void BM_StrokesLayerRebuild (benchmark::State& state)
{
    BoardBench b;
    b.fill ((int) state.range (0), (int) state.range (1), 0);
    juce::Image screen (juce::Image::ARGB, kW, kH, true);
    juce::Graphics g (screen);
    b.canvas->paintEntireComponent (g, true);
    for (auto _ : state)
    {
        ++b.proc->document.revision; // as after an edit: only the strokes layer goes stale
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
    }
}
// Arguments: stroke count, pen kind (1 chalk; 0 marker, without grain, for comparison).
BENCHMARK (BM_StrokesLayerRebuild)
    ->Args ({ 50, 1 })
    ->Args ({ 200, 1 })
    ->Args ({ 512, 1 })
    ->Args ({ 200, 0 })
    ->Unit (benchmark::kMillisecond);

// An ordinary frame: both layers cached; the playhead with its entry dots, a selection and the
// pointer preview drawn over them.
void BM_OrdinaryRepaint (benchmark::State& state)
{
    BoardBench b;
    b.fill (200, 0, 8);
    b.proc->rebuildIndex();
    b.proc->readout.transportPlaying = true;
    b.proc->readout.playheadPhase = 0.4f;
    b.proc->windowSettings.editTool = EditTool::select;
    b.canvas->press (BoardBench::at (0.5f, 0.5f), kPlain, 0.0);
    b.canvas->release();
    b.proc->windowSettings.editTool = EditTool::pen;
    b.canvas->pointerMove (BoardBench::at (0.3f, 0.3f));
    juce::Image screen (juce::Image::ARGB, kW, kH, true);
    juce::Graphics g (screen);
    b.canvas->paintEntireComponent (g, true);
    for (auto _ : state)
        b.canvas->paintEntireComponent (g, true);
}
BENCHMARK (BM_OrdinaryRepaint)->Unit (benchmark::kMillisecond);

// One step of dragging a selected chalk stroke across a board of chalk strokes, with the board's
// next tick and its paint: what the user waits for between two mouse events. Arguments: the number
// of other strokes on the board, and whether the dragged one was drawn first, under them all (it
// is then drawn between the layer under it and the one over it), or last, on top of them.
void BM_SelectionDragStep (benchmark::State& state)
{
    BoardBench b;
    qz::Stroke moving;
    moving.colour = 3;
    moving.tool = 1;
    moving.width = 0.02f;
    for (float x = 0.2f; x <= 0.6f; x += 0.004f)
        moving.points.push_back ({ x, 0.5f + 0.05f * std::sin (x * 20.0f), 0.0f });
    auto strokes = spanningStrokes ((int) state.range (0), 1);
    const bool under = state.range (1) != 0;
    strokes.insert (under ? strokes.begin() : strokes.end(), std::move (moving));
    for (size_t i = 0; i < strokes.size(); ++i)
        strokes[i].uid = (uint32_t) i + 1; // one uid each: the select tool picks strokes by uid
    b.proc->document.composition.nextUid = (uint32_t) strokes.size() + 1;
    b.proc->document.composition.setStrokes (std::move (strokes));
    juce::Image screen (juce::Image::ARGB, kW, kH, true);
    juce::Graphics g (screen);
    b.canvas->refresh();
    b.canvas->paintEntireComponent (g, true);

    b.proc->windowSettings.editTool = EditTool::select;
    const float y = 0.5f + 0.05f * std::sin (0.4f * 20.0f);
    b.canvas->press (BoardBench::at (0.4f, y), kPlain, 0.0);
    auto step = [&b, &g, y] (float x) {
        b.canvas->drag (BoardBench::at (x, y), 1.0);
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
    };
    step (0.41f); // the drag's first step, which may set the moving stroke apart
    bool right = false;
    for (auto _ : state)
    {
        step (right ? 0.41f : 0.40f);
        right = ! right;
    }
    b.canvas->release();
    state.counters["selected"] = (double) b.canvas->selectedStrokes().size();
}
BENCHMARK (BM_SelectionDragStep)->Args ({ 0, 0 })->Args ({ 200, 0 })->Args ({ 200, 1 })->Unit (benchmark::kMillisecond);

// Releasing a freshly drawn chalk stroke on a board of chalk strokes, with the board's next tick and
// its paint: how long until the finished stroke shows. Argument: the number of strokes already there.
void BM_FinishStroke (benchmark::State& state)
{
    BoardBench b;
    b.fill ((int) state.range (0), 1, 0);
    b.proc->windowSettings.toolset = 1;
    b.proc->windowSettings.penColour = 4;
    b.proc->windowSettings.penWidth = 0.02f;
    b.proc->windowSettings.editTool = EditTool::pen;
    const auto before = b.proc->document.snapshot();
    juce::Image screen (juce::Image::ARGB, kW, kH, true);
    juce::Graphics g (screen);
    for (auto _ : state)
    {
        state.PauseTiming();
        b.proc->document.restore (before);
        b.proc->document.undoStack.clear();
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
        b.canvas->press (BoardBench::at (0.2f, 0.5f), kPlain, 0.0);
        for (int i = 1; i <= 40; ++i)
            b.canvas->drag (BoardBench::at (0.2f + 0.01f * (float) i, 0.5f + 0.1f * std::sin ((float) i * 0.2f)),
                            10.0 * i);
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
        state.ResumeTiming();

        b.canvas->release();
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_FinishStroke)->Arg (0)->Arg (200)->Unit (benchmark::kMillisecond);

// One tick of a playing board and the paint of what it asked for (the playhead's old and new
// strips), as a host's window repaints it: 36 strokes, the playhead a few pixels further each tick.
void BM_PlayingTick (benchmark::State& state)
{
    BoardBench b;
    b.fill (36, 1, 0);
    b.proc->rebuildIndex();
    b.proc->readout.transportPlaying = true;
    juce::Image screen (juce::Image::ARGB, kW, kH, true);
    {
        juce::Graphics g (screen);
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
    }
    float phase = 0.0f;
    for (auto _ : state)
    {
        phase = std::fmod (phase + 0.004f, 1.0f);
        b.proc->readout.playheadPhase = phase;
        b.canvas->refresh();
        juce::Graphics g (screen);
        g.reduceClipRegion (b.canvas->areasToRepaint());
        b.canvas->paintEntireComponent (g, true);
    }
}
BENCHMARK (BM_PlayingTick)->Unit (benchmark::kMicrosecond);

// One tick of a board at rest, the transport stopped and the pointer resting on it: the board
// looks, finds nothing changed and asks for nothing.
void BM_RestingTick (benchmark::State& state)
{
    BoardBench b;
    b.fill (36, 1, 0);
    b.canvas->pointerMove (BoardBench::at (0.5f, 0.5f));
    juce::Image screen (juce::Image::ARGB, kW, kH, true);
    {
        juce::Graphics g (screen);
        b.canvas->refresh();
        b.canvas->paintEntireComponent (g, true);
    }
    int asked = 0;
    for (auto _ : state)
        asked += b.canvas->refresh() ? 1 : 0;
    state.counters["repaints"] = asked;
}
BENCHMARK (BM_RestingTick)->Unit (benchmark::kMicrosecond);

// Erasing across the whole board in one mouse event, through 512 strokes and 192 cells.
void BM_EraseDragAcrossBoard (benchmark::State& state)
{
    BoardBench b;
    b.fill (512, 1, 16);
    setParam (*b.proc, "canvas", 1.0f);
    b.proc->windowSettings.editTool = EditTool::eraser;
    const auto full = b.proc->document.snapshot();
    for (auto _ : state)
    {
        state.PauseTiming();
        b.proc->document.restore (full);
        b.canvas->press (BoardBench::at (0.0f, 0.3f), kPlain, 0.0);
        state.ResumeTiming();
        b.canvas->drag (BoardBench::at (1.0f, 0.7f), 1.0);
        state.PauseTiming();
        b.canvas->release();
        b.proc->document.undoStack.clear();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_EraseDragAcrossBoard)->Unit (benchmark::kMillisecond);

// Moving the most cells that can still move (15 full columns) by one column, with 512 strokes.
void BM_MoveSelectedCells (benchmark::State& state)
{
    BoardBench b;
    b.fill (0, 0, 15);
    b.proc->windowSettings.editTool = EditTool::select;
    for (int c = 0; c < 15; ++c)
        for (int r = 0; r < 12; ++r)
        {
            b.canvas->press ({ (c + 0.5f) * kW / 16.0f, (r + 0.5f) * kH / 12.0f }, kShift, 0.0);
            if (c < 14 || r < 11)
                b.canvas->release(); // the last press stays down and moves the selection
        }
    b.proc->document.composition.setStrokes (spanningStrokes (512, 0)); // added after selecting: cells stay picked
    const float y = 11.5f * kH / 12.0f;
    bool right = true;
    for (auto _ : state)
    {
        b.canvas->drag ({ (right ? 15.5f : 14.5f) * kW / 16.0f, y }, 1.0);
        right = ! right;
    }
    b.canvas->release();
    state.counters["selected"] = (double) b.canvas->selectedGridCells().size();
}
BENCHMARK (BM_MoveSelectedCells)->Unit (benchmark::kMillisecond);

// Moving 50 selected board-wide strokes of 512, with 192 cells.
void BM_MoveSelectedStrokes (benchmark::State& state)
{
    BoardBench b;
    b.fill (462, 0, 16);
    for (int j = 0; j < 50; ++j) // drawn last, so each is the topmost under its own line
    {
        qz::Stroke s;
        s.width = 0.012f;
        for (float x = 0.0f; x <= 1.0f; x += 0.004f)
            s.points.push_back ({ x, 0.01f + 0.0195f * (float) j, 0.0f });
        b.proc->document.composition.addStroke (std::move (s));
    }
    b.proc->windowSettings.editTool = EditTool::select;
    for (int j = 0; j < 50; ++j)
    {
        b.canvas->press (BoardBench::at (0.5f, 0.01f + 0.0195f * (float) j), kShift, 0.0);
        if (j < 49)
            b.canvas->release();
    }
    const float y0 = 0.01f + 0.0195f * 49.0f;
    bool down = false;
    for (auto _ : state)
    {
        b.canvas->drag (BoardBench::at (0.5f, down ? y0 : y0 - 0.005f), 1.0);
        down = ! down;
    }
    b.canvas->release();
    state.counters["selected"] = (double) b.canvas->selectedStrokes().size();
}
BENCHMARK (BM_MoveSelectedStrokes)->Unit (benchmark::kMillisecond);

// The debug overlay's crossing finder on 100 overlapping spirals.
void BM_CrossingFinderSpirals (benchmark::State& state)
{
    std::vector<qz::Stroke> strokes;
    for (int k = 0; k < 100; ++k)
    {
        qz::SpiroParams sp;
        sp.centreX = 0.3f + 0.004f * (float) k;
        sp.centreY = 0.5f;
        sp.phase = 0.1f * (float) k;
        auto s = qz::makeSpirograph (sp, k % 9, 0.012f, (float) kW / (float) kH);
        s.uid = (uint32_t) k + 1;
        s.computeDerived();
        strokes.push_back (std::move (s));
    }
    size_t found = 0;
    for (auto _ : state)
    {
        found = qz::findCrossings (strokes, 2048).size();
        benchmark::DoNotOptimize (found);
    }
    state.counters["crossings"] = (double) found;
}
BENCHMARK (BM_CrossingFinderSpirals)->Unit (benchmark::kMillisecond);

// The worst case for the finder: 100 spirals that overlap but never cross, so it never stops early.
void BM_CrossingFinderNestedRings (benchmark::State& state)
{
    std::vector<qz::Stroke> strokes;
    for (int k = 0; k < 100; ++k)
    {
        qz::Stroke s;
        s.uid = (uint32_t) k + 1;
        const float r = 0.05f + 0.004f * (float) k;
        for (int i = 0; i <= 480; ++i)
        {
            const float a = (float) i / 480.0f * 6.2831853f;
            s.points.push_back ({ 0.5f + r * std::cos (a), 0.5f + r * std::sin (a), 0.0f });
        }
        s.computeDerived();
        strokes.push_back (std::move (s));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (qz::findCrossings (strokes, 2048).size());
}
BENCHMARK (BM_CrossingFinderNestedRings)->Unit (benchmark::kMillisecond);
} // namespace
