/*
 * Exercises MidiChip, a button that builds a file through its buildFile callback and then hands it
 * to an external drag. RecordingChip overrides startExternalDrag to keep the URLs and the
 * completion callback. ChipFixture supplies buildFile and badgeValue over a file in a temporary
 * folder, and can switch off whether the file is written. The tests cover when a chip counts as
 * built, the drag threshold and URL, one drag at a time, captions and badges, and real
 * qz::renderMidiExport results passed through MidiChip::fileOf.
 */
#include "MidiChipProbe.h"

#include "editor/controls/MidiChip.h"
#include "plugin/export/ExportFileWriter.h"
#include "plugin/export/MidiRender.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A chip whose external drag is recorded instead of handed to the platform.
struct RecordingChip : MidiChip
{
    using MidiChip::MidiChip;

    // Every URL passed to startExternalDrag, in call order, so a test can count drags and check
    // their encoding.
    std::vector<juce::String> dragged;
    // Only the latest completion callback is kept; calling it ends the drag as the platform would.
    std::function<void()> finish;
    // Returned from startExternalDrag; false makes the platform refuse the drag.
    bool platformAccepts = true;

    bool startExternalDrag (const juce::String& fileUrl, std::function<void()> finished) override
    {
        dragged.push_back (fileUrl);
        finish = std::move (finished);
        return platformAccepts;
    }
};

// The TemporaryFile only provides a fresh path; SetUp turns that path into a directory that holds
// the built file.
struct ChipFixture : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder;
    juce::File file;
    int builds = 0;
    // What badgeValue returns; a built MIDI chip shows it as "17".
    int count = 17;
    // When false, buildFile deletes the file but still returns its path, so the chip must check
    // that the file exists.
    bool produce = true;

    void SetUp() override
    {
        folder = folderName.getFile();
        ASSERT_TRUE (folder.createDirectory());
        // The spaces in the name let the drag test check the %20 encoding.
        file = folder.getChildFile ("Zintar 14-03-07.mid");
    }
    // deleteRecursively, because the folder may still hold the built file.
    void TearDown() override { folder.deleteRecursively(); }

    void wire (MidiChip& chip)
    {
        chip.buildFile = [this] {
            ++builds;
            if (produce)
                file.replaceWithText ("MThd");
            else
                file.deleteFile();
            return file;
        };
        chip.badgeValue = [this] { return count; };
    }
};
} // namespace

TEST_F (ChipFixture, EveryPressBuildsAndShowsWhetherAFileCameOut)
{
    RecordingChip chip (MidiChip::midi);
    chip.build(); // no buildFile yet: ignored
    EXPECT_FALSE (chip.isBuilt());
    EXPECT_EQ (chip.caption(), "MIDI");

    wire (chip);
    chip.build();
    chip.build();
    EXPECT_EQ (builds, 2);
    EXPECT_TRUE (chip.isBuilt());
    EXPECT_EQ (chip.caption(), "Drag MIDI");
    EXPECT_EQ (chip.badgeText(), "17");

    // reset clears only what is shown; the checks below confirm that the path and the badge value
    // survive it.
    chip.reset();
    EXPECT_FALSE (chip.isBuilt());
    EXPECT_EQ (chip.caption(), "MIDI");
    EXPECT_EQ (chip.badgeText(), "");
    EXPECT_EQ (MidiChipProbe::path (chip), file); // kept, no longer shown
    EXPECT_EQ (MidiChipProbe::badge (chip), 17);

    // This build returns the path of a deleted file, so it counts as a press that left nothing to
    // drag.
    produce = false;
    chip.build();
    EXPECT_FALSE (chip.isBuilt());

    // A directory is not a file to drag.
    chip.buildFile = [this] { return folder; };
    chip.build();
    EXPECT_FALSE (chip.isBuilt());
}

