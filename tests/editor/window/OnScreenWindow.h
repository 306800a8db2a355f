#pragma once

// The instrument's window on a (virtual) screen, as the stand-alone program shows it or as a plug-in
// host embeds it, driven through the X server as a user drives it: real pointer and key events in,
// real screen pixels out. Without a display the tests skip; ctest runs them under xvfb-run, once on
// a bare X server and once with a window manager (see CMakeLists.txt).

#include "../ScreenInput.h"
#include "../TemporaryHome.h"

#include "../../common/MessageLoop.h"
#include "../../plugin/ProcessorHarness.h"
#include "EditorProbe.h"

#include <gtest/gtest.h>

#include <memory>

namespace zintar_tests
{
// The window on screen, whatever it lives in; the fixtures below put it somewhere.
struct OnScreenEditor : ::testing::Test
{
    TemporaryHome home;
    std::unique_ptr<ProcessorHarness> harness;
    std::unique_ptr<ZintarEditor> editor;

    // The processor of a build of the given kind, and its window (not yet on screen).
    void makeEditor (juce::AudioProcessor::WrapperType wrapper)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        harness = std::make_unique<ProcessorHarness>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        editor.reset (dynamic_cast<ZintarEditor*> (harness->proc.createEditorIfNeeded()));
    }

    // Once the window shows: the pointer away from every control, and time to settle.
    void shown()
    {
        ASSERT_TRUE (loopUntil ([this] { return editor->isShowing(); }));
        rest();
        settle (200);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            harness->proc.editorBeingDeleted (editor.get());
        editor.reset();
        harness.reset();
        if (screen::available())
            runMessageLoop (30);
    }

    EditorProbe ui() const { return { *editor }; }

    // Lets the window answer what was sent: timers, repaints and the X server's events.
    static void settle (int milliseconds = 120) { runMessageLoop (milliseconds); }

    // A point of a component on the screen.
    static juce::Point<int> on (juce::Component& c, juce::Point<int> local) { return c.localPointToGlobal (local); }
    static juce::Point<int> centreOf (juce::Component& c) { return c.getScreenBounds().getCentre(); }

    void click (juce::Component& c)
    {
        screen::click (centreOf (c));
        settle();
    }

    // Puts the pointer where it touches no control: on the logo.
    void rest() { screen::moveTo (on (*editor, ui().logoArea().getCentre())); }

    int choice (const char* id) const { return harness->choice (id); }

    // Whether the window's preset dialog titled `title` is open on screen.
    bool dialogTitled (const char* title) const
    {
        return ui().dialogOnScreen() != nullptr && ui().waitingDialog().has_value()
               && ui().waitingDialog()->title == title;
    }

    void closeDialogWithEscape()
    {
        screen::key ("Escape");
        ASSERT_TRUE (loopUntil ([&] { return ! ui().waitingDialog().has_value(); }));
    }

    // The popup menu open over the window, if any.
    juce::Component* openMenu() const
    {
        for (auto* child : editor->getChildren())
            if (child->getName() == "menu" && child->isVisible())
                return child;
        return nullptr;
    }
};

// The window in a top-level window with a title bar and a button of its own, as the stand-alone
// program shows it.
struct OnScreenWindow : OnScreenEditor
{
    std::unique_ptr<juce::DocumentWindow> window;
    // A control of the top-level window outside the instrument, like the stand-alone's Options.
    juce::TextButton titleButton { "Options" };

    void SetUp() override
    {
        if (! screen::available())
            GTEST_SKIP() << "no X display with the test extension (run under xvfb-run)";

        // The stand-alone program: the play button shows and space plays.
        makeEditor (juce::AudioProcessor::wrapperType_Standalone);
        ASSERT_NE (editor, nullptr);

        window = std::make_unique<juce::DocumentWindow> ("Pelivorn Zintar", juce::Colours::black,
                                                         juce::DocumentWindow::closeButton, true);
        window->setUsingNativeTitleBar (false);
        window->setContentNonOwned (editor.get(), true);
        window->juce::Component::addAndMakeVisible (titleButton);
        titleButton.setBounds (8, 3, 60, window->getTitleBarHeight() - 6);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        window->toFront (true);
        shown();
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            window->clearContentComponent();
            window.reset();
        }
        OnScreenEditor::TearDown();
    }
};

// The plug-in's window as a host shows it: a child of a top-level window of another program. Under
// a window manager, a click anywhere in it first gives the platform's keyboard focus to that
// top-level window, and the plug-in's window must take it back.
struct OnScreenInHost : OnScreenEditor
{
    screen::ForeignWindow host;

    void SetUp() override
    {
        if (! screen::available())
            GTEST_SKIP() << "no X display with the test extension (run under xvfb-run)";

        makeEditor (juce::AudioProcessor::wrapperType_LV2);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (host.open ({ editor->getWidth(), editor->getHeight() }, "Host"));
        editor->addToDesktop (0, reinterpret_cast<void*> (host.id));
        editor->setVisible (true);
        shown();
    }

    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        host.close();
        OnScreenEditor::TearDown();
    }
};
} // namespace zintar_tests
