/*
 * Tests saving, listing, loading and deleting presets through qz::PresetController, which ties a
 * ZintarProcessor to the combo box that shows its presets. qz::PresetStore reads the presets
 * folder, and qz::presetdialogs describes the dialogs. Each Presets test runs in a TemporaryHome,
 * and SetUp checks that the user application data directory lies inside it, so every file the
 * tests make or delete stays there. A save takes two calls: nameChosen cleans the typed name and
 * decides whether to commit, ask or refuse, and commitPreset writes the file. Processor state is
 * compared as the bytes that getStateInformation writes.
 */
#include <gtest/gtest.h>

#include "../../plugin/ProcessorHarness.h"
#include "../TemporaryHome.h"
#include "editor/presets/PresetController.h"
#include "editor/presets/PresetDialogs.h"
#include "editor/presets/PresetStore.h"
#include "../../plugin/ProcessorProbe.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Kind = qz::PresetController::Outcome::Kind;
using SaveKind = qz::PresetController::SaveStep::Kind;

using zintar_tests::TemporaryHome;

// The processor's whole saved state; two processors match when these bytes match.
juce::MemoryBlock stateOf (ZintarProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A stroke with the given points and a fixed width of 0.0123, so two calls with the same arguments
// give equal strokes.
qz::Stroke stroke (std::vector<qz::StrokePoint> points, int colour, int penKind, bool muted)
{
    qz::Stroke s;
    s.points = std::move (points);
    s.colour = colour;
    s.tool = penKind;
    s.width = 0.0123f;
    s.muted = muted;
    return s;
}

// Strokes (a muted one among them), cells, window settings and every parameter away from its default.
void drawRich (ZintarProcessor& p)
{
    p.document.beginEdit();
    p.document.composition.addStroke (
        stroke ({ { 0.1f, 0.2f, 0.0f }, { 0.3333333f, 0.25f, 16.5f }, { 0.9f, 0.7f, 1234.5f } }, 2, 1, false));
    p.document.composition.addStroke (stroke ({ { 0.5f, 0.5f, 0.0f }, { 0.6f, 0.5f, 3.0f } }, 8, 3, true));
    p.document.grid.paint (0, 3, 4, 2);
    p.document.grid.paint (15, 11, 8, 3);
    p.windowSettings.penColour = 5;
    p.windowSettings.editTool = EditTool::select;
    p.windowSettings.penWidth = 0.0234f;
    p.windowSettings.debugOverlay = true;
    p.windowSettings.toolset = 3;
    // Adding 0.37 to each normalised default and wrapping at 1 moves every ranged parameter off
    // its default; for example a default of 0.8 becomes 0.17.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ranged->setValueNotifyingHost (std::fmod (ranged->getDefaultValue() + 0.37f, 1.0f));
    // lastTheme is set to the theme that the parameter now holds, so the two agree.
    ZintarProcessorProbe::lastTheme (p) = (int) p.parameters.getRawParameterValue ("theme")->load();
}

// The combo box's items as "text=id", separators left out.
juce::StringArray itemsOf (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
    return items;
}

// Returns 0 when no item has that text, and setSelectedId takes 0 as no selection.
int idOf (const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return box.getItemId (i);
    return 0;
}

struct Presets : ::testing::Test
{
    // home is declared first, so the temporary home is in place before proc and presets are built
    // and is removed only after they are gone.
    TemporaryHome home;
    ZintarProcessor proc;
    juce::ComboBox box;
    qz::PresetController presets { proc, box };

    void SetUp() override
    {
        ASSERT_TRUE (home.dir.isDirectory());
        ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).isAChildOf (home.dir))
            << "presets must stay in the temporary home";
    }

    // Writes a file straight into the folder, passing by the name cleaning that commitPreset does,
    // so a test can plant any name and content.
    void writePreset (const juce::String& fileName, const juce::String& text)
    {
        home.presets().createDirectory();
        ASSERT_TRUE (home.presets().getChildFile (fileName).replaceWithText (text, false, false, nullptr));
    }

    // Picks an item as the user would; returns what the change callback says.
    qz::PresetController::Outcome pick (const juce::String& text)
    {
        // Refreshing first gives the ids for what the folder holds now. The selection is set
        // without a notification and presetPicked is called by hand, so its result comes back to
        // the test.
        presets.refreshPresetList();
        box.setSelectedId (idOf (box, text), juce::dontSendNotification);
        return presets.presetPicked();
    }
};
} // namespace

