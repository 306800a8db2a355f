/*
 * Draws and drives the pen tray. The constructor loads every pen picture from embedded resources,
 * `resized` lays out the slot, tray and shelf geometry, and `paint` draws the tray, pens, shelf
 * and label plate in that order, so each layer covers the ones before it. The mouse handlers
 * forward to plain methods that turn a position into a slot or an arrow side, report presses
 * through `onSelect` and `onToolsetStep`, and retarget the per-slot lift springs. A 16 ms timer
 * steps those springs and repaints until every slot has settled, then stops. The hover state, the
 * selected slot and the lift arrays are shared by the input, animation and paint paths.
 */
#include "editor/controls/ToolTray.h"

#include "BinaryData.h"
#include "editor/look/ZintarLookAndFeel.h"
#include "engine/synth/Instrument.h"

#include <cmath>
#include <optional>

namespace qz
{
// Indexed by pen kind; `kindLabel` clamps the index before reading, so an out-of-range kind shows
// the nearest end's name.
const char* const kToolSetNames[kPenKinds] = { "MARKERS", "CHALK", "PENS", "PENCIL CRAYONS" };
} // namespace qz

namespace
{
// Colour names for each kind but chalk, indexed by slot; `penLabel` picks this table whenever the
// kind is not chalk.
const char* const kMarkerNames[qz::kPenColours] = { "BLACK", "RED",  "ORANGE", "YELLOW", "GREEN",
                                                    "TEAL",  "BLUE", "PURPLE", "PINK" };
// Chalk's colour names, indexed by slot like `kMarkerNames`, read only when the kind is chalk.
const char* const kChalkNames[qz::kPenColours] = { "WHITE", "RED",  "ORANGE", "YELLOW", "GREEN",
                                                   "TEAL",  "BLUE", "PURPLE", "PINK" };

// Resource names by pen kind (marker, chalk, pen, pencil) and colour.
const char* const kPictureNames[qz::kPenKinds][qz::kPenColours] = {
    { "marker_0_black_png", "marker_1_red_png", "marker_2_orange_png", "marker_3_yellow_png", "marker_4_green_png",
      "marker_5_teal_png", "marker_6_blue_png", "marker_7_purple_png", "marker_8_pink_png" },
    { "chalk_0_white_png", "chalk_1_red_png", "chalk_2_orange_png", "chalk_3_yellow_png", "chalk_4_green_png",
      "chalk_5_teal_png", "chalk_6_blue_png", "chalk_7_purple_png", "chalk_8_pink_png" },
    { "pen_0_black_png", "pen_1_red_png", "pen_2_orange_png", "pen_3_yellow_png", "pen_4_green_png", "pen_5_teal_png",
      "pen_6_blue_png", "pen_7_purple_png", "pen_8_pink_png" },
    { "pencil_0_black_png", "pencil_1_red_png", "pencil_2_orange_png", "pencil_3_yellow_png", "pencil_4_green_png",
      "pencil_5_teal_png", "pencil_6_blue_png", "pencil_7_purple_png", "pencil_8_pink_png" },
};

// Spring tick interval in milliseconds, about 62 ticks a second.
constexpr int kTickMs = 16;
// The lift a hovered but unselected pen aims at; as `paintPens` raises a pen 18 px per unit of
// lift, a hovered pen rises 4.5 px.
constexpr float kHoverLift = 0.25f;
// The sideways wheel movement that must add up before one pen-kind step; `kWheelGapMs` is the
// least time between two steps.
constexpr float kWheelStep = 0.28f;
constexpr double kWheelGapMs = 140.0;

// Returns a null image when the resource is absent or fails to decode; `paintPens` skips any
// picture that is not valid.
juce::Image loadPicture (const char* resourceName)
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource (resourceName, size))
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    return {};
}
} // namespace

// Every kind's pictures are loaded up front, so switching kinds only changes which row `paintPens`
// reads.
ToolTray::ToolTray()
{
    // Colour by colour, as the resource table lists them.
    for (int colour = 0; colour < qz::kPenColours; ++colour)
        for (int kind = 0; kind < qz::kPenKinds; ++kind)
            penImages[kind][colour] = loadPicture (kPictureNames[kind][colour]);

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Stops the spring timer first, so no tick runs while the component is being torn down.
ToolTray::~ToolTray() { stopTimer(); }

// Slots share the width left after 12 px margins on each side, capped at 58 px. For example, with
// nine colours at 800 px wide: (800 - 24) / 9 = 86.2 is capped to 58, giving trayW = 546 and trayX
// = 127. At 500 px, slotW = 52.9 and the tray fills the width. The shelf's top sits 54 px above
// the bottom.
void ToolTray::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    slotW = juce::jmin ((w - 24.0f) / (float) qz::kPenColours, 58.0f);
    itemW = 0.86f * slotW;
    trayW = (float) qz::kPenColours * slotW + 24.0f;
    trayX = w / 2.0f - trayW / 2.0f;
    shelfY = h - 54.0f;
}

