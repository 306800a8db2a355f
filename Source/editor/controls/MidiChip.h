#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qz
{
struct RenderResult;
}

// A drag chip of the tool row: a press renders the drawing into a file (a MIDI file or a WAV file,
// through `buildFile`), and dragging the chip then drags that file out to the host. The chip shows
// whether its file is ready and a small count from `badgeValue`. It knows nothing of the processor
// or the renders beyond its three callbacks. Message thread only; a build runs inside the press.
class MidiChip : public juce::Component,
                 public juce::SettableTooltipClient
{
public:
    enum Kind
    {
        midi = 0,
        audio = 1
    };

    // A drag must travel this far (in whole pixels, rounded) before the file goes out.
    static constexpr int kDragThreshold = 6;

    explicit MidiChip (Kind kind);
    ~MidiChip() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // Shows the chip un-built; the next press or drag builds again.
    void reset();

    // Runs `buildFile` (when set) and shows whether it produced a file.
    void build();
    // The drag handler's body: the press position and the current one. Returns true when a drag of
    // the file went out.
    bool draggedTo (juce::Point<float> pressPosition, juce::Point<float> position);
    void released();

    // The caption: "MIDI" / "AUDIO", or "Drag MIDI" / "Drag Audio" once built.
    juce::String caption() const;
    // The corner count as shown, empty when none is shown (not built, or a count of 0 or less).
    juce::String badgeText() const;

    // Where the caption's and the badge's text go, measured in their fonts. The badge sits at the
    // right end of the caption's line (its top the caption's) when both fit there side by side;
    // otherwise it moves up into the box's top right corner, above the caption, so the two never run
    // into each other.
    struct TextPlaces
    {
        juce::Rectangle<float> caption, badge; // badge empty when none is shown
    };
    TextPlaces textPlaces() const;
    static juce::Font captionFont (bool built);
    static juce::Font badgeFont();
    // The count of an audio chip: tenths of a second, halves rounded away from zero.
    static int tenthsOfSecond (double seconds) noexcept;
    // The file of a render, or no file when the render failed, so that a failed render never shows
    // as a file ready to drag.
    static juce::File fileOf (const qz::RenderResult& result);
    // What the drag hands to the platform for a file. On Linux a percent-encoded file URL: the X11
    // drag sends a URI list, export names contain spaces, and the framework would prefix the raw path.
    static juce::String dragText (const juce::File& file);

    // Whether the last build produced a file, which the chip then shows as ready to drag.
    bool isBuilt() const noexcept { return built; }

    // What the window supplies: the build of the file (an empty file when it failed), the count the
    // corner shows once built, and whether there is anything to build from (the chip is dimmed when not).
    std::function<juce::File()> buildFile;
    std::function<int()> badgeValue;
    std::function<bool()> hasContent;

protected:
    // Hands the file's URL to the platform's external drag; `finished` runs when the drag ends.
    // Returns false when no drag could start.
    virtual bool startExternalDrag (const juce::String& fileUrl, std::function<void()> finished);

private:
    const Kind kind;
    juce::File path;       // the last build's file, kept after a reset
    int badge = 0;         // the last build's count, kept after a reset
    bool built = false;    // whether the file is shown as ready
    bool dragging = false; // a drag of the file is under way

    friend struct MidiChipProbe; // the tests' way in
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiChip)
};
