/*
 * Moves a drag chip between un-built and built. A press calls build, which asks `buildFile` for a
 * file and `badgeValue` for the count, and counts as built only when the file exists on disk;
 * reset returns to un-built but keeps the file. A drag past the threshold builds if needed, then
 * hands the file to the platform's external file drag. A `dragging` flag allows one drag per
 * gesture and is cleared by the drag's end, by mouse-up or by a failed start. paint draws the box,
 * a socket or waveform glyph, the caption and the badge where textPlaces puts them.
 */
#include "editor/controls/MidiChip.h"
#include "editor/look/ZintarLookAndFeel.h"

#include "plugin/export/ExportFileWriter.h"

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
    // An empty or missing file counts as not built, so a failed build never shows as ready.
    built = path.existsAsFile();
    repaint();
}

bool MidiChip::draggedTo (juce::Point<float> from, juce::Point<float> to)
{
    // mouseDrag keeps firing during a gesture; the flag lets the first call that passes start the
    // drag and turns the rest away.
    if (dragging)
        return false;
    // The distance is rounded before the test: 5.5 px rounds to 6 and starts a drag, while 5.4 px
    // rounds to 5 and does not.
    if (juce::roundToInt (from.getDistanceFrom (to)) < kDragThreshold)
        return false;
    if (! buildFile)
        return false;

    dragging = true;
    // mouseDown has usually built already; this covers a press whose build failed and a chip reset
    // since then.
    if (! built)
        build();

    // The file is checked again because it may have been removed since it was built.
    if (! built || ! path.existsAsFile())
    {
        dragging = false;
        return false;
    }

    // The finished callback may run after the chip is gone, so it reaches the chip only through a
    // SafePointer.
    juce::Component::SafePointer<MidiChip> self (this);
    const bool started = startExternalDrag (dragText (path), [self] {
        if (self != nullptr)
            self->dragging = false;
    });
    // Cleared here so that the next drag of the gesture can try again.
    if (! started)
        dragging = false;
    return started;
}

void MidiChip::released() { dragging = false; }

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
    // Audio counts are tenths of a second: 37 shows as "3.7s", 5 as "0.5s".
    return juce::String (badge / 10) + "." + juce::String (badge % 10) + "s";
}

// Non-finite input gives 0, and the clamp keeps the rounded result within int range. For example,
// 2.25 s gives 22.5, which rounds away from zero to 23.
int MidiChip::tenthsOfSecond (double seconds) noexcept
{
    if (! std::isfinite (seconds))
        return 0;
    return (int) std::lround (juce::jlimit (-1.0e8, 1.0e8, seconds * 10.0));
}

juce::File MidiChip::fileOf (const qz::RenderResult& result) { return result.failed() ? juce::File() : result.file; }

juce::String MidiChip::dragText (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD
    return juce::URL (file).toString (false);
#else
    return file.getFullPathName();
#endif
}

void MidiChip::mouseEnter (const juce::MouseEvent&) { repaint(); }
void MidiChip::mouseExit (const juce::MouseEvent&) { repaint(); }

void MidiChip::mouseDown (const juce::MouseEvent&) { build(); }

void MidiChip::mouseDrag (const juce::MouseEvent& e) { draggedTo (e.mouseDownPosition, e.position); }

void MidiChip::mouseUp (const juce::MouseEvent&) { released(); }

