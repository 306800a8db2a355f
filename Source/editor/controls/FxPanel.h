#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class ZintarProcessor;
class ZintarLookAndFeel;

// The effects panel: the output chain's five levels (tone, delay, space, chorus, output), each a
// caption and a horizontal slider bound to its host parameter, so the sliders and the host's
// automation follow each other. Built afresh for each opening and shown in a call-out box.
class FxPanel : public juce::Component
{
public:
    struct Row
    {
        juce::Label label;
        juce::Slider slider;
        // Declared last: released first, while the slider it drives still exists.
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    struct RowPlan
    {
        const char* caption;
        const char* parameterId;
    };
    static const std::array<RowPlan, 5> kRows;

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 196;

    FxPanel (ZintarProcessor& processor, ZintarLookAndFeel* windowLookAndFeel);
    ~FxPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Where a row's caption and slider go in a panel of the given size.
    struct RowBounds
    {
        juce::Rectangle<int> label, slider;
    };
    static std::array<RowBounds, 5> layout (int width, int height);

    // Lets go of the parameters and the look-and-feel: afterwards the panel may outlive both.
    void detach();

    // The effects panel a window has open, if any. The window holds one of these; closing it (or
    // destroying it with the window) detaches the panel and dismisses its box, so a box that the
    // message loop has not yet deleted never reaches into a processor or look-and-feel that is gone.
    struct Opened
    {
        juce::Component::SafePointer<FxPanel> panel;
        juce::Component::SafePointer<juce::CallOutBox> box;

        // Opens a new panel in a call-out box pointing at `button`. With a parent the box is placed
        // inside it; without one it floats on the desktop.
        void open (ZintarProcessor& processor, ZintarLookAndFeel& lookAndFeel, juce::Component& button,
                   juce::Component* parent);
        void close();
        bool isOpen() const { return box != nullptr; }

        Opened() = default;
        ~Opened() { close(); }
        JUCE_DECLARE_NON_COPYABLE (Opened)
    };

    ZintarProcessor& processor;
    std::array<Row, 5> rows;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPanel)
};
