/*
 * Checks how ZintarProcessor and the qz export helpers name export files and keep their folder.
 * Each fixture makes a fresh temporary home, points HOME and XDG_RUNTIME_DIR into it and unsets
 * XDG_CACHE_HOME, so the folder resolves to .cache/PelivornZintar under that home. ScopedEnv puts
 * the variables back afterwards. Tests cover names by time of day with numbered repeats, links and
 * folders under a name, pruning by count and age, and folder modes.
 */
#include <gtest/gtest.h>

#include "plugin/export/ExportFolder.h"
#include "plugin/PluginProcessor.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, const char* value) : name (variable)
    {
        // Copied now, since the pointer getenv returns may not survive the setenv or unsetenv
        // below.
        if (const char* old = std::getenv (variable))
            previous = old;
        if (value != nullptr)
            ::setenv (variable, value, 1);
        else
            ::unsetenv (variable);
    }
    ~ScopedEnv()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

private:
    std::string name;
    // Empty when the variable was unset, so the destructor unsets it rather than setting it to
    // some value.
    std::optional<std::string> previous;
};

juce::File makeTemporaryHome()
{
    // getNonexistentChildFile picks a name not yet taken, so each test gets its own home.
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zintar-home", "");
    home.createDirectory();
    return home;
}

struct ExportNaming : ::testing::Test
{
    juce::File home = makeTemporaryHome();
    // Members start in declaration order: home exists before HOME points at it, and all three
    // variables are set before proc is built.
    ScopedEnv homeEnv { "HOME", home.getFullPathName().toRawUTF8() };
    ScopedEnv cacheEnv { "XDG_CACHE_HOME", nullptr };
    ScopedEnv runtimeEnv { "XDG_RUNTIME_DIR", home.getChildFile ("run").getFullPathName().toRawUTF8() };
    ZintarProcessor proc;

    // This body runs before the members are destroyed, so the home is removed first and the
    // variables are restored after.
    ~ExportNaming() override { home.deleteRecursively(); }

    juce::File folder() const { return home.getChildFile (".cache").getChildFile ("PelivornZintar"); }

    static juce::Time at (int hours, int minutes, int seconds)
    {
        return juce::Time (2024, 3, 7, hours, minutes, seconds, 0, true);
    }

    juce::File write (const juce::String& name, int ageMinutes = 0)
    {
        folder().createDirectory();
        auto f = folder().getChildFile (name);
        f.replaceWithText ("x");
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (ageMinutes));
        return f;
    }

    static juce::String numbered (int i, const char* extension = ".mid")
    {
        // i = 75 gives "Zintar 00-01-15.mid"; for i below 3600 the names sort in order of i.
        return "Zintar 00-" + juce::String (i / 60).paddedLeft ('0', 2) + "-"
               + juce::String (i % 60).paddedLeft ('0', 2) + extension;
    }

    int count (const char* pattern) const { return folder().getNumberOfChildFiles (juce::File::findFiles, pattern); }
};

int modeOf (const juce::File& f)
{
    struct stat st
    {};
    ::lstat (f.getFullPathName().toRawUTF8(), &st);
    // lstat reads a link's own mode, not its target's. The mask keeps the permission bits along
    // with setuid, setgid and sticky.
    return static_cast<int> (st.st_mode & 07777);
}
} // namespace

TEST_F (ExportNaming, NamesByTimeOfDayInAPrivateFolderItCreates)
{
    const auto f = proc.exportFileAt (".mid", at (9, 5, 1));
    EXPECT_EQ (f, folder().getChildFile ("Zintar 09-05-01.mid"));
    EXPECT_FALSE (f.exists());
    EXPECT_TRUE (folder().isDirectory());
    EXPECT_EQ (modeOf (folder()), 0700);
    EXPECT_EQ (modeOf (folder().getParentDirectory()), 0700); // the cache folder a fresh account lacks

    EXPECT_EQ (proc.exportFile (".wav").getParentDirectory(), folder());
}

TEST_F (ExportNaming, NamesWithinOneSecondAreNumbered)
{
    auto first = proc.exportFileAt (".mid", at (9, 5, 1));
    first.replaceWithText ("x");
    auto second = proc.exportFileAt (".mid", at (9, 5, 1));
    // Once a name exists, the next one gets a suffix from 2 on; a .wav in the same second is
    // numbered apart from the .mid files.
    EXPECT_EQ (second.getFileName(), "Zintar 09-05-01 2.mid");
    second.replaceWithText ("x");
    EXPECT_EQ (proc.exportFileAt (".mid", at (9, 5, 1)).getFileName(), "Zintar 09-05-01 3.mid");
    EXPECT_EQ (proc.exportFileAt (".wav", at (9, 5, 1)).getFileName(), "Zintar 09-05-01.wav");
}

TEST_F (ExportNaming, AFolderDoesNotTakeANameButALinkDoes)
{
    folder().getChildFile ("Zintar 09-05-01.mid").createDirectory();
    // A directory under the name leaves the name free.
    EXPECT_EQ (proc.exportFileAt (".mid", at (9, 5, 1)).getFileName(), "Zintar 09-05-01.mid");

    const auto elsewhere = home.getChildFile ("elsewhere.wav");
    elsewhere.replaceWithText ("not ours");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(),
                          folder().getChildFile ("Zintar 09-05-01.wav").getFullPathName().toRawUTF8()),
               0);
    // A symbolic link under the name takes it, even though it points outside the folder.
    EXPECT_EQ (proc.exportFileAt (".wav", at (9, 5, 1)).getFileName(), "Zintar 09-05-01 2.wav");
}