TEST_F (ChipFixture, DragsPastTheThresholdSendTheEncodedFileUrlOnce)
{
    RecordingChip chip (MidiChip::midi);
    wire (chip);
    chip.build();

    EXPECT_FALSE (chip.draggedTo ({ 10, 10 }, { 15, 12 })); // 5.39 rounds to 5
    // 5.45 also rounds to 5, so any distance below 5.5 does not start a drag.
    EXPECT_FALSE (chip.draggedTo ({ 0.0f, 0.0f }, { 5.45f, 0.0f }));
    EXPECT_TRUE (chip.dragged.empty());
    EXPECT_FALSE (MidiChipProbe::dragging (chip));

    EXPECT_TRUE (chip.draggedTo ({ 10, 10 }, { 15, 13 })); // 5.83 rounds to 6
    ASSERT_EQ (chip.dragged.size(), 1u);
    // Only spaces are escaped; the hyphens in the file name are kept as they are.
    const auto expected = "file://" + file.getFullPathName().replace (" ", "%20");
    EXPECT_EQ (chip.dragged[0], expected);
    EXPECT_TRUE (chip.dragged[0].endsWith ("/Zintar%2014-03-07.mid"));
    EXPECT_EQ (builds, 1); // already built: the drag does not build again

    EXPECT_FALSE (chip.draggedTo ({ 10, 10 }, { 40, 40 })); // one drag at a time
    EXPECT_EQ (chip.dragged.size(), 1u);

    // Calling the completion callback clears the dragging flag, which lets a later drag start.
    chip.finish();
    EXPECT_FALSE (MidiChipProbe::dragging (chip));
    chip.draggedTo ({ 10, 10 }, { 40, 40 });
    // This drag passes the threshold, and a release afterwards also leaves the chip not dragging.
    chip.released();
    EXPECT_FALSE (MidiChipProbe::dragging (chip));

    // The drag's completion may come after the chip is gone.
    auto late = std::make_unique<RecordingChip> (MidiChip::midi);
    wire (*late);
    // The chip has not been built, so this drag builds first and then starts.
    late->draggedTo ({ 0, 0 }, { 0, 20 });
    // The callback is copied before the chip is destroyed; calling it afterwards must not touch
    // the freed chip.
    auto finish = late->finish;
    late.reset();
    finish();
}

TEST_F (ChipFixture, ADragBuildsWhenNothingIsBuiltAndDragsNothingWithoutAFile)
{
    RecordingChip chip (MidiChip::audio);
    EXPECT_FALSE (chip.draggedTo ({ 0, 0 }, { 0, 20 })); // no buildFile
    EXPECT_FALSE (MidiChipProbe::dragging (chip));

    wire (chip);
    produce = false;
    // The drag builds because nothing is built yet (builds becomes 1), but the build leaves no
    // file, so nothing is dragged.
    EXPECT_FALSE (chip.draggedTo ({ 0, 0 }, { 0, 20 }));
    EXPECT_EQ (builds, 1);
    EXPECT_FALSE (MidiChipProbe::dragging (chip));
    EXPECT_TRUE (chip.dragged.empty());

    produce = true;
    chip.platformAccepts = false;
    // The build succeeds (builds becomes 2), but the refusal makes draggedTo return false and
    // leaves no drag under way.
    EXPECT_FALSE (chip.draggedTo ({ 0, 0 }, { 0, 20 }));
    EXPECT_EQ (builds, 2);
    EXPECT_FALSE (MidiChipProbe::dragging (chip)); // a drag the platform refused is not under way
}

