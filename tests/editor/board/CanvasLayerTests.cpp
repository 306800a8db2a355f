#include "BoardFixture.h"
#include "../GoldenImage.h"
#include "../../engine/scan/ScanEngineProbe.h"
#include "../../plugin/ProcessorProbe.h"

#include <cmath>
#include <limits>

// The cached layers and the overlays drawn with the pens' looks: golden images per theme and pen
// kind, exact solid areas, and the repaint policy.

namespace
{
using BoardLayers = BoardFixture;
using zintar_tests::differingPixels;
using zintar_tests::expectMatchesGolden;
using zintar_tests::snapshotOf;

// Pixels that differ by more than a few levels in a channel: the renderer may smooth a shape's edge
// a level differently where the clip of a partial repaint cuts through it.
int visiblyDiffering (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int most =
                std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                            std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            n += most > 4 ? 1 : 0;
        }
    return n;
}

constexpr juce::uint32 kBackgrounds[] = { 0, 0xff24382fu, 0xfffbf8eeu, 0xfffafaf4u };
} // namespace

// A drawing with every pen kind as a stroke and as a cell, a dot and a muted stroke.
struct PenSampler : BoardLayers
{
    PenSampler()
    {
        canvas->setSize (240, 144); // cells of 15 x 12
        for (int kind = 0; kind < 4; ++kind)
        {
            const float y = 0.12f + 0.16f * (float) kind;
            qz::Stroke s;
            for (int i = 0; i <= 40; ++i)
                s.points.push_back ({ 0.05f + 0.02f * (float) i, y + 0.05f * std::sin ((float) i * 0.4f), 0.0f });
            s.colour = 2 * kind + 1;
            s.tool = kind;
            s.width = 0.02f + 0.004f * (float) kind;
            if (kind == 3)
            {
                // Held by a MIDI key (only a drawing key keeps a stroke muted): drawn like the others.
                s.uid = proc->document.composition.nextUid; // the uid the layer would give it (the ink's seed)
                s.muted = true;
                ZintarProcessor::MidiPen pen;
                pen.note = 60;
                pen.strokeUid = s.uid;
                ZintarProcessorProbe::midiPens (*proc).push_back (pen);
            }
            proc->document.composition.addStroke (std::move (s));
            proc->document.grid.paint (13 + kind % 3, 1 + kind * 2, 2 * kind, kind);
        }
        qz::Stroke dot;
        dot.points = { { 0.93f, 0.85f, 0.0f } };
        dot.tool = 1;
        dot.width = 0.03f;
        proc->document.composition.addStroke (std::move (dot));
    }
};

TEST_F (PenSampler, GoldenLayersPerThemeAndPenKind)
{
    for (int theme = 0; theme < 4; ++theme)
    {
        setParam ("theme", (float) theme);
        setParam ("canvas", theme == 3 ? 1.0f : 0.0f);
        canvas->refresh();
        const auto image = snapshotOf (*canvas);
        expectMatchesGolden (image, "board-theme" + juce::String (theme), 8, 40);
        if (theme != 0)
        {
            EXPECT_EQ (image.getPixelAt (239, 143).getARGB(), kBackgrounds[theme]) << theme; // untouched corner
        }
    }
}

TEST_F (PenSampler, GoldenOverlays)
{
    setParam ("theme", 1.0f);
    setParam ("canvas", 1.0f);
    canvas->refresh();
    proc->readout.transportPlaying = true;
    proc->readout.playheadPhase = 0.62f;
    const int slot = proc->document.grid.cellSlots.at (qz::GridModel::keyFor (14, 3));
    qz::ScanEngineProbe { ZintarProcessorProbe::engine (*proc) }.setStrokeVoices (512 + slot, 1);

    proc->windowSettings.editTool = EditTool::select;
    canvas->press ({ 0.05f * 240.0f, 0.12f * 144.0f }, kPlain, 0.0); // the marker stroke
    canvas->release();
    proc->windowSettings.editTool = EditTool::pen;
    setParam ("canvas", 0.0f);
    canvas->press ({ 60.0f, 130.0f }, kPlain, 0.0); // a stroke being drawn
    canvas->drag ({ 100.0f, 120.0f }, 10.0);
    canvas->pointerMove ({ 100.0f, 120.0f });
    const auto image = snapshotOf (*canvas);
    canvas->release();
    expectMatchesGolden (image, "board-overlays", 8, 40);
}

