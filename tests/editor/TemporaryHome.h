#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace zintar_tests
{
// Points HOME at a fresh temporary folder, so the presets live there and never in the user's own.
struct TemporaryHome
{
    juce::File dir;
    std::string oldHome;
    bool hadHome = false;

    TemporaryHome()
    {
        // Made atomically: the test processes run in parallel.
        auto pattern =
            (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/zintar-home-XXXXXX")
                .toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            dir = juce::File (pattern);
        if (const char* home = std::getenv ("HOME"))
        {
            hadHome = true;
            oldHome = home;
        }
        if (dir != juce::File())
            ::setenv ("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (hadHome)
            ::setenv ("HOME", oldHome.c_str(), 1);
        else
            ::unsetenv ("HOME");
        if (dir != juce::File())
            dir.deleteRecursively();
    }

    juce::File presets() const { return dir.getChildFile (".config/Pelivorn/ZINTAR/Presets"); }

    // By its path: getChildFile reads a leading "~" as a home folder.
    juce::File preset (const juce::String& name) const
    {
        return juce::File (presets().getFullPathName() + "/" + name + ".zintar");
    }
};
} // namespace zintar_tests