TEST_F (Presets, EmptyAndMissingFolders)
{
    EXPECT_FALSE (home.presets().exists());
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());
    EXPECT_TRUE (home.presets().isDirectory()) << "created when asked for";

    // With no presets the list holds only the Default item, id 9002, and no delete item; with no
    // current name the box shows Untitled.
    presets.refreshPresetList();
    EXPECT_EQ (itemsOf (box), juce::StringArray ("Default=9002"));
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Untitled");

    // A folder that cannot be made (a file stands in its way): an empty list and a reported save.
    home.presets().deleteRecursively();
    ASSERT_TRUE (home.presets().replaceWithText ("not a folder"));
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());
    proc.setPresetName ("Before");
    // The failed save keeps the current name, and the box then shows that name, Before, while
    // nothing is selected.
    const auto saved = presets.commitPreset ("Song");
    EXPECT_EQ (saved.kind, Kind::failed);
    EXPECT_TRUE (saved.message.isNotEmpty());
    EXPECT_EQ (proc.presetName(), "Before");
    presets.refreshPresetList();
    EXPECT_EQ (itemsOf (box), juce::StringArray ("Default=9002"));
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Before");
}

TEST_F (Presets, ListHoldsPlainPresetFilesInNaturalOrder)
{
    // Only plain files ending in lowercase .zintar and placed directly in the folder are listed.
    // notes.txt, upper.ZINTAR, the hidden temporary file, the folder named folder.zintar and
    // inner/deep.zintar are all left out.
    for (auto name : { "Song 10.zintar", "Song 2.zintar", "alpha.zintar", "song.zintar", "Default.zintar", "notes.txt",
                       "upper.ZINTAR", ".Song.zintar-saving.tmp" })
        writePreset (name, "x");
    home.presets().getChildFile ("folder.zintar").createDirectory();
    home.presets().getChildFile ("inner").createDirectory();
    ASSERT_TRUE (home.presets().getChildFile ("inner/deep.zintar").replaceWithText ("x"));

    // The order is natural and letter case does not split it: Song 2 comes before Song 10, and
    // alpha, Default and song fall among the others by letter.
    EXPECT_EQ (qz::PresetStore::names().joinIntoString ("|"), "alpha|Default|song|Song 2|Song 10");

    presets.refreshPresetList();
    // The Default item (9002) comes first and the delete item (9001) last. The presets between
    // them are numbered from 1 in list order, so the file Default.zintar is item 2 while the
    // Default item keeps 9002.
    EXPECT_EQ (itemsOf (box).joinIntoString ("|"),
               "Default=9002|alpha=1|Default=2|song=3|Song 2=4|Song 10=5|Delete a preset...=9001");

    // The selected preset stays selected across a refresh; a preset called "Default" is a preset.
    proc.setPresetName ("Song 2");
    presets.showCurrentPreset();
    ASSERT_EQ (box.getSelectedId(), 4);
    // Song 1 sorts before Song 2, so Song 2's id moves from 4 to 5 while it stays selected by
    // name.
    writePreset ("Song 1.zintar", "x");
    presets.refreshPresetList();
    EXPECT_EQ (box.getText(), "Song 2");
    EXPECT_EQ (box.getSelectedId(), 5);
}

TEST_F (Presets, SavedPresetLoadsBackToTheSameState)
{
    drawRich (proc);
    proc.setPresetName ("Earlier");
    // Spaces around the typed name are trimmed before the name is used.
    const auto step = presets.nameChosen ("   Song  ");
    ASSERT_EQ (step.kind, SaveKind::commit);
    EXPECT_EQ (step.name, "Song");
    EXPECT_EQ (presets.commitPreset (step.name).kind, Kind::saved);

    const auto file = home.presets().getChildFile ("Song.zintar");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // The file is XML with a UTF-8 declaration followed by CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto saved = juce::ValueTree::fromXml (text);
    // The preset key is written from the processor before the rename, so it holds Earlier; only
    // after the save does the current name become Song.
    EXPECT_EQ (saved.getChildWithName ("ZINTAR")["preset"].toString(), "Earlier") << "the name current before the save";
    EXPECT_EQ (proc.presetName(), "Song");
    EXPECT_EQ (box.getText(), "Song");
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (presets.initialName(), "Song");

    // Saving Song again asks first; "Replace" overwrites, "Keep both" saves a free name.
    EXPECT_EQ (presets.nameChosen ("Song").kind, SaveKind::askReplace);
    EXPECT_EQ (presets.commitPreset ("Song").kind, Kind::saved);
    EXPECT_EQ (juce::ValueTree::fromXml (file.loadFileAsString()).getChildWithName ("ZINTAR")["preset"].toString(),
               "Song");
    // keepBothName tries numbers from 2 upward and skips any that is taken: Song 2 is free at
    // first and taken once its file is written.
    EXPECT_EQ (presets.keepBothName ("Song"), "Song 2");
    writePreset ("Song 2.zintar", "x");
    EXPECT_EQ (presets.keepBothName ("Song"), "Song 3");

    // Another instrument loads it: the state it then saves is the same, byte for byte.
    ZintarProcessor other;
    juce::ComboBox otherBox;
    qz::PresetController otherPresets (other, otherBox);
    // With no current preset, the controller offers My Zintar as the name to save under.
    EXPECT_EQ (otherPresets.initialName(), "My Zintar");
    // The stray stroke makes the load prove it replaces content rather than adding to an empty
    // board.
    other.document.beginEdit();
    other.document.composition.addStroke (stroke ({ { 0.2f, 0.2f, 0.0f } }, 1, 0, false));
    otherPresets.refreshPresetList();
    otherBox.setSelectedId (idOf (otherBox, "Song"), juce::dontSendNotification);
    EXPECT_EQ (otherPresets.presetPicked().kind, Kind::changed);
    EXPECT_EQ (stateOf (other), stateOf (proc));
    EXPECT_TRUE (other.document.undoStack.empty()) << "loading starts a new history";
    EXPECT_EQ (otherBox.getText(), "Song");
}