TEST_F (BoardLayers, SoundingPenCellIsOpaqueInkInside)
{
    setParam ("theme", 1.0f);
    canvas->refresh();
    proc->document.grid.paint (3, 4, 6, 2); // pen kind 2: a plain rectangle
    proc->readout.transportPlaying = true;
    const juce::uint32 ink = canvas->renderer.display (6, 2).getARGB();

    auto image = snapshotOf (*canvas);
    EXPECT_NE (image.getPixelAt (31, 41).getARGB(), ink); // idle: 0xE6 over the board

    qz::ScanEngineProbe { ZintarProcessorProbe::engine (*proc) }.setStrokeVoices (
        512 + proc->document.grid.cellSlots.at (qz::GridModel::keyFor (3, 4)), 1);
    image = snapshotOf (*canvas);
    EXPECT_EQ (image.getPixelAt (31, 41).getARGB(), ink);         // inside the cell, off its centre dot
    EXPECT_EQ (image.getPixelAt (35, 45).getARGB(), 0xff000000u); // the dot at the cell's centre

    proc->readout.transportPlaying = false; // nothing lights up while stopped
    image = snapshotOf (*canvas);
    EXPECT_NE (image.getPixelAt (31, 41).getARGB(), ink);
}

TEST_F (BoardLayers, StrokeWidthsAreDrawnWithinThePensRange)
{
    setParam ("theme", 1.0f);
    canvas->refresh();
    auto drawOne = [this] (float width, bool badPoint) {
        strokes().clear();
        qz::Stroke s;
        s.points = { { 0.2f, 0.5f, 0.0f }, { 0.8f, 0.5f, 0.0f } };
        if (badPoint)
            s.points.push_back (
                { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f });
        s.width = width;
        s.uid = 5;
        strokes().push_back (s); // as a loaded state may hold it: no clamping on the way in
        canvas->resized();
        return snapshotOf (*canvas);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (differingPixels (drawOne (nan, false), drawOne (0.012f, false)), 0);
    EXPECT_EQ (differingPixels (drawOne (5.0f, false), drawOne (0.036f, false)), 0);
    EXPECT_EQ (differingPixels (drawOne (-1.0f, false), drawOne (1.0f / 120.0f, false)), 0); // 1 pixel
    EXPECT_GT (differingPixels (drawOne (0.036f, false), drawOne (0.012f, false)), 0);
    drawOne (0.02f, true); // a point that is not a number draws at the board's edge, harmlessly
}

TEST_F (BoardLayers, GrainBelongsToTheBoardNotTheStroke)
{
    setParam ("theme", 1.0f);
    canvas->refresh();
    auto chalkAt = [this] (float dx) {
        strokes().clear();
        qz::Stroke s;
        s.points = { { 0.2f + dx, 0.3f, 0.0f }, { 0.6f + dx, 0.7f, 0.0f } };
        s.tool = 1;
        s.width = 0.03f;
        s.uid = 9;
        strokes().push_back (s);
        canvas->resized();
        return snapshotOf (*canvas);
    };
    const auto first = chalkAt (0.0f);
    EXPECT_EQ (differingPixels (first, chalkAt (0.0f)), 0);

    // Moved by 3 pixels, the stroke's own pixels show another grain than the original's, moved.
    const auto moved = chalkAt (3.0f / kW);
    int grainDiffers = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 100; ++x)
            grainDiffers += first.getPixelAt (x, y) != moved.getPixelAt (x + 3, y) ? 1 : 0;
    EXPECT_GT (grainDiffers, 20);
}