// The 12 px margin, then whole slots, then half a slot; with trayX 127 and slotW 58, slot 0's
// centre is 168.
float ToolTray::slotCentre (int slot) const noexcept { return trayX + 12.0f + (float) slot * slotW + slotW / 2.0f; }

// A square of up to 24 px, narrower on a tiny tray, inset 8 px from the tray's edge with the same
// top and height as the plate, so each arrow sits at one end of the plate.
juce::Rectangle<float> ToolTray::arrowBox (int side) const
{
    const float a = juce::jmin (trayW - 16.0f, 24.0f);
    const float top = (float) getHeight() - 36.0f;
    const float left = side < 0 ? trayX + 8.0f : trayX + trayW - 8.0f - a;
    return { left, top, a, 30.0f };
}

int ToolTray::arrowAt (juce::Point<float> p) const
{
    // Rectangle::contains is half-open on the right and bottom, as the boxes are.
    if (arrowBox (-1).contains (p))
        return -1;
    if (arrowBox (+1).contains (p))
        return +1;
    return 0;
}

int ToolTray::indexAt (juce::Point<float> p) const
{
    // Only the part of a pen above the shelf, and below the tray's rim, is clickable.
    if (! (p.y > 18.0f && p.y < shelfY))
        return -1;

    // Slots are half-open, so a point on the boundary between two slots belongs to the right-hand
    // one; points in the 12 px margins find no slot.
    for (int i = 0; i < qz::kPenColours; ++i)
    {
        const float left = trayX + 12.0f + (float) i * slotW;
        if (p.x >= left && p.x < left + slotW)
            return i;
    }
    return -1;
}

// The kind is clamped first, and nothing repaints when it is already shown. Selection and lifts
// carry over to the new kind's pens.
void ToolTray::showToolset (int kind)
{
    const int k = juce::jlimit (0, qz::kPenKinds - 1, kind);
    if (k == shownToolset)
        return;
    shownToolset = k;
    repaint();
}

// Like the other setters, it repaints only when the flag actually changes.
void ToolTray::setChalkboard (bool onChalkboard)
{
    if (onChalkboard == chalkboard)
        return;
    chalkboard = onChalkboard;
    repaint();
}

void ToolTray::setDrawActive (bool active)
{
    if (active == drawActive)
        return;
    drawActive = active;
    repaint();
}

// All targets are recomputed because a slot's target depends on both the selection and the hover,
// with the selection winning. Without animation the lifts snap and lose their speed. The timer
// starts either way, so one tick repaints; snapped slots settle on that tick and the timer stops.
void ToolTray::setSelected (int slot, bool animate)
{
    selected = juce::jlimit (0, qz::kPenColours - 1, slot);

    for (int i = 0; i < qz::kPenColours; ++i)
    {
        liftTarget[i] = i == selected ? 1.0f : (i == hoverSlot ? kHoverLift : 0.0f);
        if (! animate)
        {
            lift[i] = liftTarget[i];
            liftVelocity[i] = 0.0f;
        }
    }

    startTimer (kTickMs);
}

// Each tick pulls the velocity toward the target by 0.32 of the gap, then damps it by 0.62. Traced
// from 0 toward 1: the velocity becomes 0.198, then 0.282, and the value 0.198, then 0.480. Once
// both speed and gap fall under 0.002, the value snaps exactly to the target.
bool ToolTray::springStep (float& value, float& velocity, float target) noexcept
{
    velocity = ((target - value) * 0.32f + velocity) * 0.62f;
    value = value + velocity;

    if (std::abs (velocity) > 0.002f || std::abs (target - value) > 0.002f)
        return true;

    value = target;
    velocity = 0.0f;
    return false;
}

bool ToolTray::stepSpring()
{
    bool moving = false;
    for (int i = 0; i < qz::kPenColours; ++i)
        moving = springStep (lift[i], liftVelocity[i], liftTarget[i]) || moving;
    return moving;
}

