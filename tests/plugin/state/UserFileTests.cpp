/*
 * Tests how user files are read: `qz::readUserFile` and `qz::isPlainUserFile` against a fifo,
 * symlinks to `/dev/zero` and to the fifo, a directory and a five-byte file, then
 * `ZintarProcessor::loadStateFile` on the same entries and on a real saved state. `SetUp` builds
 * the folder fresh and `TearDown` deletes it, so each test starts from the same entries.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "plugin/state/UserFile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Refusal = qz::UserFileRefusal;

// A temporary folder holding one of each kind of thing a user can put where a file is read.
struct HostileFiles : ::testing::Test
{
    // `getNonexistentChildFile` picks a name not present yet, so a folder left by an earlier run
    // is not reused.
    juce::File dir =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zintar-files", "");

    void SetUp() override
    {
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_EQ (::mkfifo (path ("pipe").toRawUTF8(), 0600), 0);
        // The link leads to a character device, so the refusal must judge the link's target, not
        // the link.
        ASSERT_EQ (::symlink ("/dev/zero", path ("zeros").toRawUTF8()), 0);
        ASSERT_EQ (::symlink (path ("pipe").toRawUTF8(), path ("link to pipe").toRawUTF8()), 0);
        ASSERT_TRUE (dir.getChildFile ("folder").createDirectory());
        ASSERT_TRUE (dir.getChildFile ("small").replaceWithText ("12345"));
        ASSERT_EQ (::symlink (path ("small").toRawUTF8(), path ("link to small").toRawUTF8()), 0);
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getFullPathName() + "/" + name; }
    juce::File file (const char* name) const { return juce::File (path (name)); }
};
} // namespace

// Each would block or read without end if opened as a plain file; each is refused at once.
TEST_F (HostileFiles, OnlyRegularFilesWithinTheLimitAreRead)
{
    // The limit counts bytes inclusively: "small" holds five, so limit 5 reads it and limit 4 is
    // refused as `tooLarge`.
    const struct
    {
        const char* name;
        size_t limit;
        Refusal refusal;
    } cases[] = {
        { "pipe", 100, Refusal::notPlainFile },  { "link to pipe", 100, Refusal::notPlainFile },
        { "zeros", 100, Refusal::notPlainFile }, { "folder", 100, Refusal::notPlainFile },
        { "missing", 100, Refusal::missing },    { "small", 4, Refusal::tooLarge },
        { "small", 5, Refusal::none },           { "link to small", 5, Refusal::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " limit " + juce::String ((int) c.limit));
        // `isPlainUserFile` takes no limit, so it accepts "small" even in the case where reading
        // refuses it as too large.
        EXPECT_EQ (qz::isPlainUserFile (file (c.name)), c.refusal == Refusal::none || c.refusal == Refusal::tooLarge);
        const auto read = qz::readUserFile (file (c.name), c.limit);
        EXPECT_EQ (read.refusal, c.refusal);
        // Every refusal leaves `bytes` empty, with nothing partly read.
        EXPECT_EQ (read.bytes.toString(), c.refusal == Refusal::none ? "12345" : "");
    }
    // A default `juce::File`, with no path, counts as missing.
    EXPECT_TRUE (qz::readUserFile (juce::File(), 100).refusal == Refusal::missing);
}

TEST_F (HostileFiles, TheStandaloneLoadsOnlyASavedStateAndSaysWhyNot)
{
    ZintarProcessor source;
    source.setPresetName ("From a file");
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    ASSERT_TRUE (dir.getChildFile ("state").replaceWithData (saved.getData(), saved.getSize()));

    ZintarProcessor proc;
    // "small" passes as a plain file but fails as a state, so it reaches a later refusal than the
    // rest.
    for (auto name : { "pipe", "zeros", "folder", "missing", "small" })
    {
        SCOPED_TRACE (name);
        const auto result = proc.loadStateFile (file (name));
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (path (name))) << result.getErrorMessage();
        // Each failed load leaves the fresh processor's preset name empty.
        EXPECT_TRUE (proc.presetName().isEmpty());
    }
    EXPECT_TRUE (proc.loadStateFile (file ("pipe")).getErrorMessage().contains ("not a plain file"));
    EXPECT_TRUE (proc.loadStateFile (file ("small")).getErrorMessage().contains ("not a saved state"));

    EXPECT_TRUE (proc.loadStateFile (file ("state")).wasOk());
    EXPECT_EQ (proc.presetName(), "From a file");
}
