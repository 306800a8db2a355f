/*
 * Builds the effects panel's five caption-and-slider rows from kRows and binds each slider to its
 * parameter through an attachment. The static `layout` places the rows, and resized applies it.
 * Opened keeps at most one panel open: open closes any earlier panel, then hands a new one to an
 * asynchronously launched call-out box that owns it, keeping SafePointers to both. close detaches
 * the panel before dismissing the box, so a box the message loop deletes later holds no bindings
 * or look-and-feel pointers.
 */
#include "editor/controls/FxPanel.h"

#include "editor/look/ZintarLookAndFeel.h"
#include "plugin/PluginProcessor.h"

// Rows are matched to `rows` by index, since the constructor and resized walk both arrays
// together; the order here is the panel's top-to-bottom order.
const std::array<FxPanel::RowPlan, 5> FxPanel::kRows { {
    { "TONE", "tone" },
    { "DELAY", "decay" }, // the output chain's delay amount
    { "SPACE", "space" },
    { "CHORUS", "chorus" },
    { "OUTPUT", "output" },
} };

FxPanel::FxPanel (ZintarProcessor& p, ZintarLookAndFeel* windowLookAndFeel) : processor (p)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        row.label.setText (kRows[i].caption, juce::dontSendNotification);
        row.label.setFont (ZintarLookAndFeel::uiFont (10.0f, true).withExtraKerningFactor (0.06f));
        row.label.setJustificationType (juce::Justification::centredLeft);
        row.label.setLookAndFeel (windowLookAndFeel);
        addAndMakeVisible (row.label);

        row.slider.setSliderStyle (juce::Slider::LinearHorizontal);
        row.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        row.slider.setLookAndFeel (windowLookAndFeel);
        addAndMakeVisible (row.slider);

        // The attachment takes range, skew and interval from the parameter; without the parameter
        // the slider stays unbound.
        row.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, kRows[i].parameterId, row.slider);

        // The double-click value is the parameter's default, converted from its normalised 0..1
        // form into the slider's own range, and it only applies with the Alt key held.
        if (auto* parameter = processor.parameters.getParameter (kRows[i].parameterId))
            row.slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                                  juce::ModifierKeys::altModifier);
    }

    setSize (kWidth, kHeight);
}

FxPanel::~FxPanel() { detach(); }

void FxPanel::detach()
{
    // Attachments go first, so no slider is still bound when the processor's parameters go;
    // nulling each look-and-feel stops the components from pointing into one that may be destroyed
    // before them.
    for (auto& row : rows)
    {
        row.attachment.reset();
        row.slider.setLookAndFeel (nullptr);
        row.label.setLookAndFeel (nullptr);
    }
    setLookAndFeel (nullptr);
}

// With the panel's own 300 x 196, aw is 272 and 160 px remain below the 12 px title, starting at y
// = 24. Rows start at 24, 58, 92, 126 and 160, and the last gets only the 24 px left. Row one's
// label is {14, 24, 66, 34} and its slider {82, 28, 202, 26}: inset 4 px top and bottom, and
// ending 2 px inside the area.
std::array<FxPanel::RowBounds, 5> FxPanel::layout (int width, int height)
{
    const int aw = juce::jmax (width - 28, 0);
    juce::Rectangle<int> area (14, 12, aw, juce::jmax (height - 24, 0));
    area.removeFromTop (juce::jmin (12, area.getHeight())); // the title

    std::array<RowBounds, 5> out;
    for (auto& r : out)
    {
        const auto row = area.removeFromTop (juce::jmin (34, area.getHeight()));
        const int lw = juce::jmin (66, aw);
        const int rh = row.getHeight();
        r.label = { 14, row.getY(), lw, rh };
        r.slider = { 14 + lw + 2, row.getY() + 4, juce::jmax (aw - lw - 4, 0), juce::jmax (rh - 8, 0) };
    }
    return out;
}

void FxPanel::resized()
{
    const auto bounds = layout (getWidth(), getHeight());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].label.setBounds (bounds[i].label);
        rows[i].slider.setBounds (bounds[i].slider);
    }
}

void FxPanel::paint (juce::Graphics& g)
{
    // When the look-and-feel is not a ZintarLookAndFeel (after detach it is the default one), a
    // locally built ZintarLookAndFeel supplies the colours.
    ZintarLookAndFeel fallback;
    auto* own = dynamic_cast<ZintarLookAndFeel*> (&getLookAndFeel());
    const auto& palette = own != nullptr ? *own : fallback;

    g.fillAll (palette.windowFill());
    g.setColour (palette.mutedText());
    g.setFont (ZintarLookAndFeel::uiFont (10.0f, true).withExtraKerningFactor (0.06f));
    g.drawText ("SOUND FX", juce::Rectangle<int> (0, 4, getWidth(), juce::jmin (getHeight(), 18)),
                juce::Justification::centred, true);
}

void FxPanel::Opened::open (ZintarProcessor& proc, ZintarLookAndFeel& lookAndFeel, juce::Component& button,
                            juce::Component* parent)
{
    // Closing first keeps each Opened down to one panel.
    close();

    auto content = std::make_unique<FxPanel> (proc, &lookAndFeel);
    content->setLookAndFeel (&lookAndFeel);
    // The box takes ownership of the content; `panel` is a SafePointer, so it becomes null once
    // the box deletes the panel.
    panel = content.get();

    // With a parent, the button's bounds are converted into the parent's coordinates; without one,
    // screen coordinates are used for a desktop box.
    const auto area =
        parent != nullptr ? parent->getLocalArea (&button, button.getLocalBounds()) : button.getScreenBounds();
    auto& callOut = juce::CallOutBox::launchAsynchronously (std::move (content), area, parent);
    callOut.setLookAndFeel (&lookAndFeel);
    box = &callOut;
}

void FxPanel::Opened::close()
{
    if (panel != nullptr)
        panel->detach();
    if (box != nullptr)
    {
        box->setLookAndFeel (nullptr);
        box->dismiss();
    }
    panel = nullptr;
    box = nullptr;
}
