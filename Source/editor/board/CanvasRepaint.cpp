#include "editor/board/Canvas.h"

#include "editor/board/BoardGeometry.h"

#include <algorithm>
#include <cmath>

// Where the board repaints: what the live overlays would show now is compared with what they show
// on screen, and only the old and new places of what changed are repainted. With the transport
// stopped and the pointer resting, nothing changes and nothing is painted.

namespace
{
// The playhead moves when its phase has moved by more than this; less is not worth a frame.
constexpr float kPhaseStep = 0.0002f;
// Half the width of the playhead's strip: its head is 14 pixels wide, the chalkboard's entry
// dots 13, and their edges are smoothed over one more pixel.
constexpr float kPlayheadHalfWidth = 9.0f;
} // namespace

bool Canvas::PlayheadLook::operator== (const PlayheadLook& o) const noexcept
{
    return phase == o.phase && playing == o.playing && chalk == o.chalk && trace == o.trace && visible == o.visible
           && at == o.at && dots == o.dots;
}

bool Canvas::PointerLook::operator== (const PointerLook& o) const noexcept
{
    return kind == o.kind && at == o.at && cell == o.cell && radius == o.radius && ink == o.ink && chalk == o.chalk;
}

Canvas::PlayheadLook Canvas::currentPlayhead() const
{
    PlayheadLook look;
    const float now = proc.interpolatedPhase();
    const float before = shown.playhead.phase;
    look.phase = before >= 0.0f && std::abs (now - before) <= kPhaseStep ? before : now;
    look.playing = proc.readout.transportPlaying.load();
    look.chalk = themeValue() == 1;

    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const int column = qz::clampToInt (static_cast<double> (look.phase) * qz::PlaybackIndex::kColumns, 0,
                                       qz::PlaybackIndex::kColumns - 1);
    const qz::PlaybackIndex* index = proc.latestIndex();

    if (proc.choiceIndex (ZintarProcessor::pMode) == 1 && index != nullptr && index->trace.valid != 0)
    {
        look.trace = true;
        const float tx = index->trace.x[(size_t) column], ty = index->trace.y[(size_t) column];
        look.visible = std::isfinite (tx) && std::isfinite (ty);
        if (look.visible)
            look.at = { tx * w, ty * h };
        return look;
    }

    look.at = { qz::clampf (look.phase * w, 1.0f, std::max (w - 1.0f, 1.0f)), 0.0f };
    if (index == nullptr || ! look.playing)
        return look;
    const auto& col = index->columns[(size_t) column];
    const int count = qz::clampi (col.count, 0, qz::PlaybackIndex::kMaxEntries);
    for (int i = 0; i < count; ++i)
    {
        const auto& e = col.entries[(size_t) i];
        const float y = (e.yMin + e.yMax) * 0.5f * h;
        if (std::isfinite (y))
            look.dots.push_back (y);
    }
    return look;
}

Canvas::PointerLook Canvas::currentPointer() const
{
    PointerLook look;
    if (! mouseInside)
        return look;
    look.at = hoverPos;
    look.chalk = themeValue() == 1;
    if (tool() == EditTool::eraser || eraseOverride)
    {
        look.kind = PointerLook::eraseRing;
        look.radius = 0.022f * static_cast<float> (getHeight());
        return look;
    }
    if (tool() == EditTool::select)
        return {};

    look.ink = renderer.display (proc.windowSettings.penColour.load(), proc.windowSettings.toolset.load());
    if (gridLayerActive())
    {
        int column = 0, row = 0;
        if (! board::cellUnder (hoverPos, getWidth(), getHeight(), column, row))
            return {};
        look.kind = PointerLook::gridCell;
        look.at = {};
        look.cell = board::cellRect (column, row, static_cast<float> (getWidth()), static_cast<float> (getHeight()))
                        .reduced (1.0f);
        return look;
    }
    const float pw = static_cast<float> (getHeight())
                     * qz::clampf (proc.windowSettings.penWidth, qz::kMinPenWidth, qz::kMaxPenWidth);
    look.kind = PointerLook::pen;
    look.radius = std::max (0.5f * pw, 1.5f);
    return look;
}