TEST_F (ExportNaming, PruningByCountAndAge)
{
    struct Case
    {
        const char* name;
        int files, oldOnes, oldAgeMinutes, expectedLeft;
    };
    // From the table: files past 96 are pruned whatever their age, two-hour-old files go while
    // more than 24 remain, and ten-minute-old ones stay. With 30 files of which six are old, the
    // six oldest names go and 24 are left.
    for (const Case& c : { Case { "30, six two hours old", 30, 6, 120, 24 },
                           Case { "30, all ten minutes old", 30, 30, 10, 30 }, Case { "24, all old", 24, 24, 120, 24 },
                           Case { "100 new", 100, 0, 0, 96 }, Case { "100, all old", 100, 100, 120, 24 } })
    {
        SCOPED_TRACE (c.name);
        folder().deleteRecursively();
        for (int i = 0; i < c.files; ++i)
            write (numbered (i), i < c.oldOnes ? c.oldAgeMinutes : 0);
        write ("Zintar 00-00-00.wav", 600);
        proc.exportFile (".mid");
        EXPECT_EQ (count ("*.mid"), c.expectedLeft);
        EXPECT_EQ (count ("*.wav"), 1);
        // The oldest names go first.
        EXPECT_EQ (folder().getChildFile (numbered (c.files - 1)).existsAsFile(), true);
        if (c.expectedLeft < c.files)
        {
            // This is the last name pruned: with 100 new files and 96 left, numbered (3) is gone
            // and numbered (4) on stay.
            EXPECT_FALSE (folder().getChildFile (numbered (c.files - c.expectedLeft - 1)).exists());
        }
    }
}

TEST_F (ExportNaming, OnlyNamesTheSchemeMakesAreCountedOrPruned)
{
    for (int i = 0; i < 30; ++i)
        write (numbered (i), 120);
    const juce::StringArray foreign { "notes.mid",
                                      "Zintar later.mid",
                                      "zintar 00-00-01.mid",
                                      "Zintar 00-00-01 1.mid",
                                      "Zintar 00-00-01 02.mid",
                                      "Zintar 00-00-01.mid.bak",
                                      ".Zintar 00-00-01.mid" };
    // Wrong case, a suffix of 1 or 02, an extra extension and a leading dot all fall outside the
    // scheme.
    for (const auto& name : foreign)
        write (name, 600);
    const auto target = home.getChildFile ("target.mid");
    target.replaceWithText ("keep");
    const auto link = folder().getChildFile ("Zintar 00-00-00 2.mid"); // sorts first: a link is never pruned
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    proc.exportFile (".mid");
    for (const auto& name : foreign)
        EXPECT_TRUE (folder().getChildFile (name).existsAsFile()) << name;
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (target.existsAsFile());
    // Six of the 30 go and 24 stay, so neither the link nor the foreign names were counted.
    EXPECT_FALSE (folder().getChildFile (numbered (5)).exists());
    EXPECT_TRUE (folder().getChildFile (numbered (6)).existsAsFile());

    EXPECT_TRUE (qz::isExportFileName ("Zintar 23-59-59 17.wav", ".wav"));
    EXPECT_FALSE (qz::isExportFileName ("Zintar 23-59-59 17.wav", ".mid"));
}

TEST_F (ExportNaming, RefusesAFolderThatIsALinkOrNotPrivate)
{
    const auto elsewhere = home.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    for (int i = 0; i < 100; ++i)
        elsewhere.getChildFile (numbered (i)).replaceWithText ("x");
    home.getChildFile (".cache").createDirectory();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder().getFullPathName().toRawUTF8()), 0);

    // An empty File means the export is refused when the folder is a link, and the 100 files
    // behind it stay.
    EXPECT_EQ (proc.exportFile (".mid"), juce::File());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles, "*.mid"), 100);

    // A folder of ours that others could read is narrowed to the owner.
    ::unlink (folder().getFullPathName().toRawUTF8());
    folder().createDirectory();
    ::chmod (folder().getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (proc.exportFile (".mid").getParentDirectory(), folder());
    EXPECT_EQ (modeOf (folder()), 0700);
}

TEST_F (ExportNaming, CacheLocationFollowsTheEnvironment)
{
    const auto cache = home.getChildFile ("xdg-cache");
    {
        ScopedEnv xdg ("XDG_CACHE_HOME", cache.getFullPathName().toRawUTF8());
        // An absolute XDG_CACHE_HOME is used as the cache folder.
        EXPECT_EQ (qz::exportFolderLocation(), cache.getChildFile ("PelivornZintar"));
    }
    {
        ScopedEnv relative ("XDG_CACHE_HOME", "relative/cache");
        // A relative one is ignored, and HOME/.cache is used instead.
        EXPECT_EQ (qz::exportFolderLocation(), folder());
    }
}

// Taking group and other bits away is right; giving back a bit the user took away is not. The
// export is refused with the folder's path, and the folder keeps its mode.
TEST_F (ExportNaming, AFolderTheUserMadeReadOnlyStaysReadOnly)
{
    folder().createDirectory();
    const struct
    {
        int mode;
        const char* says;
    } cases[] = { { 0500, "not writable" }, { 0555, "not writable" }, { 0300, "not readable" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        ::chmod (folder().getFullPathName().toRawUTF8(), static_cast<mode_t> (c.mode));
        juce::String problem;
        // Each mode makes exportFile return an empty File and write into problem the folder's path
        // and which access is missing.
        EXPECT_EQ (proc.exportFile (".mid", &problem), juce::File());
        EXPECT_EQ (modeOf (folder()), c.mode);
        EXPECT_TRUE (problem.contains (folder().getFullPathName())) << problem;
        EXPECT_TRUE (problem.contains (c.says)) << problem;
    }
    ::chmod (folder().getFullPathName().toRawUTF8(), 0700);
}
