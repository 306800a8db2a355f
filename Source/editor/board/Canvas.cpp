/*
 * Caches the board in two layers and shows it with overlays on top. Each frame tick, throttled to
 * one per kMinTickMs, calls refresh. refresh compares the theme, the document revision and the
 * layer key with what the layers were built for, then repaints the whole board or only the
 * overlays that changed. paint rebuilds whichever layer is dirty and composes both into one opaque
 * image. It then draws the lifted-selection layers and the overlays from `shown`.
 */
#include "editor/board/Canvas.h"

#include "common/Clamp.h"
#include "engine/model/PitchMap.h"

#include <cmath>

Canvas::Canvas (ZintarProcessor& processor) : proc (processor)
{
    renderer.theme = proc.themeIndex();
    seenReplacements = proc.document.replacements;
    // Opaque holds because every paint copies composedImage, an RGB image that covers the whole
    // board.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

Canvas::~Canvas() = default;

void Canvas::resized()
{
    // Every cached image matches the old size, so all three must be redrawn.
    boardDirty = true;
    strokesDirty = true;
    liftedDirty = true;
}

Canvas::LayerKey Canvas::currentKey() const
{
    LayerKey k;
    k.width = getWidth();
    k.height = getHeight();
    k.theme = themeValue();
    k.guide = static_cast<int32_t> (guideParameter->load());
    k.cellCount = static_cast<int32_t> (proc.document.grid.cells.size());
    const int scale = qz::clampi (proc.choiceIndex (ZintarProcessor::pScale), 0, 6);
    // Example: octave choice 1 with a 7-note scale gives (1 + 2) * 7 + 1 = 22 rows. The clamp
    // keeps the kScales index within 0..6.
    k.rows = (proc.choiceIndex (ZintarProcessor::pOctaves) + 2) * qz::kScales[(size_t) scale].count + 1;
    k.gridLayer = proc.choiceIndex (ZintarProcessor::pCanvas) == 1;
    return k;
}

void Canvas::onFrame()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // With 10 ms frames, ticks run at 0 and 20 ms, and the frame at 10 ms is skipped.
    if (now - lastTickMs < kMinTickMs)
        return;
    lastTickMs = now;
    refresh();
}

bool Canvas::refresh()
{
    forgetReplacedDrawing();
    const int theme = proc.themeIndex();
    if (theme != themeValue())
    {
        renderer.theme = theme;
        boardDirty = strokesDirty = true;
    }
    if (strokesRevision != proc.document.revision)
        strokesDirty = true;
    if (currentKey() != strokesKey)
        boardDirty = strokesDirty = true;

    if (boardDirty || strokesDirty)
    {
        repaintAll();
        return true;
    }
    // Nothing cached is stale, so only the overlays that moved are repainted.
    return showChanges();
}

void Canvas::paint (juce::Graphics& g)
{
    // A paint of the whole board shows the newest state; a partial one shows what is on screen,
    // which is what the areas it repaints were chosen for.
    if (g.getClipBounds().contains (getLocalBounds()))
        shown = currentLooks();
    pendingRepaint.clear();

    bool rebuilt = false;
    // The key is checked here too, so a setting that changed since the last tick still rebuilds
    // the board layer.
    if (boardDirty || currentKey() != boardKey)
    {
        buildBoardLayer();
        rebuilt = true;
    }
    if (strokesDirty)
    {
        buildStrokesLayer();
        rebuilt = true;
    }
    if (rebuilt || ! composedImage.isValid() || composedImage.getBounds() != boardImage.getBounds())
        composeLayers (boardImage.getBounds());
    g.setOpacity (1.0f);
    g.drawImageAt (composedImage, 0, 0);
    if (selectionLifted)
    {
        if (liftedDirty)
            drawLiftedSelection();
        if (! liftedDrawn.isEmpty())
            g.drawImageAt (liftedImage.getClippedImage (liftedDrawn), liftedDrawn.getX(), liftedDrawn.getY());
        if (! overLiftedDrawn.isEmpty())
            g.drawImageAt (overLiftedImage.getClippedImage (overLiftedDrawn), overLiftedDrawn.getX(),
                           overLiftedDrawn.getY());
    }

    if (shown.playhead.playing)
        paintSoundingCells (g);
    paintLiveStroke (g);
    paintSelection (g);
    paintPlayhead (g, shown.playhead);
    paintPointer (g, shown.pointer);
    if (shown.debugOn)
        paintDebug (g);
}

void Canvas::composeLayers (juce::Rectangle<int> area)
{
    // The background is opaque, so the strokes layer over it gives the same pixels whether it is
    // blended at every frame or once, here: a frame then copies one opaque image.
    if (! composedImage.isValid() || composedImage.getBounds() != boardImage.getBounds())
    {
        composedImage = juce::Image (juce::Image::RGB, boardImage.getWidth(), boardImage.getHeight(), false);
        // The new image is not cleared, so the whole board must be composed, whatever area was
        // asked for.
        area = boardImage.getBounds();
    }
    juce::Graphics composed (composedImage);
    composed.reduceClipRegion (area);
    composed.setOpacity (1.0f);
    composed.drawImageAt (boardImage, 0, 0);
    if (strokesImage.isValid())
        composed.drawImageAt (strokesImage, 0, 0);
}
