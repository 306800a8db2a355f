#pragma once

// The main of the test programs that use the framework: runs the suites on a thread that is the
// framework's message thread, and turns framework assertions (which only print) into failures.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>

namespace zintar_tests
{
class FailingLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());
        if (message.contains ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};

inline int runFrameworkTests (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    FailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    const int result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
} // namespace zintar_tests