// Repaints after each step; stopping the timer once nothing moves is what makes `isAnimating` turn
// false.
void ToolTray::timerCallback()
{
    const bool moving = stepSpring();
    repaint();
    if (! moving)
        stopTimer();
}

// Plain moves within one slot and one arrow state return early, so they cause no work.
void ToolTray::pointerMovedTo (juce::Point<float> p)
{
    const int slot = indexAt (p);
    const int arrow = arrowAt (p);
    if (slot == hoverSlot && arrow == hoverArrow)
        return;

    hoverSlot = slot;
    hoverArrow = arrow;
    // Retargets the lifts with animation for the new hover; the repaint also updates the plate's
    // pen name and the arrow highlight.
    setSelected (selected, true);
    repaint();
}

// Clearing the hover lets the hovered pen sink back and the plate name the selected pen again.
void ToolTray::pointerLeft()
{
    hoverSlot = -1;
    hoverArrow = 0;
    setSelected (selected, true);
    repaint();
}

// The arrow boxes lie below `shelfY` and the slots above it, so a press reaches at most one of
// them. An arrow press only reports a step: the shown kind changes when the window calls
// `showToolset`.
void ToolTray::pressedAt (juce::Point<float> p)
{
    if (const int arrow = arrowAt (p); arrow != 0)
    {
        if (onToolsetStep)
            onToolsetStep (arrow);
        repaint();
        return;
    }

    const int slot = indexAt (p);
    if (slot < 0)
        return;

    // The selected pen starts rising at once, before the window answers `onSelect`.
    setSelected (slot, true);
    if (onSelect)
        onSelect (slot);
}

void ToolTray::wheelMoved (float deltaX, float deltaY, double nowMs)
{
    // Only mainly horizontal scrolling steps the pen kind; the movement adds up until it is enough,
    // and steps are kept apart in time so that one swipe moves one kind.
    if (std::abs (deltaY) >= std::abs (deltaX))
        return;

    wheelAccum += deltaX;
    if (std::abs (wheelAccum) < kWheelStep)
        return;
    // Inside the gap the accumulated movement is kept, so the step fires on the first event after
    // the gap ends.
    if (nowMs - lastWheelMs < kWheelGapMs)
        return;

    // The sign of the total picks the direction, and any movement beyond the threshold is dropped.
    // For example, sideways deltas of 0.1, 0.15 and 0.1 add up to 0.35, which reaches 0.28 and
    // steps +1.
    const int step = wheelAccum > 0.0f ? 1 : -1;
    wheelAccum = 0.0f;
    lastWheelMs = nowMs;
    if (onToolsetStep)
        onToolsetStep (step);
    repaint();
}

void ToolTray::mouseMove (const juce::MouseEvent& e) { pointerMovedTo (e.position); }
void ToolTray::mouseExit (const juce::MouseEvent&) { pointerLeft(); }
void ToolTray::mouseDown (const juce::MouseEvent& e) { pressedAt (e.position); }

void ToolTray::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto d = scrollDeltas (wheel.deltaX, wheel.deltaY, e.mods.isShiftDown());
    // Times come from the high-resolution millisecond counter, matching the millisecond gap in
    // `wheelMoved`.
    wheelMoved (d.x, d.y, juce::Time::getMillisecondCounterHiRes());
}

// For example, Shift with deltaY -0.3 and no deltaX gives deltaX 0.3, which is enough for one step
// to the right.
juce::Point<float> ToolTray::scrollDeltas (float deltaX, float deltaY, bool shiftDown) noexcept
{
    // The framework reads no sideways wheel on Linux, where Shift turns the wheel sideways: wheel
    // down is a scroll to the right. Real sideways movement from elsewhere is kept as it comes.
    if (shiftDown && deltaX == 0.0f && deltaY != 0.0f)
        return { -deltaY, 0.0f };
    return { deltaX, deltaY };
}

juce::String ToolTray::kindLabel (int kind) { return qz::kToolSetNames[juce::jlimit (0, qz::kPenKinds - 1, kind)]; }

// Both indices are clamped. The sound's name comes from the instrument table entry that
// `soundOfPen` gives for this kind and colour, in upper case.
juce::String ToolTray::penLabel (int kind, int slot)
{
    const int k = juce::jlimit (0, qz::kPenKinds - 1, kind);
    const int c = juce::jlimit (0, qz::kPenColours - 1, slot);
    const char* colourName = k == (int) qz::PenKind::chalk ? kChalkNames[c] : kMarkerNames[c];
    return juce::String (colourName) + juce::String::fromUTF8 ("  \xc2\xb7  ")
           + juce::String (qz::kInstruments[qz::soundOfPen (k, c)].name).toUpperCase();
}