// What the board asks to repaint: nothing while nothing changes (the pointer resting, the
// transport stopped), the old and new places of what moved, the whole board after an edit.
TEST_F (BoardLayers, RepaintsOnlyWhatChanged)
{
    const auto areas = [this] { return canvas->areasToRepaint(); };
    const auto whole = canvas->getLocalBounds();
    EXPECT_TRUE (canvas->refresh()); // layers start dirty
    EXPECT_EQ (areas().getBounds(), whole);
    snapshotOf (*canvas);
    EXPECT_TRUE (areas().isEmpty());
    EXPECT_FALSE (canvas->refresh());

    canvas->pointerMove ({ 50.0f, 50.0f });
    snapshotOf (*canvas);
    canvas->pointerMove ({ 90.0f, 60.0f });
    EXPECT_TRUE (areas().containsPoint ({ 50, 50 }));
    EXPECT_TRUE (areas().containsPoint ({ 90, 60 }));
    EXPECT_FALSE (areas().containsPoint ({ 70, 55 }));
    snapshotOf (*canvas);
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_FALSE (canvas->refresh()); // the pointer rests
    canvas->pointerExit();
    EXPECT_TRUE (areas().containsPoint ({ 90, 60 }));
    snapshotOf (*canvas);

    proc->readout.playheadPhase = 0.0001f; // below a step of the playhead
    EXPECT_FALSE (canvas->refresh());
    proc->readout.playheadPhase = 0.5f;
    EXPECT_TRUE (canvas->refresh());
    EXPECT_TRUE (areas().containsPoint ({ 1, 60 }));
    EXPECT_TRUE (areas().containsPoint ({ 80, 60 }));
    EXPECT_FALSE (areas().containsPoint ({ 40, 60 }));
    snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());

    // Only the cells that light up or go dark.
    proc->document.grid.paint (2, 3, 4, 0);
    proc->document.grid.paint (12, 8, 5, 0);
    canvas->refresh();
    snapshotOf (*canvas);
    proc->readout.transportPlaying = true;
    canvas->refresh();
    snapshotOf (*canvas);
    qz::ScanEngineProbe { ZintarProcessorProbe::engine (*proc) }.setStrokeVoices (
        512 + proc->document.grid.cellSlots.at (qz::GridModel::keyFor (2, 3)), 1);
    EXPECT_TRUE (canvas->refresh());
    EXPECT_TRUE (areas().containsPoint (inCell (2, 3).toInt()));
    EXPECT_FALSE (areas().containsPoint (inCell (12, 8).toInt()));
    snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());
    proc->readout.transportPlaying = false;
    canvas->refresh();
    snapshotOf (*canvas);

    line (0.1f, 0.1f, 0.3f, 0.3f); // a document change
    EXPECT_TRUE (canvas->refresh());
    EXPECT_EQ (areas().getBounds(), whole);
    snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());

    setParam ("theme", 2.0f);
    EXPECT_TRUE (canvas->refresh());
    EXPECT_EQ (canvas->renderer.theme, 2);
    snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());

    // Drawing: where the stroke grows, nothing while the pen rests, its own place at the end.
    canvas->press (at (0.5f, 0.5f), kPlain, 0.0);
    snapshotOf (*canvas);
    canvas->drag (at (0.6f, 0.5f), 10.0);
    EXPECT_TRUE (areas().containsPoint ({ 90, 60 }));
    EXPECT_FALSE (areas().containsPoint ({ 20, 100 }));
    snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());
    canvas->release();
    EXPECT_FALSE (canvas->layersDirty());
    EXPECT_TRUE (areas().containsPoint ({ 85, 60 }));
    EXPECT_NE (areas().getBounds(), whole);
    snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());
}

