#include "../GoldenImage.h"
#include "../../common/MessageLoop.h"
#include "../FocusReportAllowed.h"

#include "editor/controls/FxPanel.h"
#include "editor/look/ZintarLookAndFeel.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using zintar_tests::FocusReportAllowed;
using zintar_tests::loopUntil;
using zintar_tests::premultiplied;
using zintar_tests::rawPixel;
using zintar_tests::runMessageLoop;

namespace
{
// Records the change gestures and values a parameter sends to the host.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    std::vector<juce::String> events;
    void parameterValueChanged (int, float) override { events.push_back ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
};

// Stands in for the window: owns the look-and-feel (declared first, so it outlives the children),
// the "FX" button and the record of the open panel.
struct TestWindow : juce::Component
{
    explicit TestWindow (ZintarProcessor& p) : proc (p)
    {
        setSize (600, 400);
        fxButton.setBounds (500, 10, 60, 30);
        addAndMakeVisible (fxButton);
        setLookAndFeel (&laf);
    }
    ~TestWindow() override
    {
        fx.close();
        setLookAndFeel (nullptr);
    }

    ZintarProcessor& proc;
    ZintarLookAndFeel laf;
    juce::TextButton fxButton { "FX" };
    FxPanel::Opened fx;
};

// A mouse event on a component, from the main mouse source.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             p,
             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             downAt,
             now,
             1,
             dragged };
}

} // namespace

TEST (FxPanelLayout, FiveRowsInTheFixedSizeTheLastOneShort)
{
    const auto rows = FxPanel::layout (FxPanel::kWidth, FxPanel::kHeight);
    const int tops[] = { 24, 58, 92, 126, 160 };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const int rh = i < 4 ? 34 : 24;
        EXPECT_EQ (rows[i].label, juce::Rectangle<int> (14, tops[i], 66, rh)) << i;
        EXPECT_EQ (rows[i].slider, juce::Rectangle<int> (82, tops[i] + 4, 202, rh - 8)) << i;
    }

    // A panel too small for its rows squeezes them to nothing, never below zero.
    const auto tiny = FxPanel::layout (20, 30);
    EXPECT_EQ (tiny[0].label, juce::Rectangle<int> (14, 18, 0, 0));
    EXPECT_EQ (tiny[0].slider, juce::Rectangle<int> (16, 22, 0, 0));
    EXPECT_EQ (tiny[4].label.getHeight(), 0);
}