TEST_F (Presets, RefusedFilesLeaveTheInstrumentAsItWas)
{
    drawRich (proc);
    proc.setPresetName ("Current");
    ASSERT_EQ (presets.commitPreset ("Good").kind, Kind::saved);
    const auto good = home.presets().getChildFile ("Good.zintar").loadFileAsString();

    // A hundred thousand nested open tags, never closed.
    juce::String deep ("<STATE>");
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    juce::String garbage;
    // Seed 7 makes the random characters the same on every run; the codes run from 1 to 0xd000, so
    // none is zero.
    juce::Random random (7);
    for (int i = 0; i < 4096; ++i)
        garbage << juce::String::charToString (static_cast<juce::juce_wchar> (1 + random.nextInt (0xd000)));

    // The first six entries and truncated must be refused whole. The three damaged-number entries
    // stay well-formed XML; parameter nan keeps the old value in an extra was attribute. These
    // three are expected to load, losing only the damaged item.
    const std::map<juce::String, juce::String> bad {
        { "wrong root", good.replace ("<STATE", "<SETTINGS").replace ("</STATE>", "</SETTINGS>") },
        { "parameter root", "<PARAM id=\"tone\" value=\"1\"/>" },
        { "garbage", garbage },
        { "not XML", "just some words" },
        { "empty", "" },
        { "deep", deep },
        { "parameter nan", good.replaceFirstOccurrenceOf ("value=\"", "value=\"nan\" was=\"") },
        { "point inf", good.replace ("points=\"", "points=\"inf 0.5 0;") },
        { "pen width nan", good.replace ("width=\"0.0234\"", "width=\"nan\"") },
        { "truncated", good.substring (0, good.length() / 2) },
    };
    for (auto& [name, text] : bad)
        writePreset (name + ".zintar", text);

    {
        // Writes the good preset, then seeks to 65 MiB and writes one byte. The result is a file
        // over 65 MiB with valid XML at its start, which must still be refused.
        juce::FileOutputStream huge (home.presets().getChildFile ("huge.zintar"));
        huge.write (good.toRawUTF8(), good.getNumBytesAsUTF8());
        huge.setPosition (65 << 20);
        huge.writeByte (' ');
    }
    {
        // The good text with its 21st byte replaced by 0xc0, so the file is no longer valid UTF-8.
        juce::FileOutputStream badUtf8 (home.presets().getChildFile ("invalid UTF-8.zintar"));
        badUtf8.write (good.toRawUTF8(), 20);
        badUtf8.writeByte (static_cast<char> (0xc0));
        badUtf8.write (good.toRawUTF8() + 21, good.getNumBytesAsUTF8() - 21);
    }

    const auto before = stateOf (proc);
    const auto undoDepth = proc.document.undoStack.size();
    for (auto name : { "wrong root", "parameter root", "garbage", "not XML", "empty", "deep", "truncated", "huge",
                       "invalid UTF-8" })
    {
        SCOPED_TRACE (name);
        // Cleared before each pick, so a set flag can only come from that pick.
        ZintarProcessorProbe::releaseRequest (proc) = false;
        const auto outcome = pick (name);
        EXPECT_EQ (outcome.kind, Kind::failed);
        EXPECT_TRUE (outcome.message.contains (name));
        EXPECT_EQ (stateOf (proc), before);
        EXPECT_EQ (proc.document.undoStack.size(), undoDepth);
        EXPECT_FALSE (ZintarProcessorProbe::releaseRequest (proc).load()) << "sounding notes go on";
        EXPECT_EQ (box.getText(), "Good") << "the box shows the preset still current";
    }
    // Loading Good again sets the stroke count that the damaged-number files are measured against.
    EXPECT_EQ (pick ("Good").kind, Kind::changed);

    // A damaged number costs only its own item: the rest of the preset loads.
    const auto strokes = proc.document.composition.strokes.size();
    for (auto name : { "parameter nan", "point inf", "pen width nan" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (pick (name).kind, Kind::changed);
        // Each of these still keeps Good's strokes and grid cells, whichever single item its
        // damage cost.
        EXPECT_EQ (proc.document.composition.strokes.size(), strokes);
        EXPECT_FALSE (proc.document.grid.cells.empty());
    }
}

TEST_F (Presets, NamesThatTheFileNameFilterChanges)
{
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    // Cleaning drops characters such as #, /, \, : and ?, then trims the ends, so "end #" loses
    // its # and then its trailing space; ~ and dots between other characters are kept.
    for (auto c : { Case { "Song #2", "Song 2" }, Case { " a/b\\c ", "abc" }, Case { "x:y?", "xy" },
                    Case { "../escape", "..escape" }, Case { "~root", "~root" }, Case { "end #", "end" } })
    {
        SCOPED_TRACE (c.typed);
        const auto step = presets.nameChosen (c.typed);
        ASSERT_EQ (step.kind, SaveKind::commit);
        EXPECT_EQ (step.name, c.stored);
        // commitPreset takes the typed text, not step.name, and cleans it the same way.
        EXPECT_EQ (presets.commitPreset (c.typed).kind, Kind::saved);
        EXPECT_EQ (proc.presetName(), c.stored);
        EXPECT_TRUE (home.preset (c.stored).existsAsFile());
        EXPECT_EQ (box.getText(), c.stored) << "the saved preset is selected";
    }
    // One entry per case, six in all, and the search below finds no .zintar file outside the
    // presets folder.
    EXPECT_EQ (home.presets().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
    for (const auto& f : home.dir.findChildFiles (juce::File::findFiles, true, "*.zintar"))
        EXPECT_EQ (f.getParentDirectory(), home.presets()) << f.getFullPathName();

    // A typed name that leads to an existing file asks before replacing it.
    const auto clash = presets.nameChosen ("Song @2");
    EXPECT_EQ (clash.kind, SaveKind::askReplace);
    EXPECT_EQ (clash.name, "Song 2");

    // Empty and whitespace-only names ask nothing and save nothing.
    for (auto empty : { "", "   ", "\t", "\xc2\xa0", " \xc2\xa0 \xe2\x80\x83 \xe3\x80\x80" })
    {
        EXPECT_EQ (presets.nameChosen (juce::String::fromUTF8 (empty)).kind, SaveKind::nothing);
        EXPECT_EQ (presets.commitPreset (juce::String::fromUTF8 (empty)).kind, Kind::nothing);
    }
    // Dots alone name the folder, its parent or a hidden file.
    for (auto unusable : { "???", " #@,;:<>*^|?\\/ ", ".", "..", " ... ", "#.#" })
    {
        SCOPED_TRACE (unusable);
        // Names that clean to nothing, or to dots alone, are refused with a message, and
        // commitPreset fails on them as well.
        const auto refused = presets.nameChosen (unusable);
        EXPECT_EQ (refused.kind, SaveKind::refused);
        EXPECT_TRUE (refused.message.isNotEmpty());
        EXPECT_EQ (presets.commitPreset (unusable).kind, Kind::failed);
    }
    // The refused names made no file, so there are still six entries.
    EXPECT_EQ (home.presets().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
}

// A pipe would block the window for good when opened, a device would be read without end: neither
// is listed, and asked for by name each is refused at once.
TEST_F (Presets, OnlyPlainFilesWithNamesShownAsTheyAreAreListed)
{
    writePreset ("Good.zintar", "x");
    // A named pipe and a link to /dev/zero under preset names, made directly with POSIX calls.
    ASSERT_EQ (::mkfifo (home.preset ("pipe").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", home.preset ("zeros").getFullPathName().toRawUTF8()), 0);
    // Nor is a file whose name would show differently from what it is.
    writePreset (juce::String::fromUTF8 ("evil\xe2\x80\xae"
                                         "txt.zintar"),
                 "x");
    writePreset ("tab\there.zintar", "x");
    // Only Good is listed; the pipe, the link, the name that would show differently and the name
    // with a tab are all left out.
    EXPECT_EQ (qz::PresetStore::names(), juce::StringArray ("Good"));

    for (auto name : { "pipe", "zeros" })
    {
        SCOPED_TRACE (name);
        // loadPreset by name refuses both at once, with a not-a-plain-file message that quotes the
        // name.
        const auto outcome = presets.loadPreset (name);
        EXPECT_EQ (outcome.kind, Kind::failed);
        EXPECT_TRUE (outcome.message.contains ("\"" + juce::String (name) + "\" is not a plain file"))
            << outcome.message;
    }
}

// Names are cut to whole characters so that the file name with its extension fits in 255 bytes,
// and lose the characters that would make a listed name show differently from its file.
TEST_F (Presets, NamesFitTheFileSystemAndShowAsTheyAre)
{
    const auto repeated = [] (const char* utf8, int times) {
        return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
    };
    // The cases show two limits, 248 bytes and 128 characters, so the name with .zintar fits in
    // 255 bytes. 130 x's are cut to 128 although their bytes would fit, 82 three-byte characters
    // (246 bytes) are kept whole, and 90 three-byte characters with .mid are cut to 81, since 243
    // + 4 = 247 and one more would pass 248. Control characters such as tab and newline are
    // dropped.
    const struct
    {
        juce::String typed, stored;
    } cases[] = {
        { repeated ("\xc3\xa9", 128), repeated ("\xc3\xa9", 124) },               // two bytes each: 248 + 7
        { repeated ("\xf0\x9f\x8e\xb9", 70), repeated ("\xf0\x9f\x8e\xb9", 62) }, // four bytes each
        { repeated ("\xe2\x82\xac", 90) + ".mid", repeated ("\xe2\x82\xac", 81) + ".mid" },
        { repeated ("x", 130), repeated ("x", 128) },
        { "a\tb\nc\x01"
          "d\x7f"
          "e",
          "abcde" },
        { juce::String::fromUTF8 ("x\xe2\x80\xae"
                                  "evil\xe2\x80\xac.txt"),
          "xevil.txt" },
        { juce::String::fromUTF8 ("\xe2\x81\xa6z\xe2\x81\xa9 \xe2\x80\x8f"), "z" },
        // Every character a file name can hold is kept, whatever its bytes.
        { juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 \xe6\x97\xa5\xe6\x9c\xac ab"),
          juce::String::fromUTF8 ("\xe6\xbc\xa2\xe5\xad\x97 \xe6\x97\xa5\xe6\x9c\xac ab") },
        { repeated ("\xe6\xbc\xa2", 82), repeated ("\xe6\xbc\xa2", 82) }, // three bytes each: 246 + 7
        // Separators and zero-width characters go; spaces of any width leave the ends.
        { juce::String::fromUTF8 ("v\xe2\x80\xa8"
                                  "w\xe2\x80\xa9"
                                  "x\xe2\x80\x8b"
                                  "y\xef\xbb\xbf"
                                  "z"),
          "vwxyz" },
        { juce::String::fromUTF8 ("\xc2\xa0Song\xe3\x80\x80"), "Song" },
        // Cut where a joiner would be left joining nothing.
        { repeated ("\xf0\x9f\x91\xa9\xe2\x80\x8d", 40),
          repeated ("\xf0\x9f\x91\xa9\xe2\x80\x8d", 34) + juce::String::fromUTF8 ("\xf0\x9f\x91\xa9") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toStdString());
        const auto step = presets.nameChosen (c.typed);
        ASSERT_EQ (step.kind, SaveKind::commit);
        EXPECT_EQ (step.name, c.stored);
        const auto saved = presets.commitPreset (c.typed);
        ASSERT_EQ (saved.kind, Kind::saved) << saved.message;
        // The bound is checked on the full file name, extension included.
        EXPECT_LE (home.preset (c.stored).getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (qz::PresetStore::names().contains (c.stored));
        EXPECT_EQ (box.getText(), c.stored);
    }
    // Names made only of control characters clean to nothing and are refused.
    for (auto unusable : { "\x01\x02", " \x7f " })
        EXPECT_EQ (presets.nameChosen (unusable).kind, SaveKind::refused);

    // "Keep both" numbers a name at the limit without going over it.
    const auto full = repeated ("\xc3\xa9", 124);
    // At the limit the number takes room from the name: one two-byte character goes so that " 2"
    // fits, 123 × 2 + 2 = 248.
    const auto both = presets.keepBothName (full);
    EXPECT_EQ (both, repeated ("\xc3\xa9", 123) + " 2");
    EXPECT_EQ (presets.commitPreset (both).kind, Kind::saved);
}

// A folder (even an empty one) where a preset's file would go is never replaced or deleted.
TEST_F (Presets, ANameWhoseFileIsAFolderIsRefused)
{
    // One empty folder and one holding a file, both under preset names.
    ASSERT_TRUE (home.preset ("Empty").createDirectory());
    ASSERT_TRUE (home.preset ("Full").getChildFile ("keep.txt").create());
    for (auto name : { "Empty", "Full", " Full# " })
    {
        SCOPED_TRACE (name);
        // " Full# " cleans to Full, so the clash is found after cleaning.
        const auto step = presets.nameChosen (name);
        EXPECT_EQ (step.kind, SaveKind::refused);
        EXPECT_TRUE (step.message.contains ("folder")) << step.message;
        const auto saved = presets.commitPreset (name);
        EXPECT_EQ (saved.kind, Kind::failed);
        // No old preset existed, so the failure message must not claim one was kept.
        EXPECT_FALSE (saved.message.contains ("unchanged")) << saved.message;
    }
    EXPECT_TRUE (home.preset ("Empty").isDirectory());
    EXPECT_TRUE (home.preset ("Full").getChildFile ("keep.txt").existsAsFile());
    EXPECT_EQ (proc.presetName(), "");
    EXPECT_TRUE (qz::PresetStore::names().isEmpty());

    // "Keep both" passes over it.
    EXPECT_EQ (presets.keepBothName ("Empty"), "Empty 2");
}

TEST_F (Presets, LoadAndDeleteActOnTheListedFile)
{
    proc.setPresetName ("one");
    // Saved through the controller the name is cleaned to Song 2, while the file planted below
    // keeps its # because it is written by hand.
    ASSERT_EQ (presets.commitPreset ("Song 2").kind, Kind::saved);
    proc.setPresetName ("two");
    const auto other = proc.buildState().createXml()->toString();
    // The planted file's preset key reads hash, to show which name a load takes.
    writePreset ("Song #2.zintar", other.replace ("preset=\"two\"", "preset=\"hash\""));
    // A stroke added after the save, which the load must clear.
    proc.document.beginEdit();
    proc.document.composition.addStroke (stroke ({ { 0.4f, 0.4f, 0.0f } }, 3, 0, false));

    // The file "Song #2.zintar" itself, whatever its "preset" key says.
    EXPECT_EQ (pick ("Song #2").kind, Kind::changed);
    EXPECT_EQ (proc.presetName(), "Song #2");
    EXPECT_TRUE (proc.document.composition.strokes.empty());

    // Deleting the current preset also clears the current name and the box's selection.
    EXPECT_EQ (presets.deleteListedPreset ("Song #2").kind, Kind::deleted);
    EXPECT_FALSE (home.presets().getChildFile ("Song #2.zintar").exists());
    EXPECT_TRUE (home.presets().getChildFile ("Song 2.zintar").existsAsFile());
    EXPECT_EQ (proc.presetName(), "") << "the current preset is gone";
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Untitled");

    // Names that were never listed reach nothing outside the folder.
    const auto outside = home.dir.getChildFile ("victim.zintar");
    ASSERT_TRUE (outside.replaceWithText ("keep me"));
    ASSERT_TRUE (home.presets().getSiblingFile ("victim.zintar").replaceWithText ("keep me"));
    // Each of these names climbs out of the folder or is absolute. Delete reports deleted because
    // no listed file matches, and touches nothing; load fails.
    for (auto name : { "../victim", "../../../../victim", "/etc/passwd", "~/victim" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (presets.deleteListedPreset (name).kind, Kind::deleted) << "nothing there to delete";
        EXPECT_EQ (presets.loadPreset (name).kind, Kind::failed);
    }
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (home.presets().getSiblingFile ("victim.zintar").existsAsFile());

    // A file deleted meanwhile by other means: only the list is refreshed.
    proc.setPresetName ("Song 2");
    ASSERT_TRUE (home.presets().getChildFile ("Song 2.zintar").deleteFile());
    // Deleting a file that is already gone still counts as deleted, clears the current name and
    // refreshes the list to the Default item alone.
    EXPECT_EQ (presets.deleteListedPreset ("Song 2").kind, Kind::deleted);
    EXPECT_EQ (proc.presetName(), "");
    EXPECT_EQ (itemsOf (box), juce::StringArray ("Default=9002"));
}

TEST_F (Presets, AWriteThatFailsPartWayKeepsTheOldPreset)
{
    ASSERT_EQ (presets.commitPreset ("Song").kind, Kind::saved);
    const auto file = home.presets().getChildFile ("Song.zintar");
    const auto old = file.loadFileAsString();
    drawRich (proc); // the new state is much larger than the old file
    proc.setPresetName ("Other");

    // The file size limit stops the write part-way, as a full disk would.
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would end the process when a write passes the limit; ignoring it turns that into a
    // failed write.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit is 100 bytes above the old file's size, so writing the much larger new state stops
    // part-way.
    small.rlim_cur = static_cast<rlim_t> (old.getNumBytesAsUTF8() + 100);
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    // Both saves run before the limit and the handler are restored and before any assertion,
    // because an ASSERT that returns early would leave the whole test process limited.
    const auto outcome = presets.commitPreset ("Song");
    const auto fresh = presets.commitPreset ("Brand new");
    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (outcome.kind, Kind::failed);
    EXPECT_TRUE (outcome.message.contains ("Song"));
    EXPECT_TRUE (outcome.message.contains ("The old preset is unchanged.")) << outcome.message;
    EXPECT_EQ (fresh.kind, Kind::failed);
    EXPECT_FALSE (fresh.message.contains ("old preset")) << "there was none: " << fresh.message;
    EXPECT_EQ (file.loadFileAsString(), old);
    EXPECT_EQ (proc.presetName(), "Other");
    // One file counted both with and without hidden files shows that no hidden temporary file was
    // left.
    EXPECT_EQ (home.presets().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (home.presets().getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left behind";

    // Without the limit the same save goes through.
    EXPECT_EQ (presets.commitPreset ("Song").kind, Kind::saved);
    EXPECT_NE (file.loadFileAsString(), old);
}

TEST_F (Presets, TheComboBoxItemsStartTheirFlows)
{
    writePreset ("Song.zintar", "x");
    // Default and Delete a preset... only report which flow to start and clear the selection;
    // picking them loads nothing.
    EXPECT_EQ (pick ("Default").kind, Kind::startAgain);
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (pick ("Delete a preset...").kind, Kind::deleteOne);
    EXPECT_EQ (box.getSelectedId(), 0);
    box.setSelectedId (0, juce::dontSendNotification);
    // With nothing selected the change callback does nothing.
    EXPECT_EQ (presets.presetPicked().kind, Kind::nothing);
}

TEST_F (Presets, StartingAgainClearsEverythingAsOneUndoStep)
{
    // A fresh processor has no strokes and no painted cells.
    EXPECT_FALSE (presets.boardHasContent());
    proc.document.beginEdit();
    proc.document.composition.addStroke (stroke ({ { 0.4f, 0.4f, 0.0f } }, 3, 0, true));
    EXPECT_TRUE (presets.boardHasContent()) << "a muted stroke is content";
    // With the strokes cleared, one painted cell still counts as content.
    proc.document.composition.setStrokes ({});
    proc.document.grid.paint (1, 1, 1, 1);
    EXPECT_TRUE (presets.boardHasContent());

    drawRich (proc);
    ASSERT_EQ (presets.commitPreset ("Song").kind, Kind::saved);
    EXPECT_EQ (presets.startAgain().kind, Kind::changed);
    EXPECT_FALSE (presets.boardHasContent());
    EXPECT_EQ (proc.presetName(), "");
    EXPECT_EQ (box.getSelectedId(), 0);
    EXPECT_EQ (box.getTextWhenNothingSelected(), "Untitled");
    // startAgain asks the processor to release sounding notes.
    EXPECT_TRUE (ZintarProcessorProbe::releaseRequest (proc).load());
    // tone is back at its default, compared in real units through convertFrom0to1.
    EXPECT_EQ (proc.parameters.getRawParameterValue ("tone")->load(),
               proc.parameters.getParameter ("tone")->convertFrom0to1 (
                   proc.parameters.getParameter ("tone")->getDefaultValue()));
    // One undo brings back both of drawRich's strokes, so the whole clear is a single undo step.
    proc.document.undo();
    EXPECT_EQ (proc.document.composition.strokes.size(), 2u) << "the drawing comes back with undo";
}

TEST (PresetFlows, LoadingAndStartingAgainLeaveNoNoteHangingAtTheHost)
{
    TemporaryHome home;
    ASSERT_TRUE (home.dir.isDirectory());
    {
        // The Empty preset is saved from a fresh processor in its own scope, so that processor and
        // its box are gone before the loop.
        ZintarProcessor empty;
        juce::ComboBox box;
        qz::PresetController presets (empty, box);
        ASSERT_EQ (presets.commitPreset ("Empty").kind, Kind::saved);
    }

    for (bool load : { true, false })
    {
        SCOPED_TRACE (load ? "load" : "start again");
        ProcessorHarness h;
        juce::ComboBox box;
        qz::PresetController presets (h.proc, box);
        // Six lines, each at a different height, so that notes are sounding when the preset
        // changes.
        for (int row = 0; row < 6; ++row)
            h.drawLine (0.0f, 0.9f, 0.1f + 0.15f * (float) row, row);
        // After half a second there must be notes sent to the host and active voices, or the
        // checks below would prove nothing.
        h.runSeconds (0.5);
        ASSERT_FALSE (h.notes (true).empty());
        bool soundingBefore = false;
        for (const auto& v : ZintarProcessorProbe::synth (h.proc).voices)
            soundingBefore = soundingBefore || v.active;
        ASSERT_TRUE (soundingBefore);

        EXPECT_EQ ((load ? presets.loadPreset ("Empty") : presets.startAgain()).kind, Kind::changed);
        h.runSeconds (0.2);

        // Every note the host was sent has ended: by its own note-off or by all-notes-off on its channel.
        std::map<std::pair<int, int>, int> open;
        // Counts note-ons per channel and note. A note-off takes one back only while one is open,
        // and an all-notes-off clears every note on its channel.
        for (const auto& m : h.midiOut)
        {
            const auto& msg = m.message;
            if (msg.isNoteOn())
                ++open[{ msg.getChannel(), msg.getNoteNumber() }];
            else if (msg.isNoteOff() && open[{ msg.getChannel(), msg.getNoteNumber() }] > 0)
                --open[{ msg.getChannel(), msg.getNoteNumber() }];
            else if (msg.isAllNotesOff() || msg.isControllerOfType (123))
                for (auto& [key, count] : open)
                    if (key.first == msg.getChannel())
                        count = 0;
        }
        for (const auto& [key, count] : open)
            EXPECT_EQ (count, 0) << "channel " << key.first << " note " << key.second;
        // Voices may still be fading out, but none may still be held.
        for (const auto& v : ZintarProcessorProbe::synth (h.proc).voices)
            EXPECT_FALSE (v.active && ! v.isReleasing());
        EXPECT_EQ (ZintarProcessorProbe::heldNotes (h.proc)[0].load(), 0u);
        EXPECT_EQ (ZintarProcessorProbe::heldNotes (h.proc)[1].load(), 0u);
    }
}

TEST (PresetFlows, UniqueNamesStayWithinTheFileNameLength)
{
    const juce::StringArray taken ("Song", "Song 2", "song 3");
    const auto isTaken = [&taken] (const juce::String& s) { return taken.contains (s); };
    EXPECT_EQ (qz::PresetController::uniqueName ("Song", isTaken), "Song 3") << "letter case counts";
    EXPECT_EQ (qz::PresetController::uniqueName ("Free", isTaken), "Free");

    // 128 x's is the longest name, so numbering it drops two x's to make room for " 2" within 128
    // characters.
    const auto longName = juce::String::repeatedString ("x", 128);
    const auto unique =
        qz::PresetController::uniqueName (longName, [&] (const juce::String& s) { return s == longName; });
    EXPECT_EQ (unique, juce::String::repeatedString ("x", 126) + " 2");
    // When every candidate is taken, uniqueName gives an empty name.
    EXPECT_EQ (qz::PresetController::uniqueName ("a", [] (const juce::String&) { return true; }), "");
}

TEST (PresetDialogs, TitlesMessagesAndButtons)
{
    namespace d = qz::presetdialogs;
    const juce::KeyPress none, ret (juce::KeyPress::returnKey), esc (juce::KeyPress::escapeKey);
    // Each button is written as text=result/key/secondKey, with key code 0 where no key is set.
    const auto buttonsOf = [] (const d::DialogPlan& plan) {
        juce::StringArray texts;
        for (const auto& b : plan.buttons)
            texts.add (b.text + "=" + juce::String (b.result) + "/" + juce::String (b.key.getKeyCode()) + "/"
                       + juce::String (b.secondKey.getKeyCode()));
        return texts.joinIntoString (" ");
    };
    // 13 and 27 are Return and Escape; checking them lets the button strings below be read as
    // those keys.
    ASSERT_EQ (ret.getKeyCode(), 13);
    ASSERT_EQ (esc.getKeyCode(), 27);

    const auto name = d::nameDialog ("My Zintar");
    EXPECT_EQ (name.title, "Save drawing");
    EXPECT_EQ (name.message, "Name this drawing");
    EXPECT_EQ (name.textFieldName, "name");
    EXPECT_EQ (name.textFieldContent, "My Zintar");
    EXPECT_TRUE (name.usesWindowLook);
    // Save answers Return with 1, and Cancel answers Escape with 0.
    EXPECT_EQ (buttonsOf (name), "Save=1/13/0 Cancel=0/27/0");

    const auto replace = d::replaceDialog ("Song");
    EXPECT_EQ (replace.title, "Replace drawing?");
    EXPECT_EQ (replace.message, "\"Song\" already exists.");
    EXPECT_TRUE (replace.textFieldName.isEmpty());
    // Keep both returns 2 and has no key.
    EXPECT_EQ (buttonsOf (replace), "Replace=1/13/0 Keep both=2/0/0 Cancel=0/27/0");

    const auto remove = d::deleteDialog ("Song");
    EXPECT_EQ (remove.title, "Delete preset");
    EXPECT_EQ (remove.message, "Delete \"Song\"? This cannot be undone.");
    EXPECT_EQ (remove.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_FALSE (remove.usesWindowLook);
    // Delete has no Return key, so only a click deletes; Escape cancels.
    EXPECT_EQ (buttonsOf (remove), "Delete=1/0/0 Cancel=0/27/0");

    const auto again = d::startAgainDialog();
    EXPECT_EQ (again.title, "Start again");
    EXPECT_EQ (again.message, "Clear the board and put every control back to where ZINTAR opens?\n"
                              "The drawing can be brought back with undo.");
    EXPECT_EQ (again.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_FALSE (again.usesWindowLook);
    // The start-again dialog confirms with a button named Default, which also takes no key.
    EXPECT_EQ (buttonsOf (again), "Default=1/0/0 Cancel=0/27/0");

    auto menu = d::makeDeleteMenu (juce::StringArray ("alpha", "Song"));
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text + "=" + juce::String (it.getItem().itemID)
                   + (it.getItem().isSectionHeader ? "h" : ""));
    // The menu opens with a header of id 0, then the names in the order given, with ids from 1.
    EXPECT_EQ (items, juce::StringArray ("DELETE A PRESET=0h", "alpha=1", "Song=2"));
}
