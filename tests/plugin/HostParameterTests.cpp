/*
 * Tests the parameters as a host sees them and parts of the processor's life that run outside
 * audio blocks. The first test pins the order, ids, names, version hint and default text of all 21
 * parameters, and checks that every raw-value pointer is filled. Later tests check the skewed
 * ranges' midpoints and rounding, that the theme moves the toolset on the message-thread timer
 * only when the theme changes, and the buffer sizes set by prepareToPlay.
 */
#include "../common/MessageLoop.h"
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "audio/AudioBlockDriverProbe.h"
#include "ProcessorProbe.h"

TEST (HostParameters, TwentyOneInHostOrderWithDefaults)
{
    ZintarProcessor p;
    struct Row
    {
        const char* id;
        const char* name;
        const char* text;
    };
    // clang-format off
    const Row rows[] = {
        { "key", "Key", "A" }, { "scale", "Scale", "Pentatonic Minor" }, { "octaves", "Octaves", "3" },
        { "loop", "Loop", "2 Bars" }, { "quant", "Quantize", "Off" }, { "sync", "Sync", "Host" },
        { "midiOut", "MIDI Out", "On" }, { "sound", "Internal Sound", "On" }, { "theme", "Theme", "Whiteboard" },
        { "guide", "Guide", "None" }, { "mode", "Playback", "Scan" }, { "play", "Play (Free mode)", "On" },
        { "tone", "Tone", "0.000" }, { "decay", "Delay", "0.000" }, { "space", "Space", "0.000" },
        { "output", "Output", "0.0" }, { "chorus", "Chorus", "0.000" }, { "canvas", "Edit Layer", "Draw" },
        { "artic", "Articulation", "Glide" }, { "penVolume", "Pen Volume", "Off" }, { "midiDraw", "MIDI Draws", "On" },
    };
    // clang-format on
    const auto& params = p.getParameters();
    // ASSERT, so the loop below can index params and rows up to 21 without running past either.
    ASSERT_EQ (params.size(), 21);
    for (int i = 0; i < 21; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), juce::String (rows[i].id));
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), juce::String (rows[i].name));
        EXPECT_EQ (param->getCurrentValueAsText(), juce::String (rows[i].text)) << rows[i].id;
    }
    // Every slot of the processor's cached raw-value pointers is filled at construction.
    for (int i = 0; i < ZintarProcessor::kNumRawParams; ++i)
        EXPECT_NE (ZintarProcessorProbe::rawParams (p)[(size_t) i], nullptr);
}

TEST (HostParameters, SkewedControlsCentreWhereTheyShould)
{
    ZintarProcessor p;
    auto* space = p.parameters.getParameter ("space");
    auto* output = p.parameters.getParameter ("output");
    // The skew puts space's midpoint at 0.35 instead of 0.5 and output's midpoint near 0 dB in its
    // -24 to 6 range, while both ends map exactly.
    EXPECT_NEAR (space->convertFrom0to1 (0.5f), 0.35f, 1e-3f);
    EXPECT_NEAR (output->convertFrom0to1 (0.5f), 0.0f, 0.05f);
    EXPECT_FLOAT_EQ (space->convertFrom0to1 (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (space->convertFrom0to1 (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (output->convertFrom0to1 (0.0f), -24.0f);
    EXPECT_FLOAT_EQ (output->convertFrom0to1 (1.0f), 6.0f);
    output->setValueNotifyingHost (output->convertTo0to1 (-3.04f));
    EXPECT_EQ (output->getCurrentValueAsText(), juce::String ("-3.0"));
    // The stored value lands on -3.0 too, not just its text, so the range rounds -3.04 to a tenth.
    EXPECT_NEAR (p.raw (ZintarProcessor::pOutput), -3.0f, 1e-4f);
}

TEST (ProcessorLifecycle, ThemeFollowsIntoPenKindOnlyWhenItChanges)
{
    ZintarProcessor p;
    auto* theme = p.parameters.getParameter ("theme");
    // Each tick runs the message loop briefly so the processor's timer can fire.
    auto tick = [&] { zintar_tests::runMessageLoop (40); };
    // On a busy machine the timer may need more than one tick to see a change.
    auto tickUntil = [&] (int expected) {
        for (int i = 0; i < 50 && p.windowSettings.toolset.load() != expected; ++i)
            tick();
    };
    tick();
    EXPECT_EQ (p.windowSettings.toolset.load(), 0);
    theme->setValueNotifyingHost (theme->convertTo0to1 (1.0f)); // Chalkboard
    tickUntil (1);
    EXPECT_EQ (p.windowSettings.toolset.load(), 1);
    // A toolset picked by hand survives the next tick because the theme has not changed since it
    // was last followed.
    p.windowSettings.toolset = 2; // picked in the tray
    tick();
    EXPECT_EQ (p.windowSettings.toolset.load(), 2);
    // Normalised 0 is the first theme, Whiteboard, so the toolset follows back to 0.
    theme->setValueNotifyingHost (0.0f);
    tickUntil (0);
    EXPECT_EQ (p.windowSettings.toolset.load(), 0);
}

TEST (ProcessorLifecycle, FreshInstancePublishesAnEmptyIndexAndPreparesSizes)
{
    ZintarProcessor p;
    // An index is published before prepareToPlay, with every column empty.
    const auto* idx = p.latestIndex();
    ASSERT_NE (idx, nullptr);
    for (const auto& c : idx->columns)
        ASSERT_EQ (c.count, 0);
    p.prepareToPlay (48000.0, 8);
    // For an 8-sample block the scratch buffer holds 16 samples, and each voice's string buffer
    // holds 4096.
    EXPECT_EQ (qz::AudioBlockDriverProbe { ZintarProcessorProbe::driver (p) }.monoScratch().getNumSamples(), 16);
    for (const auto& v : ZintarProcessorProbe::synth (p).voices)
        EXPECT_EQ (v.stringBuffer.size(), 4096u);
}
