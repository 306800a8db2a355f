#pragma once

#include <juce_core/juce_core.h>

namespace zintar_tests
{
// A call-out box takes the keyboard focus as it opens, which a box that is not on screen cannot do;
// the framework reports that one attempt. Every other report still fails the test.
struct FocusReportAllowed : juce::Logger
{
    juce::Logger* previous = juce::Logger::getCurrentLogger();
    int allowed = 0;
    FocusReportAllowed() { juce::Logger::setCurrentLogger (this); }
    ~FocusReportAllowed() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& message) override
    {
        if (message == "JUCE Assertion failure in juce_Component.cpp:2990")
        {
            ++allowed;
            return;
        }
        // Hand anything else to the test's own logger (writeToLog goes to the current one).
        juce::Logger::setCurrentLogger (previous);
        juce::Logger::writeToLog (message);
        juce::Logger::setCurrentLogger (this);
    }
};
} // namespace zintar_tests