void ToolTray::drawPen (juce::Graphics& g, int slot, const juce::Image& picture, juce::Rectangle<float> area)
{
    // As Graphics::drawImage stretches a picture into an area, scaled once into an image whose
    // corner is the area's corner rounded down to whole pixels, then copied there at each paint.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                         .getTransformToFit (picture.getBounds().toFloat(), area);
    const int x = (int) std::floor (area.getX()), y = (int) std::floor (area.getY());
    const auto local = fit.translated ((float) -x, (float) -y);
    auto& pen = scaledPens[slot];
    // The cached image is rebuilt for a different picture, or when the fit (which includes the
    // fractional offset) changes, as it does on most ticks while a pen's lift moves.
    if (pen.image.isNull() || pen.source != picture || pen.transform != local)
    {
        // One pixel more than the covered whole-pixel span, to hold the edge pixels the fractional
        // offset spills into. For example, an area from x 10.4 to 55.9 gives x = 10 and w = 56 -
        // 10 + 1 = 47.
        const int w = (int) std::ceil (area.getRight()) - x + 1, h = (int) std::ceil (area.getBottom()) - y + 1;
        pen.image = juce::Image (juce::Image::ARGB, std::max (w, 1), std::max (h, 1), true);
        juce::Graphics scaled (pen.image);
        scaled.drawImageTransformed (picture, local);
        pen.source = picture;
        pen.transform = local;
    }
    g.drawImageAt (pen.image, x, y);
}

void ToolTray::paint (juce::Graphics& g)
{
    // The Whiteboard's palette under another look-and-feel; made only then, not at every paint.
    std::optional<ZintarLookAndFeel> fallback;
    auto* own = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel());
    if (own == nullptr)
        fallback.emplace();
    const auto& palette = own != nullptr ? *own : *fallback;

    // The order matters: the shelf, drawn after the pens, covers their feet, and the plate is
    // drawn last.
    paintTray (g, palette);
    paintPens (g);
    paintShelf (g, palette);
    paintPlate (g, palette);
}

// The shadow is the same rounded shape 2 px lower, showing only along the bottom edge; the
// chalkboard darkens the face more.
void ToolTray::paintTray (juce::Graphics& g, const ZintarLookAndFeel& palette) const
{
    const float h = (float) getHeight();
    g.setColour (palette.shadow());
    g.fillRoundedRectangle (trayX, 16.0f, trayW, h - 16.0f, 12.0f);
    g.setColour (palette.windowFill().darker (chalkboard ? 0.25f : 0.06f));
    g.fillRoundedRectangle (trayX, 14.0f, trayW, h - 16.0f, 12.0f);
    g.setColour (palette.outline());
    g.drawRoundedRectangle (trayX, 14.0f, trayW, h - 16.0f, 12.0f, 1.0f);
}

// `ph` is a pen's full height at width `itemW`, using the first picture's proportions for every
// slot; it is 0 when that picture failed to load. `kVisible` is the fraction of a pen shown above
// the shelf for each kind.
void ToolTray::paintPens (juce::Graphics& g)
{
    const auto& first = penImages[shownToolset][0];
    const float ph =
        first.isValid() ? itemW * ((float) first.getHeight() / (float) juce::jmax (first.getWidth(), 1)) : 0.0f;
    static constexpr float kVisible[qz::kPenKinds] = { 0.42f, 0.55f, 0.4f, 0.36f };

    for (int i = 0; i < qz::kPenColours; ++i)
    {
        // Each pen's floor shadow fades as the pen rises. On the whiteboard, alpha is 0.22 at rest
        // and 0.22 * 0.3 = 0.066 fully raised.
        g.setColour (juce::Colours::black.withAlpha (
            juce::jlimit (0.0f, 1.0f, (1.0f - 0.7f * lift[i]) * (chalkboard ? 0.45f : 0.22f))));
        g.fillEllipse (slotCentre (i) - 0.55f * itemW, shelfY - 5.0f, 1.1f * itemW, 8.0f);
    }

    juce::Graphics::ScopedSaveState clipped (g);
    // Clips to the shelf line so each pen's lower part is hidden; only `vh` of its `ph` height
    // shows.
    g.reduceClipRegion (0, 0, getWidth(), (int) shelfY + 1);

    // The visible part is kept between 18 px and `shelfY` - 20. For example, with ph 180 and
    // markers' 0.42 on a shelf at 100: min(75.6, 80) = 75.6, so top0 is 24.4, and a fully raised
    // pen starts at 6.4.
    const float vh = juce::jmax (juce::jmin (kVisible[shownToolset] * ph, shelfY - 20.0f), 18.0f);
    const float top0 = shelfY - vh;
    for (int j = 0; j < qz::kPenColours; ++j)
    {
        const auto& picture = penImages[shownToolset][j];
        if (! picture.isValid())
            continue;
        // When the pen tool is not in use, every pen but the selected one is drawn at 0.85
        // opacity.
        g.setOpacity (drawActive || j == selected ? 1.0f : 0.85f);
        drawPen (g, j, picture, { slotCentre (j) - itemW / 2.0f, top0 - 18.0f * lift[j], itemW, ph });
    }
    g.setOpacity (1.0f);
}

