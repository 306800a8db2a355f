#pragma once

#include "editor/board/CrossingFinder.h"
#include "editor/board/ThemeRenderer.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

// The board: shows the drawing from two cached layers with live overlays on top, and edits it with
// the mouse and the keyboard. The mouse and key overrides only translate events into the plain
// entry points below (press, drag, release, key), which carry the editing logic.
//
// The board repaints only where something changed: each tick (at the display's frames) and each
// pointer event compares what the overlays would show now with what is on screen and asks for
// the old and new places of whatever moved. A stroke that is finished is drawn onto the strokes
// layer, and a selection that is dragged is drawn on a layer of its own over the rest, so neither
// rebuilds the whole layer while the user works.
class Canvas : public juce::Component
{
public:
    explicit Canvas (ZintarProcessor& processor);
    ~Canvas() override;

    // What a cached layer was built for; a layer is rebuilt when any field changes.
    struct LayerKey
    {
        int32_t width = 0;
        int32_t height = 0;
        int32_t theme = -1;
        int32_t guide = -1;
        int32_t cellCount = 0;
        int32_t rows = 0;
        bool gridLayer = false;

        bool operator== (const LayerKey& o) const noexcept
        {
            return width == o.width && height == o.height && theme == o.theme && guide == o.guide
                   && cellCount == o.cellCount && rows == o.rows && gridLayer == o.gridLayer;
        }
        bool operator!= (const LayerKey& o) const noexcept { return ! (*this == o); }
    };

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // --- Editing entry points (pixel positions; times in milliseconds of the hi-res clock) ---
    void pointerMove (juce::Point<float> px);
    void pointerExit();
    // A popup-menu click (the right button) erases with any tool; shift adds to the selection.
    void press (juce::Point<float> px, juce::ModifierKeys mods, double nowMs);
    void drag (juce::Point<float> px, double nowMs);
    void release();
    // Escape, Backspace and Delete; returns whether the key was used.
    bool key (int keyCode, bool commandDown);

    void eraseAt (juce::Point<float> from, juce::Point<float> to);
    void applyGridTool (int column, int row);
    void clearSelection();

    // One tick of the board: follows the theme and the drawing, and asks for a repaint of what
    // changed. Returns whether it asked for any. Runs at the display's frames.
    bool refresh();

    // The areas the board asked to repaint since it last painted, for tests and benchmarks.
    const juce::RectangleList<int>& areasToRepaint() const noexcept { return pendingRepaint; }

    // The key the layers would be built for now.
    LayerKey currentKey() const;

    const std::vector<uint32_t>& selectedStrokes() const noexcept { return selectedStrokeUids; }
    const std::vector<juce::Point<int>>& selectedGridCells() const noexcept { return selectedCells; }
    uint32_t strokeBeingDrawn() const noexcept { return currentStrokeUid; }
    bool layersDirty() const noexcept { return boardDirty || strokesDirty; }

    // What the overlays show, for the window and for tests.
    std::vector<int64_t> soundingCells() const;                     // grid keys lit by sounding runs
    std::optional<juce::Rectangle<float>> selectionOutline() const; // pixels, grown for the outline
    juce::String debugText() const;
    const std::vector<qz::Intersection>& crossings(); // recomputed after a drawing change

private:
    // The display's frames may come faster than the board needs them (a virtual display's frame
    // clock runs at 100 Hz): a tick at most every 12 ms, every frame of a 60 Hz display.
    static constexpr double kMinTickMs = 12.0;

    // What the live overlays show. Each tick the board works them out afresh and repaints only
    // where they differ from what is on screen; a partial repaint draws what is on screen, so the
    // repainted areas always match what they were asked for.
    struct PlayheadLook
    {
        float phase = -1.0f; // the phase shown; -1 before the first tick
        bool playing = false;
        bool chalk = false;
        bool trace = false;      // a dot on the trace path instead of the scan line
        bool visible = true;     // false for a trace point that is not a number
        juce::Point<float> at;   // the line's x (at.x), or the trace dot's centre
        std::vector<float> dots; // heights of the entry dots on the line, while playing
        bool operator== (const PlayheadLook&) const noexcept;
    };
    struct PointerLook
    {
        enum Kind
        {
            none,
            eraseRing,
            gridCell,
            pen
        };
        Kind kind = none;
        juce::Point<float> at;
        juce::Rectangle<float> cell;
        float radius = 0.0f;
        juce::Colour ink;
        bool chalk = false;
        bool operator== (const PointerLook&) const noexcept;
    };
    struct Looks
    {
        PlayheadLook playhead;
        PointerLook pointer;
        std::vector<int64_t> lit; // sounding cells (grid keys)
        std::optional<juce::Rectangle<float>> selection;
        bool chalk = false;
        bool debugOn = false;
        juce::String debug; // the debug panel's text
    };

    bool gridLayerActive() const noexcept;
    EditTool tool() const noexcept;
    // Drops a selection (and an unfinished gesture) that belongs to a drawing since replaced.
    void forgetReplacedDrawing();
    int hitStroke (juce::Point<float> p) const;
    void moveSelectedStrokes (juce::Point<float> p);
    void moveSelectedCells (juce::Point<float> p);
    // What a press does with each tool: erases, picks a selection (adding to it with shift), sets a
    // cell, or starts a stroke. `px` is the press in pixels, `p` on the board's unit square.
    void pressErase (juce::Point<float> p);
    void pressSelect (juce::Point<float> px, juce::Point<float> p, bool addToSelection);
    void pressGrid (juce::Point<float> px);
    void pressPen (juce::Point<float> p, double nowMs);
    qz::Stroke* findStroke (uint32_t uid) noexcept;

