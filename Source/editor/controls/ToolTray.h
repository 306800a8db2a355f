#pragma once

#include "engine/model/Pens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qz
{
// The pen kinds' names as the tray's label plate shows them.
extern const char* const kToolSetNames[kPenKinds];
} // namespace qz

class ZintarLookAndFeel;

// The pen tray of the tool row: the nine pens of the current pen kind standing behind a shelf, the
// selected one raised and the hovered one lifted a little (both on a damped spring), and a label plate
// naming the pen kind and the colour and sound of the pen in focus, with arrows that step the pen kind.
//
// The tray keeps no instrument state: clicks only report through `onSelect` and `onToolsetStep`, and
// the window answers by writing the processor and telling the tray what to show. Message thread only.
class ToolTray : public juce::Component,
                 private juce::Timer
{
public:
    ToolTray();
    ~ToolTray() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the tray shows, as the window tells it. The setters repaint when something changes.
    // The pens of a pen kind (limited to the pen kinds).
    void showToolset (int kind);
    int toolset() const noexcept { return shownToolset; }
    // The selected slot, a pen colour (limited to the colours); the lifts aim at it, and without
    // animation they jump there.
    void setSelected (int slot, bool animate);
    int selectedSlot() const noexcept { return selected; }
    // The chalkboard's darker tray, shelf and plate.
    void setChalkboard (bool onChalkboard);
    bool isChalkboard() const noexcept { return chalkboard; }
    // Whether the pen tool is the one in use: when not, all pens but the selected one are dimmed.
    void setDrawActive (bool active);
    bool isDrawActive() const noexcept { return drawActive; }
    // True while the lifts still move.
    bool isAnimating() const { return isTimerRunning(); }

    // The slot (a pen colour) under a point in the tray's coordinates, or -1.
    int indexAt (juce::Point<float> p) const;

    // The mouse handlers' bodies, with plain arguments.
    void pointerMovedTo (juce::Point<float> p);
    void pointerLeft();
    void pressedAt (juce::Point<float> p);
    void wheelMoved (float deltaX, float deltaY, double nowMs);
    // The scroll a wheel event means: with Shift held, a purely vertical wheel scrolls sideways.
    static juce::Point<float> scrollDeltas (float deltaX, float deltaY, bool shiftDown) noexcept;

    // One tick of the lift spring over all slots; true while any slot still moves.
    bool stepSpring();

    // Which arrow a point is on: -1 left, +1 right, 0 none (the left box wins where they overlap).
    int arrowAt (juce::Point<float> p) const;
    // An arrow's box: -1 left, +1 right.
    juce::Rectangle<float> arrowBox (int side) const;
    // The horizontal centre of slot i.
    float slotCentre (int slot) const noexcept;
    // The label plate's first line: the pen kind's name (the kind is limited to the pen kinds).
    static juce::String kindLabel (int toolset);
    // The label plate's second line: the colour and, after a middle dot, the sound of a pen.
    static juce::String penLabel (int toolset, int slot);
    // One spring step of one slot: moves lift and velocity; true while it still moves, else it settles
    // exactly on the target.
    static bool springStep (float& lift, float& velocity, float target) noexcept;

    // What a click or a sideways scroll asks of the window: a slot, or a step of the pen kind.
    std::function<void (int)> onSelect;
    std::function<void (int)> onToolsetStep;

private:
    void timerCallback() override;

    // The paint's layers, back to front: the tray with its shadow, the pens standing in it (with
    // their shadows), the shelf's front edge over their feet, and the plate naming the pen kind
    // and the pen under the pointer, between its arrows.
    void paintTray (juce::Graphics& g, const ZintarLookAndFeel& palette) const;
    void paintPens (juce::Graphics& g);
    void paintShelf (juce::Graphics& g, const ZintarLookAndFeel& palette) const;
    void paintPlate (juce::Graphics& g, const ZintarLookAndFeel& palette) const;

    // Draws pen picture `picture` of slot `slot` stretched into `area`. The picture scaled to its
    // place is kept and copied at the next paint; it is scaled again only when the picture or its
    // size or place within a pixel changes (while the pens move).
    void drawPen (juce::Graphics& g, int slot, const juce::Image& picture, juce::Rectangle<float> area);
    struct ScaledPen
    {
        juce::Image source;
        juce::AffineTransform transform; // the picture's fit, less the whole pixels of its place
        juce::Image image;
    };
    ScaledPen scaledPens[qz::kPenColours];

    juce::Image penImages[qz::kPenKinds][qz::kPenColours];
    int shownToolset = 0;
    int selected = 0;
    bool chalkboard = false;
    bool drawActive = true;
    // Each slot's lift (1 raised, 0 resting), its speed and where the spring takes it.
    float lift[qz::kPenColours] { 1.0f };
    float liftVelocity[qz::kPenColours] {};
    float liftTarget[qz::kPenColours] { 1.0f };
    int hoverSlot = -1;
    int hoverArrow = 0;
    // The geometry `resized` sets: a slot's and a pen's width, the shelf's top, the tray's left and width.
    float slotW = 50.0f;
    float itemW = 42.0f;
    float shelfY = 0.0f;
    float trayX = 0.0f;
    float trayW = 0.0f;
    // The sideways scroll not yet spent on a step, and when the last step was taken.
    double lastWheelMs = 0.0;
    float wheelAccum = 0.0f;

    friend struct ToolTrayProbe; // the tests' way in

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolTray)
};