// An 18 px strip from the shelf's top, lighter above and darker below. The line sits at +0.5 so a
// 1 px stroke falls on one pixel row.
void ToolTray::paintShelf (juce::Graphics& g, const ZintarLookAndFeel& palette) const
{
    g.setGradientFill (juce::ColourGradient::vertical (palette.windowFill().brighter (chalkboard ? 0.3f : 0.08f),
                                                       shelfY, palette.windowFill().darker (chalkboard ? 0.15f : 0.1f),
                                                       shelfY + 18.0f));
    g.fillRect (trayX, shelfY, trayW, 18.0f);

    g.setColour (palette.shadow());
    g.drawLine (trayX + 6.0f, shelfY + 0.5f, trayX + trayW - 6.0f, shelfY + 0.5f, 1.0f);
}

void ToolTray::paintPlate (juce::Graphics& g, const ZintarLookAndFeel& palette) const
{
    const float h = (float) getHeight();
    // While the pointer is over a slot, the plate names that pen; otherwise it names the selected
    // one.
    const int s = hoverSlot >= 0 ? hoverSlot : selected;

    g.setColour (chalkboard ? juce::Colours::black.withAlpha ((juce::uint8) 0x38)
                            : juce::Colours::white.withAlpha ((juce::uint8) 0xBF));
    g.fillRoundedRectangle (trayX + 8.0f, h - 36.0f, trayW - 16.0f, 30.0f, 6.0f);
    g.setColour (palette.outline().withAlpha ((juce::uint8) 0xCC));
    g.drawRoundedRectangle (trayX + 8.0f, h - 36.0f, trayW - 16.0f, 30.0f, 6.0f, 1.0f);

    // The text spans the plate less 34 px at each end (the 8 px inset, the arrow of up to 24 px
    // and a 2 px gap), and never goes below zero width.
    const float textW = juce::jmax (trayW - 68.0f, 0.0f);
    g.setColour (palette.text());
    g.setFont (ZintarLookAndFeel::uiFont (11.0f, true).withExtraKerningFactor (0.06f));
    g.drawText (kindLabel (shownToolset), juce::Rectangle<float> (trayX + 34.0f, h - 36.0f, textW, 14.0f),
                juce::Justification::centred, true);

    g.setColour (palette.mutedText());
    g.setFont (ZintarLookAndFeel::uiFont (8.5f, true).withExtraKerningFactor (0.06f));
    g.drawText (penLabel (shownToolset, s), juce::Rectangle<float> (trayX + 34.0f, h - 22.0f, textW, 16.0f),
                juce::Justification::centredTop, true);

    for (int side : { -1, 1 })
    {
        const auto box = arrowBox (side);
        const float cx = box.getX() + box.getWidth() / 2.0f;
        // This is the vertical middle of the arrow box (top h - 36, 30 tall).
        const float cy = h - 21.0f;
        // The sign of `dx` puts the chevron's point on the outer side: the left arrow points left,
        // the right one right.
        const float dx = side < 0 ? 3.5f : -3.5f;
        juce::Path chevron;
        chevron.startNewSubPath (cx + dx, cy - 4.5f);
        chevron.lineTo (cx - dx, cy);
        chevron.lineTo (cx + dx, cy + 4.5f);
        g.setColour (palette.text().withAlpha (hoverArrow == side ? 1.0f : 0.55f));
        g.strokePath (chevron,
                      juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