TEST (FxPanelBinding, SlidersAndParametersFollowEachOther)
{
    ZintarProcessor processor;
    ZintarLookAndFeel laf;
    FxPanel panel (processor, &laf);
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 196);
    EXPECT_EQ (panel.rows[4].slider.getHeight(), 16);
    EXPECT_EQ (panel.rows[0].slider.getHeight(), 26);

    const char* captions[] = { "TONE", "DELAY", "SPACE", "CHORUS", "OUTPUT" };
    for (size_t i = 0; i < 5; ++i)
    {
        auto& row = panel.rows[i];
        EXPECT_EQ (row.label.getText(), captions[i]);
        EXPECT_EQ (row.slider.getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (row.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_NE (row.attachment, nullptr);
        EXPECT_EQ (&row.slider.getLookAndFeel(), &laf);

        auto* parameter = processor.parameters.getParameter (FxPanel::kRows[i].parameterId);
        ASSERT_NE (parameter, nullptr);
        // The slider shows the parameter's range and value, and double-click returns to its default.
        EXPECT_EQ (row.slider.getMinimum(), parameter->getNormalisableRange().start);
        EXPECT_EQ (row.slider.getMaximum(), parameter->getNormalisableRange().end);
        EXPECT_NEAR (row.slider.getValue(), parameter->convertFrom0to1 (parameter->getValue()), 1e-4);
        EXPECT_TRUE (row.slider.isDoubleClickReturnEnabled());
        EXPECT_NEAR (row.slider.getDoubleClickReturnValue(), parameter->convertFrom0to1 (parameter->getDefaultValue()),
                     1e-4);
    }
    EXPECT_EQ (panel.rows[4].slider.getMinimum(), -24.0);
    EXPECT_EQ (panel.rows[4].slider.getMaximum(), 6.0);

    // A slider drag is one host gesture that changes the parameter.
    auto* delay = processor.parameters.getParameter ("decay");
    GestureLog log;
    delay->addListener (&log);
    auto& slider = panel.rows[1].slider;
    const auto start = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown (mouseAt (slider, start, start, false));
    slider.mouseDrag (mouseAt (slider, start + juce::Point<float> (40.0f, 0.0f), start, true));
    slider.mouseUp (mouseAt (slider, start + juce::Point<float> (40.0f, 0.0f), start, true));
    EXPECT_GT (processor.parameters.getRawParameterValue ("decay")->load(), 0.5f);
    ASSERT_GE (log.events.size(), 3u);
    EXPECT_EQ (log.events.front(), "begin");
    EXPECT_EQ (log.events.back(), "end");
    EXPECT_EQ (std::count (log.events.begin(), log.events.end(), "begin"), 1);
    delay->removeListener (&log);

    // A value set on the slider reaches the parameter too.
    slider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (processor.parameters.getRawParameterValue ("decay")->load(), 0.25f, 1e-3f);

    // The host's automation moves the slider.
    auto* output = processor.parameters.getParameter ("output");
    output->setValueNotifyingHost (output->convertTo0to1 (-12.0f));
    EXPECT_NEAR (panel.rows[4].slider.getValue(), -12.0, 0.05);

    // Detached, the panel lets go: host changes no longer reach it, and the look-and-feel is free.
    panel.detach();
    output->setValueNotifyingHost (output->convertTo0to1 (3.0f));
    EXPECT_NEAR (panel.rows[4].slider.getValue(), -12.0, 0.05);
    EXPECT_NE (&panel.rows[4].slider.getLookAndFeel(), &laf);
}

TEST (FxPanelPaint, BackgroundFromThePaletteOrTheWhiteboard)
{
    ZintarProcessor processor;
    ZintarLookAndFeel chalk;
    chalk.setTheme (qz::ThemeId::Chalkboard);
    ZintarLookAndFeel whiteboard;

    for (auto* laf : { &chalk, static_cast<ZintarLookAndFeel*> (nullptr) })
    {
        FxPanel panel (processor, laf);
        panel.setLookAndFeel (laf);
        juce::Image image (juce::Image::ARGB, 300, 196, true);
        {
            juce::Graphics g (image);
            panel.paint (g);
        }
        const auto fill = laf != nullptr ? laf->windowFill() : whiteboard.windowFill();
        EXPECT_EQ (rawPixel (image, 2, 190), premultiplied (fill));
        EXPECT_EQ (rawPixel (image, 299, 0), premultiplied (fill));
        panel.setLookAndFeel (nullptr);
    }
}

// The window, and then the processor, go while the panel's box is still open; the box is deleted
// by the message loop afterwards. Nothing may reach into the gone processor or look-and-feel (an
// AddressSanitizer build reports it if anything does).
TEST (FxPanelLifetime, ClosingTheWindowThenDeletingTheProcessorWithTheBoxOpenIsSafe)
{
    FocusReportAllowed focus;
    auto processor = std::make_unique<ZintarProcessor>();
    auto window = std::make_unique<TestWindow> (*processor);
    window->fx.open (*processor, window->laf, window->fxButton, window.get());
    ASSERT_TRUE (window->fx.isOpen());
    juce::Component::SafePointer<FxPanel> panel (window->fx.panel);
    juce::Component::SafePointer<juce::CallOutBox> box (window->fx.box);
    EXPECT_EQ (box->getParentComponent(), window.get());
    EXPECT_EQ (&box->getLookAndFeel(), &window->laf);
    EXPECT_EQ (panel->rows[2].slider.getMaximum(), 1.0);

    window.reset();
    processor.reset();
    EXPECT_NE (panel, nullptr); // the box's owner deletes it later, from the message loop
    EXPECT_TRUE (loopUntil ([&] { return panel == nullptr && box == nullptr; }));
}

TEST (FxPanelLifetime, ABoxThatClosedByItselfLeavesNothingToClose)
{
    FocusReportAllowed focus;
    ZintarProcessor processor;
    TestWindow window (processor);
    window.fx.open (processor, window.laf, window.fxButton, &window);
    window.fx.box->dismiss();
    EXPECT_TRUE (loopUntil ([&] { return ! window.fx.isOpen(); }));
    EXPECT_EQ (window.fx.panel, nullptr);

    // Opening again replaces nothing that still exists; a second opening closes the first.
    window.fx.open (processor, window.laf, window.fxButton, &window);
    juce::Component::SafePointer<juce::CallOutBox> first (window.fx.box);
    window.fx.open (processor, window.laf, window.fxButton, &window);
    EXPECT_TRUE (loopUntil ([&] { return first == nullptr; }));
}