// The screen a host shows is built up of partial repaints; after each of them it must show what
// one paint of the whole board would.
TEST_F (PenSampler, PartialRepaintsAddUpToTheWholePicture)
{
    setParam ("theme", 1.0f);
    canvas->refresh();
    juce::Image screen = snapshotOf (*canvas);
    int frames = 0, wrongFrames = 0;
    auto update = [&] {
        canvas->refresh();
        const auto areas = canvas->areasToRepaint();
        if (! areas.isEmpty())
        {
            juce::Graphics g (screen);
            g.reduceClipRegion (areas);
            canvas->paintEntireComponent (g, true);
        }
        ++frames;
        wrongFrames += visiblyDiffering (screen, snapshotOf (*canvas)) != 0 ? 1 : 0;
    };
    proc->readout.transportPlaying = true;
    proc->readout.playheadPhase = 0.2f;
    proc->document.grid.paint (3, 5, 4, 1);
    update();
    const int slot = proc->document.grid.cellSlots.at (qz::GridModel::keyFor (3, 5));
    for (int step = 0; step < 12; ++step)
    {
        proc->readout.playheadPhase = 0.1f + 0.07f * (float) step;
        qz::ScanEngineProbe { ZintarProcessorProbe::engine (*proc) }.setStrokeVoices (512 + slot,
                                                                                      step % 3 == 0 ? 1 : 0);
        canvas->pointerMove ({ 20.0f + 15.0f * (float) step, 30.0f + 6.0f * (float) step });
        update();
    }
    proc->windowSettings.toolset = 1;
    canvas->press ({ 30.0f, 120.0f }, kPlain, 0.0);
    update();
    for (int i = 1; i <= 8; ++i)
    {
        canvas->drag ({ 30.0f + 20.0f * (float) i, 120.0f - 5.0f * (float) i }, 10.0 * i);
        update();
    }
    canvas->release();
    update();
    proc->windowSettings.editTool = EditTool::select;
    canvas->press ({ 50.0f, 115.0f }, kPlain, 0.0); // the new chalk stroke
    update();
    for (int i = 1; i <= 6; ++i)
    {
        canvas->drag ({ 50.0f + 7.0f * (float) i, 115.0f - 9.0f * (float) i }, 10.0 * i);
        update();
    }
    canvas->release();
    update();
    proc->windowSettings.editTool = EditTool::eraser;
    canvas->pointerMove ({ 100.0f, 100.0f });
    update();
    canvas->pointerExit();
    update();
    EXPECT_EQ (wrongFrames, 0) << "of " << frames;
}

// A finished stroke is drawn onto the strokes layer, which holds everything drawn before it: the
// same pixels as a rebuild of the whole layer, in every pen.
TEST_F (PenSampler, AFinishedStrokeJoinsTheLayerAsARebuildWouldDrawIt)
{
    for (int theme : { 0, 1 })
        for (int kind = 0; kind < 4; ++kind)
        {
            setParam ("theme", (float) theme);
            proc->windowSettings.toolset = kind;
            proc->windowSettings.penColour = 2 + kind;
            proc->windowSettings.penWidth = 0.03f;
            canvas->refresh();
            snapshotOf (*canvas);
            canvas->press ({ 20.0f, 30.0f + 20.0f * (float) kind }, kPlain, 0.0);
            for (int i = 1; i <= 10; ++i)
                canvas->drag (
                    { 20.0f + 19.0f * (float) i, 30.0f + 20.0f * (float) kind + 15.0f * std::sin ((float) i) },
                    10.0 * i);
            canvas->release();
            EXPECT_FALSE (canvas->layersDirty()) << kind;
            EXPECT_FALSE (canvas->refresh()) << kind;
            const auto drawnOn = snapshotOf (*canvas);
            canvas->resized(); // the whole layer again
            EXPECT_EQ (differingPixels (drawnOn, snapshotOf (*canvas)), 0) << "theme " << theme << " pen " << kind;
        }
}

