#include "PluginProcessor.h"

#include "common/Clamp.h"
#include "common/HostValues.h"
#include "engine/model/PitchMap.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
float frac (double x) noexcept
{
    return static_cast<float> (x - std::floor (x));
}

double clockMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Centre of the pitch row whose note is nearest `note` (the lowest row on a tie), as a board y.
// Rows outside the board give values beyond 0..1; the caller clamps them onto its edges.
float rowCentreFor (int note, const qz::PitchMap& map)
{
    const int n = qz::kScales[static_cast<size_t> (qz::clampi (map.scale, 0, 6))].count;
    const int octaves = map.octaves;
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int b = -12 * n; b <= n * (octaves + 12) + 1; ++b)
    {
        const int distance = std::abs (map.midiForBucket (b) - note);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = b;
        }
    }
    return static_cast<float> (1.0 - (best + 0.5) / (octaves * n + 1));
}
} // namespace

float ZintarProcessor::interpolatedPhase() const
{
    const float published = playheadPhase.load();
    if (! transportPlaying.load())
        return published;
    const double sr = qz::saneSampleRate (getSampleRate());
    const double blockSeconds = std::max (getBlockSize(), 1) / sr;
    const double cap = std::max (blockSeconds, 0.0001);
    const double elapsed = qz::clampd ((clockMs() - lastBlockTimeMs.load()) / 1000.0, 0.0, cap);
    const double loopLength = std::max (loopPpq(), 0.25);
    const float phase = frac (published + elapsed * currentBpm.load() / 60.0 / loopLength);
    // A host that reports a tempo that is not a number must not move the pens off the board.
    return std::isfinite (phase) ? phase : published;
}

qz::Stroke* ZintarProcessor::findStroke (uint32_t uid) noexcept
{
    for (auto& s : composition->strokes)
        if (s.uid == uid)
            return &s;
    return nullptr;
}

void ZintarProcessor::announceStrokes()
{
    if (composition->onChange)
        composition->onChange();
}

uint32_t ZintarProcessor::appendMutedStroke (float x, float y, float width)
{
    qz::Stroke s;
    s.uid = composition->takeUid();
    s.points.push_back ({ qz::clamp01 (x), qz::clamp01 (y), 0.0f });
    s.colour = qz::clampi (penColour.load(), 0, 8);
    s.tool = qz::clampi (toolset.load(), 0, 3);
    s.width = width;
    s.muted = true; // the scan engine never plays a line that is still growing
    s.computeDerived();
    composition->strokes.push_back (std::move (s));
    return composition->strokes.back().uid;
}

void ZintarProcessor::endMidiPen (size_t index)
{
    if (auto* s = findStroke (midiPens[index].strokeUid))
    {
        s->muted = false;
        s->computeDerived();
    }
    announceStrokes();
    midiPens.erase (midiPens.begin() + static_cast<std::ptrdiff_t> (index));
}

void ZintarProcessor::handleMidiDrawEvent (const MidiDrawEvent& e, bool enabled, const qz::PitchMap& map, float phase)
{
    for (size_t i = 0; i < midiPens.size(); ++i)
    {
        if (midiPens[i].note == e.note)
        {
            endMidiPen (i);
            break;
        }
    }
    if (e.isNoteOn != 1 || ! enabled)
        return;

    const float y = rowCentreFor (e.note, map);
    const float x = qz::clamp01 (phase);
    const float width = isOn (pPenVolume)
                            ? qz::clampf (static_cast<float> (std::pow (e.velocity / 127.0, 1.2) * 0.032 + 0.004), 0.004f, 0.036f)
                            : penWidth;
    // A gesture runs from the first key down while no other key draws through every key that
    // joins it, and undoes as one step.
    if (midiPens.empty())
        document.beginEdit();
    const uint32_t uid = appendMutedStroke (x, y, width);
    announceStrokes();
    midiPens.push_back ({ e.note, uid, x });
}

void ZintarProcessor::drainMidiDrawing()
{
    const bool enabled = isOn (pMidiDraw);
    const qz::PitchMap map { choiceIndex (pKey), choiceIndex (pScale), choiceIndex (pOctaves) + 2 };
    const bool playing = transportPlaying.load();
    const double now = clockMs();

    // While stopped, pens move on a clock of their own at the last known tempo, only while they draw.
    if (! playing && lastDrainTimeMs > 0.0 && ! midiPens.empty())
    {
        const double bpm = currentBpm.load();
        const double loopSeconds = loopPpq() * 60.0 / (bpm > 20.0 ? bpm : 20.0);
        const float advanced = frac (idleDrawPhase + (now - lastDrainTimeMs) * 0.001 / std::max (loopSeconds, 0.25));
        idleDrawPhase = std::isfinite (advanced) ? advanced : 0.0f;
    }
    lastDrainTimeMs = now;
    const float phase = playing ? interpolatedPhase() : idleDrawPhase;

    {
        const auto read = midiDrawFifo.read (std::min (midiDrawFifo.getNumReady(), kMaxEvents));
        read.forEach ([&] (int slot) { handleMidiDrawEvent (midiDrawEvents[(size_t) slot], enabled, map, phase); });
    }

    const uint64_t held[2] = { heldNotes[0].load(), heldNotes[1].load() };
    for (size_t i = midiPens.size(); i-- > 0;)
    {
        const int note = midiPens[i].note;
        const bool isHeld = note >= 0 && note <= 127 && ((held[note / 64] >> (note % 64)) & 1u) != 0;
        if (! isHeld)
            endMidiPen (i);
    }

    for (auto& pen : midiPens)
    {
        const auto* stroke = findStroke (pen.strokeUid);
        const float lastY = (stroke != nullptr && ! stroke->points.empty()) ? stroke->points.back().y : 0.5f;
        if (pen.lastPhase - 0.5f > phase)
        {
            // Wrapped past the loop end: close the stroke at the right edge, where it starts to
            // play, and go on with a new one from the left edge in the same row.
            const float width = stroke != nullptr ? stroke->width : penWidth;
            composition->extendStroke (pen.strokeUid, 1.0f, lastY, 0.0f);
            if (auto* closed = findStroke (pen.strokeUid))
            {
                closed->muted = false;
                closed->computeDerived();
            }
            announceStrokes();
            pen.strokeUid = appendMutedStroke (0.0f, lastY, width);
        }
        else if (stroke != nullptr)
        {
            composition->extendStroke (pen.strokeUid, phase, lastY, 0.0f);
        }
        pen.lastPhase = phase;
    }

    if (! midiPens.empty())
    {
        if (auto* s = findStroke (midiPens.front().strokeUid))
            s->computeDerived();
        announceStrokes();
    }
}
