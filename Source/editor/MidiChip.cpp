/*
 * A chip that builds a file on demand through its callbacks and hands it to the host as an
 * external file drag. A press builds the file. A drag past the threshold builds it if still needed
 * and starts the drag. The dragging flag refuses further drags until the framework's finish
 * callback or the mouse release clears it. The caption and badge show whether a file is ready.
 */
#include "MidiChip.h"

#include "plugin/ExportFileWriter.h"

#include <cmath>

MidiChip::MidiChip (Kind k) : kind (k)
{
    setTooltip (kind == midi ? "Click to build MIDI from the drawing, then drag it into your DAW"
                             : "Click to render the drawing as audio, then drag the WAV into your DAW");
}

MidiChip::~MidiChip() = default;

void MidiChip::reset()
{
    built = false;
    repaint();
}

void MidiChip::build()
{
    if (! buildFile)
        return;

    path = buildFile();
    badge = badgeValue ? badgeValue() : 0;
    // The chip counts as built only when the returned file exists, so a failed render, which
    // fileOf turns into an empty File, leaves it unbuilt.
    built = path.existsAsFile();
    repaint();
}

bool MidiChip::draggedTo (juce::Point<int> from, juce::Point<int> to)
{
    if (dragging)
        return false;
    // Distances are rounded before the comparison, so a move of 3.4 px counts as 3.
    if (juce::roundToInt (from.toDouble().getDistanceFrom (to.toDouble())) < kDragThreshold)
        return false;
    if (! buildFile)
        return false;

    dragging = true;
    if (! built)
        build();

    if (! built || ! path.existsAsFile())
    {
        dragging = false;
        return false;
    }

    // The finish callback may run after this call returns, so it reaches the chip through a
    // SafePointer.
    juce::Component::SafePointer<MidiChip> self (this);
    const bool started = startExternalDrag (dragText (path), [self]
    {
        if (self != nullptr)
            self->dragging = false;
    });
    if (! started)
        dragging = false;
    return started;
}

void MidiChip::released()
{
    dragging = false;
}

bool MidiChip::startExternalDrag (const juce::String& fileUrl, std::function<void()> finished)
{
    // Called from inside mouseDrag: the framework needs the live mouse event's peer.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles ({ fileUrl }, false, this, std::move (finished));
}

juce::String MidiChip::caption() const
{
    if (kind == midi)
        return built ? "Drag MIDI" : "MIDI";
    return built ? "Drag Audio" : "AUDIO";
}

juce::String MidiChip::badgeText() const
{
    if (! built || badge <= 0)
        return {};
    if (kind == midi)
        return juce::String (badge);
    // The badge is in tenths of a second, so 37 gives "3.7s".
    return juce::String (badge / 10) + "." + juce::String (badge % 10) + "s";
}

int MidiChip::tenthsOfSecond (double seconds) noexcept
{
    if (! std::isfinite (seconds))
        return 0;
    // For 2.346 s this gives 23.46, rounded to 23. The clamp keeps the value within int range
    // before the conversion.
    return (int) std::lround (juce::jlimit (-1.0e8, 1.0e8, seconds * 10.0));
}

juce::File MidiChip::fileOf (const RenderResult& result)
{
    return result.failed() ? juce::File() : result.file;
}

juce::String MidiChip::dragText (const juce::File& file)
{
    return juce::URL (file).toString (false);
}

void MidiChip::mouseEnter (const juce::MouseEvent&) { repaint(); }
void MidiChip::mouseExit (const juce::MouseEvent&) { repaint(); }

void MidiChip::mouseDown (const juce::MouseEvent&) { build(); }

void MidiChip::mouseDrag (const juce::MouseEvent& e)
{
    draggedTo (e.getMouseDownPosition(), e.getPosition());
}

void MidiChip::mouseUp (const juce::MouseEvent&) { released(); }