TEST (MidiChipTexts, BadgesAndCaptions)
{
    struct Case
    {
        MidiChip::Kind kind;
        bool built;
        int badge;
        const char* caption;
        const char* badgeText;
    };
    // MIDI badges show the plain count, and audio badges show tenths of a second with one decimal
    // (42 gives "4.2s", 5 gives "0.5s"). A zero badge or an unbuilt chip shows no badge text, and
    // an unbuilt audio chip reads "AUDIO".
    for (const auto& c :
         { Case { MidiChip::midi, true, 17, "Drag MIDI", "17" }, Case { MidiChip::midi, false, 17, "MIDI", "" },
           Case { MidiChip::midi, true, 0, "Drag MIDI", "" }, Case { MidiChip::audio, true, 42, "Drag Audio", "4.2s" },
           Case { MidiChip::audio, true, 5, "Drag Audio", "0.5s" },
           Case { MidiChip::audio, true, 300, "Drag Audio", "30.0s" },
           Case { MidiChip::audio, true, 0, "Drag Audio", "" }, Case { MidiChip::audio, false, 42, "AUDIO", "" } })
    {
        MidiChip chip (c.kind);
        // The probe sets the built flag and the badge directly, so no build callback is needed.
        MidiChipProbe::built (chip) = c.built;
        MidiChipProbe::badge (chip) = c.badge;
        EXPECT_EQ (chip.caption(), c.caption);
        EXPECT_EQ (chip.badgeText(), c.badgeText);
    }

    EXPECT_EQ (MidiChip (MidiChip::midi).getTooltip(),
               "Click to build MIDI from the drawing, then drag it into your DAW");
    EXPECT_EQ (MidiChip (MidiChip::audio).getTooltip(),
               "Click to render the drawing as audio, then drag the WAV into your DAW");
}

TEST (MidiChipTexts, AudioLengthsRoundHalvesAwayFromZero)
{
    struct Case
    {
        double seconds;
        int tenths;
    };
    // 0.25 s is 2.5 tenths and rounds up to 3, and 0.05 gives 1. NaN gives 0.
    for (const auto& c : { Case { 0.04, 0 }, Case { 0.05, 1 }, Case { 0.25, 3 }, Case { 4.2, 42 }, Case { 4.25, 43 },
                           Case { 30.0, 300 }, Case { 0.0, 0 }, Case { std::nan (""), 0 } })
        EXPECT_EQ (MidiChip::tenthsOfSecond (c.seconds), c.tenths) << c.seconds;
}

TEST (MidiChipRender, AFailedRenderShowsNoDragStateAndDragsNothing)
{
    ZintarProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.document.grid.paint (3, 3, 0, 0);

    // A folder that cannot exist: its parent is a file.
    juce::TemporaryFile blocker;
    // Because the blocker is a plain file, a path beneath it can never be created, so the render
    // fails.
    ASSERT_TRUE (blocker.getFile().replaceWithText ("x"));
    const auto target = blocker.getFile().getChildFile ("Zintar 01-02-03.mid");

    RecordingChip chip (MidiChip::midi);
    qz::RenderResult last;
    chip.buildFile = [&] {
        // The callback ignores the name the render suggests and always returns the chosen target.
        last = qz::renderMidiExport (processor, [&] (const juce::String&) { return target; });
        return MidiChip::fileOf (last);
    };
    chip.build();
    EXPECT_TRUE (last.failed());
    EXPECT_FALSE (chip.isBuilt());
    EXPECT_EQ (chip.caption(), "MIDI");
    EXPECT_FALSE (chip.draggedTo ({ 0, 0 }, { 0, 30 }));
    EXPECT_TRUE (chip.dragged.empty());

    // A render that succeeds hands its file over.
    juce::TemporaryFile good (".mid");
    chip.buildFile = [&] {
        last = qz::renderMidiExport (processor, [&] (const juce::String&) { return good.getFile(); });
        return MidiChip::fileOf (last);
    };
    chip.build();
    EXPECT_FALSE (last.failed());
    EXPECT_TRUE (chip.isBuilt());
}

TEST (MidiChipRender, AFailedRenderWithAStaleFileNameIsNotAFile)
{
    juce::TemporaryFile stale;
    ASSERT_TRUE (stale.getFile().replaceWithText ("old"));
    // This result carries both an existing file and an error message; fileOf must return an empty
    // File because the render failed.
    qz::RenderResult failed { stale.getFile(), "disk full" };
    EXPECT_EQ (MidiChip::fileOf (failed), juce::File());
    qz::RenderResult ok { stale.getFile(), {} };
    EXPECT_EQ (MidiChip::fileOf (ok), stale.getFile());
}
