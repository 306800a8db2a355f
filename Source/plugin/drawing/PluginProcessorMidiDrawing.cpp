#include "plugin/PluginProcessor.h"

#include "common/Clamp.h"
#include "common/HostValues.h"
#include "engine/model/Pens.h"
#include "engine/model/PitchMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
float frac (double x) noexcept { return static_cast<float> (x - std::floor (x)); }

double clockMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }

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
    const float published = readout.playheadPhase.load();
    if (! readout.transportPlaying.load())
        return published;
    const double sr = qz::saneSampleRate (getSampleRate());
    const double blockSeconds = std::max (getBlockSize(), 1) / sr;
    const double cap = std::max (blockSeconds, 0.0001);
    const double elapsed = qz::clampd ((clockMs() - readout.lastBlockTimeMs.load()) / 1000.0, 0.0, cap);
    const double loopLength = std::max (loopPpq(), 0.25);
    const float phase = frac (published + elapsed * readout.currentBpm.load() / 60.0 / loopLength);
    // A host that reports a tempo that is not a number must not move the pens off the board.
    return std::isfinite (phase) ? phase : published;
}

qz::Stroke* ZintarProcessor::findStroke (uint32_t uid) noexcept
{
    for (auto& s : document.composition.strokes)
        if (s.uid == uid)
            return &s;
    return nullptr;
}

void ZintarProcessor::announceStrokes()
{
    if (document.composition.onChange)
        document.composition.onChange();
}

