#pragma once

#include <juce_core/juce_core.h>

namespace zintar_tests
{
// Holds the instrument's window open with audio blocks running (see WindowHold.cpp); the arguments
// follow "--hold-window" on the command line. Returns the program's exit code.
int holdWindow (const juce::StringArray& args);
} // namespace zintar_tests
