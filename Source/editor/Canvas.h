#pragma once

#include "editor/CrossingFinder.h"
#include "editor/ThemeRenderer.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

// The board: shows the drawing from two cached layers with live overlays on top, and edits it with
// the mouse and the keyboard. The mouse and key overrides only translate events into the plain
// entry points below (press, drag, release, key), which carry the editing logic.
class Canvas : public juce::Component,
               private juce::Timer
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

    // The 16 ms repaint policy; returns whether the board asked to be repainted.
    bool refresh();

    // The key the layers would be built for now.
    LayerKey currentKey() const;

    const std::vector<uint32_t>& selectedStrokes() const noexcept { return selectedStrokeUids; }
    const std::vector<juce::Point<int>>& selectedGridCells() const noexcept { return selectedCells; }
    uint32_t strokeBeingDrawn() const noexcept { return currentStrokeUid; }
    bool layersDirty() const noexcept { return boardDirty || strokesDirty; }

    // What the overlays show, for the window and for tests.
    std::vector<int64_t> soundingCells() const;                    // grid keys lit by sounding runs
    std::optional<juce::Rectangle<float>> selectionOutline() const; // pixels, grown for the outline
    juce::String debugText() const;
    const std::vector<qz::Intersection>& crossings();              // recomputed after a drawing change

private:
    void timerCallback() override;

    bool gridLayerActive() const noexcept;
    int tool() const noexcept;
    // Drops a selection (and an unfinished gesture) that belongs to a drawing since replaced.
    void forgetReplacedDrawing();
    int hitStroke (juce::Point<float> p) const;
    void moveSelectedStrokes (juce::Point<float> p);
    void moveSelectedCells (juce::Point<float> p);
    qz::Stroke* findStroke (uint32_t uid) noexcept;

    ZintarProcessor& proc;

public:
    // The ink kit of the current theme; the window asks it for the pen's ink too.
    qz::ThemeRenderer renderer;

private:
    juce::Image boardImage;
    juce::Image strokesImage;
    juce::Image scratchImage;
    qz::StrokeRaster strokeRaster; // working memory of the grained strokes, kept between rebuilds
    juce::Image composedImage; // the strokes layer over the background, copied at each frame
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
    int32_t toolBeforeOverride = 0;
    double strokeStartMs = 0.0;
    double lastIndexRebuildMs = 0.0;
    std::vector<uint32_t> selectedStrokeUids;
    std::vector<juce::Point<int>> selectedCells;
    juce::Point<float> hoverPos { -1000.0f, -1000.0f };
    bool mouseInside = false;
    float lastPhase = -1.0f;
    std::vector<qz::Intersection> intersections;
    int32_t intersectionsRevision = 0;

    int32_t seenReplacements = 0;

    int32_t themeValue() const noexcept { return renderer.theme; }

    // Painting.
    void buildBoardLayer();
    void buildStrokesLayer();
    // The whole pixels of the strokes layer an item's grain region covers; empty when none.
    juce::Rectangle<int> grainArea (juce::Rectangle<float> region) const;
    void drawWithGrain (juce::Rectangle<float> region, int penKind, const std::function<void (juce::Graphics&)>& draw);
    juce::Path strokePath (const qz::Stroke& s, float pixelWidth) const;
    void paintSoundingCells (juce::Graphics&) const;
    void paintLiveStroke (juce::Graphics&) const;
    void paintPointer (juce::Graphics&) const;
    void paintSelection (juce::Graphics&) const;
    void paintPlayhead (juce::Graphics&) const;
    void paintEraseRing (juce::Graphics&) const;
    void paintDebug (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
};
