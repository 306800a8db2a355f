/*
 * Builds the live overlay state from the processor's document and readout (sounding cells,
 * selection box, debug text and cached crossings) and paints it. paintSelection, paintDebug's text
 * and paintSoundingCells read the snapshot in shown, so they draw what the last comparison
 * recorded. paintPlayhead and paintPointer draw a look passed in. paintLiveStroke and the debug
 * markers read the document directly. Only crossings keeps a cache, keyed on the document
 * revision.
 */
#include "editor/board/Canvas.h"

#include "editor/board/BoardGeometry.h"
#include "engine/model/PitchMap.h"

#include <algorithm>
#include <cmath>

// What the board draws over its cached layers each frame: what sounds, the stroke being drawn, the
// selection, the playhead, the pointer preview and the debug overlay.

namespace
{
// Selection colour off the chalkboard; on the chalkboard the outline is white instead.
constexpr juce::uint32 kSelectLight = 0xff2b6cffu;

// Picks one of two packed ARGB colours by theme, so each overlay can be pale on the chalkboard and
// dark elsewhere.
juce::Colour darkOr (bool chalkboard, juce::uint32 onChalk, juce::uint32 elsewhere)
{
    return juce::Colour (chalkboard ? onChalk : elsewhere);
}

// Fills a circle of the given diameter centred on centre; the playhead's trace marker and entry
// dots use it.
void disc (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
}
} // namespace

// Returns the keys of grid cells whose run is sounding. A run is a vertical stack of cells with
// the same value in one column, and its slot is looked up at the run's top. For example, cells at
// rows 5, 6 and 7 holding value 3 all resolve to row 5. If that slot is 12, stroke index
// kGridStrokeBase + 12 is asked, and all three keys are lit together.
std::vector<int64_t> Canvas::soundingCells() const
{
    std::vector<int64_t> lit;
    const auto& cells = proc.document.grid.cells;
    const auto& slots = proc.document.grid.cellSlots;
    for (const auto& [key, value] : cells)
    {
        const int column = qz::GridModel::columnOf (key);
        int top = qz::GridModel::rowOf (key);
        for (;;)
        {
            const auto above = cells.find (qz::GridModel::keyFor (column, top - 1));
            // Stops at row 0, or at the first cell above that is empty or holds another value.
            if (top <= 0 || above == cells.end() || above->second != value)
                break;
            --top;
        }
        const auto slot = slots.find (qz::GridModel::keyFor (column, top));
        // A run with no slot, or a negative one, has no playback stroke and is never lit.
        if (slot == slots.end() || slot->second < 0)
            continue;
        // Slots above 511 are clamped to 511, so they all share the last grid stroke index.
        const size_t index = (size_t) qz::PlaybackIndex::kGridStrokeBase + (size_t) std::min (slot->second, 511);
        if (proc.strokeSounding ((int) index))
            lit.push_back (key);
    }
    return lit;
}

// Returns the pixel union of the padded boxes of selected strokes and the rectangles of selected
// cells, grown by 2. Stroke boxes are in board units and are scaled by width and height. Uids not
// found in the document add nothing, and an empty optional means nothing was taken.
std::optional<juce::Rectangle<float>> Canvas::selectionOutline() const
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    std::optional<juce::Rectangle<float>> box;
    // The first rectangle seeds the box even when it is empty; later empty ones are left out of
    // the union.
    auto take = [&box] (juce::Rectangle<float> r) {
        if (! box)
            box = r;
        else if (! r.isEmpty())
            box = box->getUnion (r);
    };
    for (const uint32_t uid : selectedStrokeUids)
    {
        for (const auto& s : proc.document.composition.strokes)
        {
            if (s.uid != uid)
                continue;
            // The padding covers the drawn width beyond the stroke's centre-line box: a 10-pixel
            // pen gives 0.6 * 10 + 2 = 8 pixels on each side.
            const float pad = 0.6f * board::pixelWidth (s.width, h) + 2.0f;
            take ({ s.minX * w - pad, s.minY * h - pad, (s.maxX - s.minX) * w + 2.0f * pad,
                    (s.maxY - s.minY) * h + 2.0f * pad });
            break;
        }
    }
    for (const auto& c : selectedCells)
        take (board::cellRect (c.x, c.y, w, h));
    if (box)
        box = box->expanded (2.0f);
    return box;
}