// A dragged selection leaves the strokes layer at its first step and is drawn on its own layer;
// later steps repaint only where it was and where it is, and the release rebuilds the layer once.
TEST_F (PenSampler, ADraggedSelectionMovesOnItsOwnLayer)
{
    setParam ("theme", 1.0f);
    canvas->refresh();
    const auto before = snapshotOf (*canvas);
    proc->windowSettings.editTool = EditTool::select;
    const auto grip = juce::Point<float> (0.05f * 240.0f, 0.28f * 144.0f); // the chalk stroke's start
    canvas->press (grip, kPlain, 0.0);
    ASSERT_EQ (canvas->selectedStrokes().size(), 1u);

    canvas->drag (grip + juce::Point<float> (4.0f, 0.0f), 1.0);
    EXPECT_TRUE (canvas->layersDirty()); // the layer without the selection, built once
    snapshotOf (*canvas);
    for (int step = 2; step <= 5; ++step)
    {
        canvas->drag (grip + juce::Point<float> (4.0f * (float) step, 3.0f * (float) step), 1.0);
        EXPECT_FALSE (canvas->layersDirty()) << step;
        EXPECT_FALSE (canvas->refresh()) << step;
        EXPECT_NE (canvas->areasToRepaint().getBounds(), canvas->getLocalBounds()) << step;
        EXPECT_TRUE (canvas->areasToRepaint().containsPoint (
            (grip + juce::Point<float> (4.0f * (float) step, 3.0f * (float) step)).toInt()));
        snapshotOf (*canvas);
    }
    const auto dragged = snapshotOf (*canvas);
    EXPECT_GT (differingPixels (dragged, before), 100);

    canvas->release();
    EXPECT_TRUE (canvas->layersDirty());
    const auto released = snapshotOf (*canvas);
    canvas->resized();
    EXPECT_EQ (differingPixels (released, snapshotOf (*canvas)), 0);

    // During the drag the board looked as it does after it, the moved stroke under the newer ones
    // it now crosses (the pens' stroke above it) and over the older ones.
    const auto& moved = strokes()[1];
    const auto& newer = strokes()[2];
    ASSERT_LT (newer.minY, moved.maxY + 0.03f) << "the moved stroke reaches the newer one";
    EXPECT_EQ (visiblyDiffering (dragged, released), 0);
}

// Selected cells move under every stroke; selected strokes stay in their places in the drawing
// order, also with strokes between them that stay where they are.
TEST_F (PenSampler, ADraggedSelectionStaysInItsPlaceInTheDrawingOrder)
{
    // A marker stroke across the board, newest of all, and a dot under the others.
    line (0.02f, 0.5f, 0.98f, 0.5f, 6, 0, 0.03f);
    canvas->refresh();
    proc->windowSettings.editTool = EditTool::select;
    const auto pens = juce::Point<float> (0.05f * 240.0f, 0.44f * 144.0f); // the pens' stroke's start
    const auto chalk = juce::Point<float> (0.05f * 240.0f, 0.28f * 144.0f);
    const auto across = juce::Point<float> (0.5f * 240.0f, 0.5f * 144.0f); // the new marker stroke
    const auto cell = juce::Point<float> (14.5f * 15.0f, 3.5f * 12.0f);    // the chalk cell (14, 3)
    struct Case
    {
        const char* name;
        std::vector<juce::Point<float>> grips;
    };
    for (const auto& [name, grips] :
         { Case { "a stroke", { chalk } }, Case { "two strokes and those between", { chalk, across } },
           Case { "a cell", { cell } }, Case { "a stroke and a cell", { pens, cell } } })
    {
        SCOPED_TRACE (name);
        canvas->clearSelection();
        for (size_t i = 0; i < grips.size(); ++i)
        {
            canvas->press (grips[i], i == 0 ? kPlain : kShift, 0.0);
            if (i + 1 < grips.size())
                canvas->release();
        }
        for (int step = 1; step <= 4; ++step)
            canvas->drag (grips.back() + juce::Point<float> (3.0f * (float) step, 6.0f * (float) step), 1.0);
        const auto dragged = snapshotOf (*canvas);
        canvas->release();
        canvas->resized();
        EXPECT_EQ (visiblyDiffering (dragged, snapshotOf (*canvas)), 0);
        for (size_t i = 0; i < grips.size(); ++i) // each press was an undo step
            proc->document.undo();
    }
}

TEST_F (BoardLayers, GuideScaleAndOctavesRebuildWithoutChangingAPixel)
{
    line (0.1f, 0.2f, 0.8f, 0.6f, 3, 1, 0.02f);
    canvas->refresh();
    const auto before = snapshotOf (*canvas);
    EXPECT_FALSE (canvas->refresh());
    for (auto [id, value] : { std::pair { "guide", 2.0f }, std::pair { "scale", 0.0f }, std::pair { "octaves", 4.0f } })
    {
        setParam (id, value);
        EXPECT_TRUE (canvas->refresh()) << id;
        EXPECT_TRUE (canvas->layersDirty()) << id;
        EXPECT_EQ (differingPixels (snapshotOf (*canvas), before), 0) << id;
    }
}