    ZintarProcessor& proc;
    // The parameter the board reads at every frame that the processor keeps no fast read of.
    std::atomic<float>* const guideParameter = proc.parameters.getRawParameterValue ("guide");

public:
    // The ink kit of the current theme; the window asks it for the pen's ink too.
    qz::ThemeRenderer renderer;

private:
    juce::Image boardImage;
    juce::Image strokesImage;
    juce::Image scratchImage;
    qz::StrokeRaster strokeRaster; // working memory of the grained strokes, kept between rebuilds
    juce::Image composedImage;     // the strokes layer over the background, copied at each frame
    LayerKey boardKey;
    LayerKey strokesKey;
    int32_t strokesRevision = 0;
    bool boardDirty = true;
    bool strokesDirty = true;

    uint32_t currentStrokeUid = 0;
    bool gridDragging = false;
    bool eraseOverride = false;
    bool movingSelection = false;
    bool needsIndexRebuild = false;
    juce::Point<int> lastGridCell { -1, -1 };
    juce::Point<float> lastErasePos { -1.0e9f, -1.0e9f };
    juce::Point<float> cellDragAnchor;
    juce::Point<float> lastDragPos;
    EditTool toolBeforeOverride = EditTool::pen;
    double strokeStartMs = 0.0;
    double lastIndexRebuildMs = 0.0;
    std::vector<uint32_t> selectedStrokeUids;
    std::vector<juce::Point<int>> selectedCells;
    juce::Point<float> hoverPos { -1000.0f, -1000.0f };
    bool mouseInside = false;
    std::vector<qz::Intersection> intersections;
    int32_t intersectionsRevision = 0;

    int32_t seenReplacements = 0;

    // The selection being dragged, drawn on a layer of its own in its place in the drawing order:
    // the strokes layer keeps what lies under it, a layer over it what lies over it, and the
    // strokes layer takes everything back, rebuilt whole, when the drag ends.
    bool selectionLifted = false;
    bool liftedDirty = false;
    juce::Image liftedImage;
    juce::Image overLiftedImage;
    juce::Rectangle<int> liftedDrawn;     // what liftedImage holds
    juce::Rectangle<int> overLiftedDrawn; // what overLiftedImage holds
    juce::Rectangle<int> liftedShown;     // where the lifted selection is on screen

    Looks shown;
    juce::RectangleList<int> pendingRepaint;
    double lastTickMs = -1.0e9;

    int32_t themeValue() const noexcept { return renderer.theme; }

    // Repainting.
    Looks currentLooks() const;
    PlayheadLook currentPlayhead() const;
    PointerLook currentPointer() const;
    // Asks for a repaint of what differs between the looks on screen and the current ones;
    // returns whether it asked for any.
    bool showChanges();
    void requestRepaint (juce::Rectangle<int> area);
    void requestRepaint (juce::Rectangle<float> area);
    void repaintAll();
    juce::Rectangle<int> playheadArea (const PlayheadLook&) const;
    static juce::Rectangle<int> pointerArea (const PointerLook&);
    // Where an item of the strokes layer may touch pixels (its grain region, which holds every
    // pen's marks), in whole pixels of the board.
    juce::Rectangle<int> strokeArea (const qz::Stroke& s) const;
    juce::Rectangle<int> cellArea (int column, int row) const;
    // Where the part of a stroke from point `from` on is drawn (the stroke being drawn grows there).
    juce::Rectangle<int> strokeTailArea (const qz::Stroke& s, size_t from) const;

    // Painting.
    void buildBoardLayer();
    void buildStrokesLayer();
    void composeLayers (juce::Rectangle<int> area);
    bool isLifted (const qz::Stroke& s) const noexcept;
    bool isLiftedCell (int64_t key) const noexcept;
    // The strokes, [from, to) in drawing order, that the lifted selection's layer draws: from the
    // lowest selected stroke (from the first when cells move, as cells lie under every stroke) to
    // the highest, those between them where they are. Strokes before it stay on the strokes layer,
    // those after it go over. Empty (at the end) while nothing is lifted.
    struct StrokeRange
    {
        size_t from, to;
    };
    StrokeRange liftedStrokes() const;
    // One cell or finished stroke of the strokes layer, drawn onto `target` (the layer or the
    // lifted selection's layer) through `g`, which draws on it.
    void drawCellOnto (juce::Image& target, juce::Graphics& g, int64_t key, int value);
    void drawStrokeOnto (juce::Image& target, juce::Graphics& g, const qz::Stroke& s);
    // The whole pixels of `target` an item's grain region covers; empty when none.
    static juce::Rectangle<int> grainArea (const juce::Image& target, juce::Rectangle<float> region);
    void drawWithGrain (juce::Image& target, juce::Rectangle<float> region, int penKind,
                        const std::function<void (juce::Graphics&)>& draw);
    juce::Path strokePath (const qz::Stroke& s, float pixelWidth) const;
    // The finished stroke drawn onto the strokes layer, which holds everything drawn before it.
    void finishStroke();
    // After a drag step moved the selection: lifts it off the strokes layer at the first step,
    // then repaints where it was and where it is.
    void selectionMoved (int32_t revisionBefore);
    void dropLiftedSelection();
    juce::Rectangle<int> liftedArea() const;
    void drawLiftedSelection();

    void paintSoundingCells (juce::Graphics&) const;
    void paintLiveStroke (juce::Graphics&) const;
    void paintPointer (juce::Graphics&, const PointerLook&) const;
    void paintSelection (juce::Graphics&) const;
    void paintPlayhead (juce::Graphics&, const PlayheadLook&) const;
    void paintDebug (juce::Graphics&);

    // The board's tick, at the display's frames (no timer of its own: at rest the board wakes
    // nothing). Declared last: detached first.
    juce::VBlankAttachment frameClock { this, [this] { onFrame(); } };
    void onFrame();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
};