// Draws the recorded box as a 1.4-pixel dashed outline (5 on, 4 off) at alpha 0xcc over a faint
// 0x1a fill. Taking it from shown keeps it inside the area that showChanges asked to repaint.
void Canvas::paintSelection (juce::Graphics& g) const
{
    const auto& box = shown.selection;
    if (! box)
        return;
    const auto c = shown.chalk ? juce::Colours::white : juce::Colour (kSelectLight);
    juce::Path outline;
    outline.addRectangle (*box);
    juce::Path dashed;
    const float dashes[] = { 5.0f, 4.0f };
    juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (c.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (dashed);
    g.setColour (c.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (*box);
}

// In trace mode only a marker at the traced point is drawn, with a white halo on the chalkboard.
// Otherwise it draws a full-height line with a triangle head, brighter while playing (0xd9) than
// stopped (0x59), plus a dot for each entry height in look.dots. A negative phase or an invisible
// look draws nothing.
void Canvas::paintPlayhead (juce::Graphics& g, const PlayheadLook& look) const
{
    if (look.phase < 0.0f || ! look.visible)
        return;
    const float h = static_cast<float> (getHeight());
    if (look.trace)
    {
        if (look.chalk)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
            disc (g, look.at, 14.0f);
        }
        g.setColour (juce::Colours::black);
        disc (g, look.at, 10.0f);
        return;
    }

    const float x = look.at.x;
    g.setColour (darkOr (look.chalk, 0xfffff3b0u, 0xff2c2c30u).withAlpha ((juce::uint8) (look.playing ? 0xd9 : 0x59)));
    g.drawLine (x, 0.0f, x, h, 2.0f);
    juce::Path head;
    head.addTriangle (x - 7.0f, 0.0f, x + 7.0f, 0.0f, x, 10.0f);
    g.fillPath (head);

    for (const float y : look.dots)
    {
        if (look.chalk)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));
            disc (g, { x, y }, 13.0f);
        }
        g.setColour (juce::Colours::black);
        disc (g, { x, y }, 10.0f);
    }
}

// Produces three lines of text, and paintDebug shows no more than three, so a new field must fit
// within them. The key is clamped to 0..11 and the scale to 0..6 before indexing the tables. rows
// counts scale notes over all octaves plus one: octave choice 0 gives 2 octaves, and a 7-note
// scale then gives 2 * 7 + 1 = 15 rows.
juce::String Canvas::debugText() const
{
    const float phase = proc.interpolatedPhase();
    const int key = qz::clampi (proc.choiceIndex (ZintarProcessor::pKey), 0, 11);
    const int scale = qz::clampi (proc.choiceIndex (ZintarProcessor::pScale), 0, 6);
    const int octaves = proc.choiceIndex (ZintarProcessor::pOctaves) + 2;
    const int rows = octaves * qz::kScales[(size_t) scale].count + 1;
    // Standalone always runs free; in a plugin, sync choice 1 selects free running.
    const bool freeRunning = proc.wrapperType == juce::AudioProcessor::wrapperType_Standalone
                             || proc.choiceIndex (ZintarProcessor::pSync) == 1;
    const auto& debug = proc.readout.debugValues;
    juce::String t;
    t << "phase " << juce::String (phase, 3) << "  bpm " << juce::String (proc.readout.currentBpm.load(), 1) << "  "
      << (proc.readout.transportPlaying.load() ? "PLAYING" : "stopped") << "\nbucket "
      << debug[PlaybackReadout::kDebugBucket].load() << "/" << rows << "  note "
      << debug[PlaybackReadout::kDebugNote].load() << "  active " << debug[PlaybackReadout::kDebugActive].load()
      << "  strokes " << (int) proc.document.composition.strokes.size() << "  cells "
      << (int) proc.document.grid.cells.size() << "\nkey " << qz::kKeyNames[(size_t) key] << " "
      << qz::kScales[(size_t) scale].name << "  " << octaves << " oct"
      << "  " << (freeRunning ? "FREE" : "HOST") << (gridLayerActive() ? "  GRID EDIT" : "  FREEHAND");
    return t;
}

// Recomputes the crossings, capped at 2048, only when the document revision differs from the one
// last computed; otherwise it returns the stored list. The reference stays valid until the next
// recomputation.
const std::vector<qz::Intersection>& Canvas::crossings()
{
    if (intersectionsRevision != proc.document.revision)
    {
        intersections = qz::findCrossings (proc.document.composition.strokes, 2048);
        intersectionsRevision = proc.document.revision;
    }
    return intersections;
}