void MidiChip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float bw = juce::jmax (w - 2.0f, 0.0f);
    const float bh = juce::jmax ((float) getHeight() - 4.0f, 0.0f);
    const float cy = 2.0f + bh / 2.0f;
    // Without a hasContent callback the chip is treated as having content; with nothing to build,
    // the ink is dimmed and the hover highlight is left off.
    const bool content = hasContent ? hasContent() : true;

    juce::Colour ink = juce::Colours::black;
    if (auto* laf = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel()))
    {
        laf->drawBox (g, { 1.0f, 2.0f, bw, bh }, false, false, content && isMouseOver (false));
        ink = laf->text();
    }
    if (! content)
        ink = ink.withAlpha ((juce::uint8) 0x59);

    g.setColour (ink);
    if (kind == midi)
    {
        // A five-pin socket seen from the front, the pins on its lower half.
        g.drawEllipse (22.0f - 8.0f, cy - 8.0f, 16.0f, 16.0f, 1.7f);
        // The pins sit 5.2 px from the socket's centre (22, cy), at 0, 45, 90, 135 and 180 degrees
        // below it; d is 5.2 times sin 45 degrees.
        const float d = 3.676955f;
        const juce::Point<float> pins[] = {
            { 27.2f, cy }, { 22.0f + d, cy + d }, { 22.0f, cy + 5.2f }, { 22.0f - d, cy + d }, { 16.8f, cy }
        };
        for (auto p : pins)
            g.fillEllipse (p.x - 1.4f, p.y - 1.4f, 2.8f, 2.8f);
    }
    else
    {
        // Seven bars, 1.7 px wide and 2.7 px apart, each centred vertically on cy.
        static constexpr float kBars[7] = { 5.4f, 12.96f, 8.28f, 18.0f, 9.9f, 14.4f, 6.12f };
        for (int k = 0; k < 7; ++k)
            g.fillRect (13.0f + 2.7f * (float) k, cy - kBars[k] / 2.0f, 1.7f, kBars[k]);
    }

    const auto places = textPlaces();
    // The caption is drawn in the same font textPlaces measured it in, so the side-by-side test
    // matches what is painted.
    g.setFont (captionFont (built));
    g.drawText (caption(), places.caption, juce::Justification::centredLeft, true);

    if (! places.badge.isEmpty())
    {
        // The badge is the ink at half opacity.
        g.setColour (ink.withAlpha ((juce::uint8) 0x80));
        g.setFont (badgeFont());
        g.drawText (badgeText(), places.badge, juce::Justification::centredRight, true);
    }
}

juce::Font MidiChip::captionFont (bool isBuilt) { return ZintarLookAndFeel::uiFont (isBuilt ? 12.5f : 14.0f, true); }

juce::Font MidiChip::badgeFont() { return ZintarLookAndFeel::uiFont (8.5f, true).withExtraKerningFactor (0.06f); }

// Take a 120 px chip with a 10 px badge: badgeRight is 111, badgeLeft 101 and the slack 2, so the
// badge line runs from 99 to 111. A caption ending at or before 97 leaves the 4 px gap, and the
// badge stays on its line. A longer caption sends the badge up to y = 5, at the badge font's
// height.
MidiChip::TextPlaces MidiChip::textPlaces() const
{
    constexpr float captionLeft = 37.0f, badgeRightInset = 9.0f, gap = 4.0f, cornerTop = 5.0f;
    const float w = (float) getWidth();
    const float bh = juce::jmax ((float) getHeight() - 4.0f, 0.0f);

    TextPlaces places;
    // The caption runs from x = 37 to 1 px short of the right edge at the box's full height; a
    // badge on the same line is drawn over its right end.
    places.caption = { captionLeft, 2.0f, juce::jmax (w - 38.0f, 0.0f), bh };
    const auto text = badgeText();
    if (text.isEmpty())
        return places;

    const auto font = badgeFont();
    const float badgeW = font.getStringWidthFloat (text);
    const float badgeRight = juce::jmax (w - badgeRightInset, 0.0f);
    const float badgeLeft = juce::jmax (badgeRight - badgeW, 0.0f);
    const float captionRight = captionLeft + captionFont (built).getStringWidthFloat (caption());
    // Right-aligned text: a little room to spare on the left keeps rounding from cutting it short.
    const float slack = juce::jmin (2.0f, badgeLeft);
    const juce::Rectangle<float> line { badgeLeft - slack, 2.0f, badgeRight - badgeLeft + slack, bh };
    if (captionRight + gap <= badgeLeft)
    {
        places.badge = line;
        return places;
    }
    places.badge = line.withY (cornerTop).withHeight (font.getHeight());
    return places;
}
