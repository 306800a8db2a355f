#pragma once

// Runs the framework's message loop for a while on the message thread. The shipped code is built
// without the framework's modal loops, so tests pump the system queue themselves.

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace zintar_tests
{
inline void runMessageLoop (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::currentTimeMillis() + milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::currentTimeMillis() < end);
}

// Pumps the message loop until `done` holds, for at most five seconds (a busy machine may be slow).
template <typename Condition> bool loopUntil (Condition done)
{
    for (int waited = 0; waited < 5000 && ! done(); waited += 20)
        runMessageLoop (20);
    return done();
}
} // namespace zintar_tests