uint32_t ZintarProcessor::appendMutedStroke (float x, float y, float width)
{
    qz::Stroke s;
    s.uid = document.composition.takeUid();
    s.points.push_back ({ qz::clamp01 (x), qz::clamp01 (y), 0.0f });
    s.colour = qz::clampi (windowSettings.penColour.load(), 0, 8);
    s.tool = qz::clampi (windowSettings.toolset.load(), 0, 3);
    s.width = width;
    s.muted = true; // the scan engine never plays a line that is still growing
    s.computeDerived();
    document.composition.strokes.push_back (std::move (s));
    return document.composition.strokes.back().uid;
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

namespace
{
double loopLengthOf (double loopPpq) noexcept { return std::max (loopPpq, 0.25); }

float phaseOf (double ppq, double loop) noexcept
{
    const float phase = frac (ppq / loop);
    return std::isfinite (phase) ? phase : 0.0f;
}

// The width a key draws with while the pen volume is on: the thinnest pen at velocity 0, the widest
// at 127, on a gentle curve. Worked out in double precision, from the two limits as written.
float widthForVelocity (int velocity) noexcept
{
    constexpr double thinnest = 0.004, range = 0.032;
    static_assert (static_cast<float> (thinnest) == qz::kMinPenWidth
                       && static_cast<float> (range) == qz::kPenWidthRange,
                   "the pens' own limits");
    return qz::clampf (static_cast<float> (std::pow (velocity / 127.0, 1.2) * range + thinnest), qz::kMinPenWidth,
                       qz::kMaxPenWidth);
}
} // namespace

// Closes the pen's stroke at the loop end, where it starts to play, and goes on with a new muted
// stroke from the left edge in the same row. A key held over more than a whole loop also leaves
// one stroke across the whole row.
void ZintarProcessor::wrapMidiPen (MidiPen& pen, int loops)
{
    for (int i = 0; i < std::min (loops, 2); ++i)
    {
        const auto* stroke = findStroke (pen.strokeUid);
        const float lastY = (stroke != nullptr && ! stroke->points.empty()) ? stroke->points.back().y : 0.5f;
        const float width = stroke != nullptr ? stroke->width : windowSettings.penWidth;
        document.composition.extendStroke (pen.strokeUid, 1.0f, lastY, 0.0f);
        if (auto* closed = findStroke (pen.strokeUid))
        {
            closed->muted = false;
            closed->computeDerived();
        }
        announceStrokes();
        pen.strokeUid = appendMutedStroke (0.0f, lastY, width);
        pen.lastPhase = 0.0f;
    }
}

// Draws the pen's stroke on to the given song time.
void ZintarProcessor::growMidiPen (MidiPen& pen, double targetPpq)
{
    const double loop = loopLengthOf (loopPpq());
    const float phase = phaseOf (targetPpq, loop);
    const bool known = std::isfinite (pen.lastPpq);
    int loops = 0;
    if (known && targetPpq >= pen.lastPpq)
        loops = static_cast<int> (std::min (2.0, std::floor (targetPpq / loop) - std::floor (pen.lastPpq / loop)));
    else if (pen.lastPhase - 0.5f > phase)
        loops = 1; // the host looped or located back past the loop end
    const bool backwards = known && targetPpq < pen.lastPpq && loops == 0;

    if (loops > 0)
        wrapMidiPen (pen, loops);
    if (! backwards)
        if (const auto* stroke = findStroke (pen.strokeUid))
        {
            const float lastY = stroke->points.empty() ? 0.5f : stroke->points.back().y;
            document.composition.extendStroke (pen.strokeUid, phase, lastY, 0.0f);
        }
    pen.lastPhase = phase;
    pen.lastPpq = targetPpq;
}

void ZintarProcessor::handleMidiDrawEvent (const qz::MidiDrawEvent& e, bool enabled, const qz::PitchMap& map,
                                           float idlePhase)
{
    for (size_t i = 0; i < midiPens.size(); ++i)
    {
        if (midiPens[i].note == e.note)
        {
            // The stroke ends where the song was when the key came up.
            if (e.playing != 0)
                growMidiPen (midiPens[i], e.ppq);
            endMidiPen (i);
            break;
        }
    }
    if (e.isNoteOn != 1 || ! enabled)
        return;

    const float y = rowCentreFor (e.note, map);
    const float x = qz::clamp01 (e.playing != 0 ? phaseOf (e.ppq, loopLengthOf (loopPpq())) : idlePhase);
    const float width = isOn (pPenVolume) ? widthForVelocity (e.velocity) : windowSettings.penWidth;
    // A gesture runs from the first key down while no other key draws through every key that
    // joins it, and undoes as one step.
    if (midiPens.empty())
        document.beginEdit();
    const uint32_t uid = appendMutedStroke (x, y, width);
    MidiPen pen;
    pen.note = e.note;
    pen.strokeUid = uid;
    pen.lastPhase = x;
    pen.lastPpq = e.playing != 0 ? e.ppq : std::numeric_limits<double>::quiet_NaN();
    pen.fresh = true;
    midiPens.push_back (pen); // before the notice, which unmutes strokes no pen draws
    announceStrokes();
}

void ZintarProcessor::unmuteStrokesNoKeyDraws()
{
    // Only a key that is drawing keeps a stroke muted. Everything else that brings a muted stroke
    // into the drawing (redo of a gesture after its key came up, the eraser cutting a growing
    // stroke into pieces the pen does not follow, a state saved while a key was held) would leave
    // a stroke that is shown but never plays, with nothing that could unmute it.
    for (auto& s : document.composition.strokes)
    {
        if (! s.muted)
            continue;
        const bool drawn =
            std::any_of (midiPens.begin(), midiPens.end(), [&] (const MidiPen& pen) { return pen.strokeUid == s.uid; });
        if (! drawn)
            s.muted = false;
    }
}

bool ZintarProcessor::drainMidiDrawing()
{
    const bool enabled = isOn (pMidiDraw);
    const qz::PitchMap map { choiceIndex (pKey), choiceIndex (pScale), choiceIndex (pOctaves) + 2 };
    const bool playing = readout.transportPlaying.load();
    const double now = clockMs();

    // While stopped, pens move on a clock of their own at the last known tempo, only while they draw.
    if (! playing && lastDrainTimeMs > 0.0 && ! midiPens.empty())
    {
        const double bpm = readout.currentBpm.load();
        const double loopSeconds = loopPpq() * 60.0 / (bpm > 20.0 ? bpm : 20.0);
        const float advanced = frac (idleDrawPhase + (now - lastDrainTimeMs) * 0.001 / std::max (loopSeconds, 0.25));
        idleDrawPhase = std::isfinite (advanced) ? advanced : 0.0f;
    }
    lastDrainTimeMs = now;

    // The held keys are read before the ring: a key whose bit is already clear has its note-off in
    // the ring by now (or lost it to a full ring, or was cleared by a reset or controller 123).
    const uint64_t held[2] = { midiDraw.heldNotes[0].load(), midiDraw.heldNotes[1].load() };
    const int messages = std::min (midiDraw.fifo.getNumReady(), qz::MidiDrawFeed::kCapacity);
    midiDraw.fifo.read (messages).forEach (
        [&] (int slot) { handleMidiDrawEvent (midiDraw.events[(size_t) slot], enabled, map, idleDrawPhase); });

    for (size_t i = midiPens.size(); i-- > 0;)
    {
        const int note = midiPens[i].note;
        const bool isHeld = note >= 0 && note <= 127 && ((held[note / 64] >> (note % 64)) & 1u) != 0;
        // A pen started by this drain's events may be younger than the bits read above.
        const bool young = midiPens[i].fresh && note >= 0 && note <= 127;
        if (! isHeld && ! young)
            endMidiPen (i);
    }

    // Held pens follow the song time the audio has reached, or the idle clock while stopped.
    const double song = readout.songPpq.load();
    for (auto& pen : midiPens)
    {
        pen.fresh = false;
        if (playing)
        {
            growMidiPen (pen, song);
            continue;
        }
        const auto* stroke = findStroke (pen.strokeUid);
        const float lastY = (stroke != nullptr && ! stroke->points.empty()) ? stroke->points.back().y : 0.5f;
        if (pen.lastPhase - 0.5f > idleDrawPhase)
            wrapMidiPen (pen, 1);
        else if (stroke != nullptr)
            document.composition.extendStroke (pen.strokeUid, idleDrawPhase, lastY, 0.0f);
        pen.lastPhase = idleDrawPhase;
        pen.lastPpq = std::numeric_limits<double>::quiet_NaN();
    }

    if (midiPens.empty())
        return messages > 0;
    if (auto* s = findStroke (midiPens.front().strokeUid))
        s->computeDerived();
    announceStrokes();
    return true;
}
