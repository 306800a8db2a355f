#pragma once

#include <juce_core/juce_core.h>

namespace zintar_tests
{
// Whether the command line starts with "--hold-window": the program then holds the instrument's
// window open with audio blocks running (see WindowHold.cpp) instead of running the tests.
bool asksToHoldWindow (int argc, char** argv);
// Returns the program's exit code.
int holdWindow (int argc, char** argv);

// Whether the command line starts with "--lv2-state": the program then writes an LV2 state folder
// holding the same drawing as the held window's (see WindowHold.cpp) instead of running the tests.
bool asksForLv2State (int argc, char** argv);
// Returns the program's exit code.
int writeLv2State (int argc, char** argv);
} // namespace zintar_tests