// Marks every stroke point, clamped to the board, in magenta and circles each crossing in orange.
// It then writes the recorded debug text on a dark panel at most 48 pixels tall.
void Canvas::paintDebug (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    g.setColour (juce::Colours::magenta.withAlpha ((juce::uint8) 0xcc));
    for (const auto& s : proc.document.composition.strokes)
        for (const auto& p : s.points)
            g.fillRect (
                juce::Rectangle<float> (3.0f, 3.0f).withCentre ({ qz::clamp01 (p.x) * w, qz::clamp01 (p.y) * h }));

    g.setColour (juce::Colours::orange);
    for (const auto& c : crossings())
        g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ c.x * w, c.y * h }), 1.5f);

    const juce::Rectangle<float> panel (10.0f, 10.0f, std::max (w - 20.0f, 0.0f),
                                        std::min (std::max (h - 20.0f, 0.0f), 48.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (panel, 4.0f);

    // Insets the text inside the panel. A 400 by 300 board gives a panel 380 by 48, so the box is
    // 368 by 44 at (16, 12), and three 14-pixel lines start at 12, 26 and 40.
    const juce::Rectangle<int> box (16, 12, std::max ((int) std::lround (panel.getWidth()) - 12, 0),
                                    std::max ((int) std::lround (panel.getHeight()) - 4, 0));
    if (box.isEmpty())
        return;
    // One line at a time: a fitted text holding line breaks would wrap freely past the panel.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (box);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    const auto lines = juce::StringArray::fromLines (shown.debug);
    constexpr int lineHeight = 14;
    for (int i = 0; i < std::min (lines.size(), 3); ++i)
    {
        const int top = box.getY() + i * lineHeight;
        // Stops once a line would start below the box, so a short board shows fewer lines.
        if (top >= box.getBottom())
            break;
        g.drawFittedText (lines[i], box.getX(), top, box.getWidth(), lineHeight, juce::Justification::topLeft, 1, 0.0f);
    }
}

// Draws each recorded lit cell highlighted, skipping keys whose cell has since been removed or
// lies off the board. The seed hashes column and row, so a cell gets the same seed every frame,
// and its top bit is always set. The value splits into value % kPenColours and value /
// kPenColours: with 8 pen colours, value 19 gives 3 and 2.
void Canvas::paintSoundingCells (juce::Graphics& g) const
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    for (const int64_t key : shown.lit)
    {
        const int column = qz::GridModel::columnOf (key), row = qz::GridModel::rowOf (key);
        const auto r = board::cellRect (column, row, w, h);
        const auto cell = proc.document.grid.cells.find (key);
        if (cell == proc.document.grid.cells.end() || r.getRight() < 0.0f || r.getBottom() < 0.0f || r.getX() > w
            || r.getY() > h)
            continue;
        const int value = cell->second;
        const uint32_t seed =
            ((static_cast<uint32_t> (column) * 73856093u) ^ (static_cast<uint32_t> (row) * 19349663u)) | 0x80000000u;
        renderer.drawCell (g, r, seed, value % qz::kPenColours, value / qz::kPenColours, true);
    }
}

// Draws the stroke whose uid is currentStrokeUid over the cached layers, so it shows while it is
// being drawn. Uid 0 means none, and a uid not in the document draws nothing.
void Canvas::paintLiveStroke (juce::Graphics& g) const
{
    if (currentStrokeUid == 0)
        return;
    for (const auto& s : proc.document.composition.strokes)
    {
        if (s.uid != currentStrokeUid)
            continue;
        const float pw = board::pixelWidth (s.width, static_cast<float> (getHeight()));
        renderer.drawStroke (g, strokePath (s, pw), s.uid, s.colour, s.tool, pw);
        return;
    }
}

// Draws the preview by kind. The eraser shows a ring with an outline and faint fill, and the grid
// shows the hovered cell's outline. The pen shows its footprint as an ink fill and ink outline,
// plus a theme-coloured ring one pixel out so it shows against any ink. pointerArea must cover
// what each case draws.
void Canvas::paintPointer (juce::Graphics& g, const PointerLook& look) const
{
    switch (look.kind)
    {
        case PointerLook::none: return;
        case PointerLook::eraseRing:
        {
            const auto ring = juce::Rectangle<float> (2.0f * look.radius, 2.0f * look.radius).withCentre (look.at);
            g.setColour (darkOr (look.chalk, 0x8cf2eddcu, 0x8c2c2c30u));
            g.drawEllipse (ring, 1.4f);
            g.setColour (darkOr (look.chalk, 0x1af2eddcu, 0x1a2c2c30u));
            g.fillEllipse (ring);
            return;
        }
        case PointerLook::gridCell:
            g.setColour (look.ink.withAlpha ((juce::uint8) 0xbf));
            g.drawRect (look.cell, 1.5f); // reduced() never goes below an empty rectangle
            return;
        case PointerLook::pen:
        {
            const auto circle = juce::Rectangle<float> (2.0f * look.radius, 2.0f * look.radius).withCentre (look.at);
            g.setColour (look.ink.withAlpha ((juce::uint8) 0x38));
            g.fillEllipse (circle);
            g.setColour (look.ink.withAlpha ((juce::uint8) 0xd9));
            g.drawEllipse (circle, 1.2f);
            g.setColour (darkOr (look.chalk, 0x59f2eddcu, 0x592c2c30u));
            g.drawEllipse (circle.expanded (1.0f), 0.7f);
            return;
        }
    }
}
