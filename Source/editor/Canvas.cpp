/*
 * Drives the board's repainting. A 16 ms timer calls refresh, which marks the cached layers stale
 * from the theme parameter, the document revision and the layer key, and repaints only when
 * something visible may have changed. paint then rebuilds the stale layers, composes them into one
 * opaque image, and draws the live overlays over it on every frame.
 */
#include "editor/Canvas.h"

#include "common/Clamp.h"
#include "engine/model/PitchMap.h"

#include <cmath>

Canvas::Canvas (ZintarProcessor& processor)
    : proc (processor)
{
    renderer.theme = static_cast<int> (proc.parameters.getRawParameterValue ("theme")->load());
    // Starting from the current count means forgetReplacedDrawing reacts only to drawings replaced
    // after this board was created.
    seenReplacements = proc.document.replacements;
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    startTimer (16);
}

Canvas::~Canvas()
{
    stopTimer();
}

void Canvas::resized()
{
    // Both layers are images of the component's size, so any resize invalidates them.
    boardDirty = true;
    strokesDirty = true;
}

Canvas::LayerKey Canvas::currentKey() const
{
    LayerKey k;
    k.width = getWidth();
    k.height = getHeight();
    k.theme = themeValue();
    k.guide = static_cast<int32_t> (proc.parameters.getRawParameterValue ("guide")->load());
    k.cellCount = static_cast<int32_t> (proc.grid->cells.size());
    const int scale = qz::clampi (proc.choiceIndex (ZintarProcessor::pScale), 0, 6);
    // For example, an octaves choice of 1 with a scale whose count is 7 gives (1 + 2) * 7 + 1 = 22
    // rows. The scale index is clamped to 0..6 before the lookup.
    k.rows = (proc.choiceIndex (ZintarProcessor::pOctaves) + 2) * qz::kScales[(size_t) scale].count + 1;
    k.gridLayer = proc.choiceIndex (ZintarProcessor::pCanvas) == 1;
    return k;
}

void Canvas::timerCallback()
{
    refresh();
}

bool Canvas::refresh()
{
    forgetReplacedDrawing();
    const int theme = static_cast<int> (proc.parameters.getRawParameterValue ("theme")->load());
    if (theme != themeValue())
    {
        renderer.theme = theme;
        boardDirty = strokesDirty = true;
    }
    if (strokesRevision != proc.document.revision)
        strokesDirty = true;
    // The key is compared with the one the strokes layer was built for, and any difference
    // rebuilds both layers.
    if (currentKey() != strokesKey)
        boardDirty = strokesDirty = true;

    const float phase = proc.interpolatedPhase();
    // lastPhase moves only when a repaint happens, so playhead drift below 0.0002 adds up until it
    // crosses the threshold instead of being lost. A stroke in progress or a pointer inside the
    // board keeps repainting on every tick.
    if (boardDirty || strokesDirty || std::abs (phase - lastPhase) > 0.0002f || currentStrokeUid != 0 || mouseInside)
    {
        lastPhase = phase;
        repaint();
        return true;
    }
    return false;
}

void Canvas::paint (juce::Graphics& g)
{
    bool rebuilt = false;
    // The board layer is also rebuilt when its own key no longer matches, even if the dirty flag
    // was not set.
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
    // The background is opaque, so the strokes layer over it gives the same pixels whether it is
    // blended at every frame or once, here: a frame then copies one opaque image.
    if (rebuilt || ! composedImage.isValid() || composedImage.getBounds() != boardImage.getBounds())
    {
        if (! composedImage.isValid() || composedImage.getBounds() != boardImage.getBounds())
            composedImage = juce::Image (juce::Image::RGB, boardImage.getWidth(), boardImage.getHeight(), false);
        juce::Graphics composed (composedImage);
        composed.setOpacity (1.0f);
        composed.drawImageAt (boardImage, 0, 0);
        if (strokesImage.isValid())
            composed.drawImageAt (strokesImage, 0, 0);
    }
    g.setOpacity (1.0f);
    g.drawImageAt (composedImage, 0, 0);

    if (proc.transportPlaying.load())
        paintSoundingCells (g);
    paintLiveStroke (g);
    paintSelection (g);
    paintPlayhead (g);
    if (mouseInside)
        paintPointer (g);
    if (proc.debugOverlay)
        paintDebug (g);
}