Canvas::Looks Canvas::currentLooks() const
{
    Looks looks;
    looks.playhead = currentPlayhead();
    looks.pointer = currentPointer();
    if (looks.playhead.playing)
        looks.lit = soundingCells();
    looks.selection = selectionOutline();
    looks.chalk = themeValue() == 1;
    looks.debugOn = proc.windowSettings.debugOverlay;
    if (looks.debugOn)
        looks.debug = debugText();
    return looks;
}

juce::Rectangle<int> Canvas::playheadArea (const PlayheadLook& look) const
{
    if (look.phase < 0.0f || ! look.visible)
        return {};
    const juce::Rectangle<float> area =
        look.trace ? juce::Rectangle<float> (2.0f * kPlayheadHalfWidth, 2.0f * kPlayheadHalfWidth).withCentre (look.at)
                   : juce::Rectangle<float> (look.at.x - kPlayheadHalfWidth, 0.0f, 2.0f * kPlayheadHalfWidth,
                                             static_cast<float> (getHeight()));
    return area.getSmallestIntegerContainer();
}

juce::Rectangle<int> Canvas::pointerArea (const PointerLook& look)
{
    switch (look.kind)
    {
        case PointerLook::none: return {};
        case PointerLook::gridCell: return look.cell.expanded (2.0f).getSmallestIntegerContainer();
        case PointerLook::eraseRing:
        case PointerLook::pen:
            // The outer ring lies one pixel out, its line and smoothing reach two more.
            return juce::Rectangle<float> (2.0f * look.radius, 2.0f * look.radius)
                .withCentre (look.at)
                .expanded (3.0f)
                .getSmallestIntegerContainer();
    }
    return {};
}

void Canvas::requestRepaint (juce::Rectangle<int> area)
{
    area = area.getIntersection (getLocalBounds());
    if (area.isEmpty())
        return;
    pendingRepaint.add (area);
    // A paint whose clip spans the whole board shows the newest state everywhere: ask for all of
    // it then, so that such a clip always covers the whole board.
    if (pendingRepaint.getBounds().contains (getLocalBounds()))
        repaintAll();
    else
        repaint (area);
}

void Canvas::requestRepaint (juce::Rectangle<float> area) { requestRepaint (area.getSmallestIntegerContainer()); }

void Canvas::repaintAll()
{
    pendingRepaint = getLocalBounds();
    repaint();
}

bool Canvas::showChanges()
{
    auto now = currentLooks();
    const bool asked = [&] {
        if (now.debugOn != shown.debugOn || now.debug != shown.debug)
        {
            repaintAll();
            return true;
        }
        bool any = false;
        auto both = [&] (juce::Rectangle<int> was, juce::Rectangle<int> is) {
            requestRepaint (was);
            requestRepaint (is);
            any = true;
        };
        if (! (now.playhead == shown.playhead))
            both (playheadArea (shown.playhead), playheadArea (now.playhead));
        if (! (now.pointer == shown.pointer))
            both (pointerArea (shown.pointer), pointerArea (now.pointer));
        if (now.selection != shown.selection || now.chalk != shown.chalk)
        {
            const auto outline = [] (const std::optional<juce::Rectangle<float>>& box) {
                return box ? box->expanded (2.0f).getSmallestIntegerContainer() : juce::Rectangle<int>();
            };
            both (outline (shown.selection), outline (now.selection));
        }
        if (now.lit != shown.lit)
        {
            // Only the cells that went on or off.
            std::vector<int64_t> changed;
            std::set_symmetric_difference (shown.lit.begin(), shown.lit.end(), now.lit.begin(), now.lit.end(),
                                           std::back_inserter (changed));
            for (const int64_t key : changed)
                requestRepaint (cellArea (qz::GridModel::columnOf (key), qz::GridModel::rowOf (key)));
            any = true;
        }
        return any;
    }();
    shown = std::move (now);
    return asked;
}
