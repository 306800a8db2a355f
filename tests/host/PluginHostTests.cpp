// Loads the built VST3 and LV2 bundles through the framework's own hosting code, as a host would:
// scan, instantiate, list the parameters, play a note and read the audio and MIDI that come back.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The instrument's parameters in its own order: the ID that hosts store automation under, the name
// they show, and the text of the default value.
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* defaultText;
};

const ParameterRow kParameters[] = {
    { "key", "Key", "A" },
    { "scale", "Scale", "Pentatonic Minor" },
    { "octaves", "Octaves", "3" },
    { "loop", "Loop", "2 Bars" },
    { "quant", "Quantize", "Off" },
    { "sync", "Sync", "Host" },
    { "midiOut", "MIDI Out", "On" },
    { "sound", "Internal Sound", "On" },
    { "theme", "Theme", "Whiteboard" },
    { "guide", "Guide", "None" },
    { "mode", "Playback", "Scan" },
    { "play", "Play (Free mode)", "On" },
    { "tone", "Tone", "0.000" },
    { "decay", "Delay", "0.000" },
    { "space", "Space", "0.000" },
    { "output", "Output", "0.0" },
    { "chorus", "Chorus", "0.000" },
    { "canvas", "Edit Layer", "Draw" },
    { "artic", "Articulation", "Glide" },
    { "penVolume", "Pen Volume", "Off" },
    { "midiDraw", "MIDI Draws", "On" },
};

juce::String locateVst3 (juce::AudioPluginFormat&)
{
    // The build names the folder of the shared object, Contents/<arch>, two levels inside the bundle.
    return juce::File (ZINTAR_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

// An LV2 host knows plug-ins by URI once it has read the folder that holds the bundle.
juce::String locateLv2 (juce::AudioPluginFormat& format)
{
    const auto folder = juce::File (ZINTAR_LV2_BUNDLE_DIR).getParentDirectory();
    const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
    return uris.contains (ZINTAR_LV2_URI) ? juce::String (ZINTAR_LV2_URI) : juce::String();
}

// The VST3 wrapper numbers a parameter by a 31-bit hash of its ID; projects store automation by it.
juce::String vst3Id (const char* id)
{
    return juce::String ((int) ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu));
}

// An LV2 parameter is the property <plug-in URI>:<ID>; the host prefixes the designation kind.
juce::String lv2Id (const char* id)
{
    return juce::String ("des:") + ZINTAR_LV2_URI + ":" + id;
}

struct FormatCase
{
    const char* label;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> makeFormat;
    std::function<juce::String (juce::AudioPluginFormat&)> locate;
    std::function<juce::String (const char*)> hostId;
    // LV2 hosts list the parameters sorted by property URI, not in the plug-in's order.
    bool keepsOrder;
    // An LV2 host shows numbers plainly ("0", not "0.000"); it shows choice labels from the
    // description's scale points, which the build renumbers to plain indexes.
    bool showsValueTexts;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.label; }

const FormatCase kFormats[] = {
    { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, locateVst3, vst3Id, true, true },
    { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, locateLv2, lv2Id, false, false },
};

struct BlockOutput
{
    float peak = 0.0f;
    bool finite = true;
    juce::MidiBuffer midi;
};

// MIDI that the instrument sends while the drawing is empty: controller 123, value 0, only.
bool onlyChannelCuts (const juce::MidiBuffer& midi)
{
    for (const auto m : midi)
    {
        const auto msg = m.getMessage();
        if (! (msg.isControllerOfType (123) && msg.getControllerValue() == 0))
            return false;
    }
    return true;
}

std::set<int> channelsOf (const juce::MidiBuffer& midi)
{
    std::set<int> channels;
    for (const auto m : midi)
        channels.insert (m.getMessage().getChannel());
    return channels;
}

class PluginHost : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        format = GetParam().makeFormat();
        const auto identifier = GetParam().locate (*format);
        ASSERT_TRUE (identifier.isNotEmpty()) << "the " << GetParam().label << " host did not find the bundle";
        format->findAllTypesForFile (found, identifier);
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::String error;
        auto instance = found.isEmpty() ? nullptr
                                        : format->createInstanceFromDescription (*found[0], kRate, kBlock, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static BlockOutput runBlock (juce::AudioPluginInstance& plugin, const juce::MidiBuffer& in)
    {
        const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> audio (channels, kBlock);
        audio.clear();
        BlockOutput out;
        out.midi = in;
        plugin.processBlock (audio, out.midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                const float s = audio.getSample (ch, i);
                out.finite = out.finite && std::isfinite (s);
                out.peak = std::max (out.peak, std::abs (s));
            }
        return out;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> found;
};

TEST_P (PluginHost, ScanDescribesTheInstrument)
{
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ (d.pluginFormatName, juce::String (GetParam().label));
    EXPECT_EQ (d.name, juce::String ("Pelivorn Zintar"));
    EXPECT_EQ (d.manufacturerName, juce::String ("Pelivorn"));
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_P (PluginHost, ListsTheParametersUnderTheirIdsAndNames)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);

    std::map<juce::String, juce::AudioProcessorParameter*> byId;
    juce::StringArray automatable;
    for (auto* p : plugin->getParameters())
    {
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            byId[hosted->getParameterID()] = p;
        if (p->isAutomatable())
            automatable.add (p->getName (256));
    }

    juce::StringArray ours;
    for (const auto& row : kParameters)
    {
        SCOPED_TRACE (row.id);
        const auto it = byId.find (GetParam().hostId (row.id));
        ASSERT_NE (it, byId.end());
        EXPECT_EQ (it->second->getName (256), juce::String (row.name));
        EXPECT_TRUE (it->second->isAutomatable());
        const bool numeric = juce::String (row.defaultText).containsOnly ("0123456789.-");
        if (GetParam().showsValueTexts || ! numeric)
        {
            EXPECT_EQ (it->second->getCurrentValueAsText(), juce::String (row.defaultText));
        }
        ours.add (row.name);
    }

    // Besides ours, the wrapper adds only its bypass switch to what a host can automate (the VST3
    // wrapper's MIDI-controller stand-ins are listed but are not automatable).
    auto expected = ours;
    expected.add ("Bypass");
    if (GetParam().keepsOrder)
    {
        EXPECT_EQ (automatable.joinIntoString ("|"), expected.joinIntoString ("|"));
    }
    else
    {
        automatable.sort (false);
        expected.sort (false);
        EXPECT_EQ (automatable.joinIntoString ("|"), expected.joinIntoString ("|"));
    }
}

TEST_P (PluginHost, PlaysANoteAndSendsMidiBack)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
    plugin->prepareToPlay (kRate, kBlock);

    // With an empty drawing the first block after prepare is silent and cuts the engine's
    // channels: controller 123, value 0, on channels 1 to 9.
    const auto first = runBlock (*plugin, {});
    EXPECT_TRUE (onlyChannelCuts (first.midi));
    EXPECT_EQ (channelsOf (first.midi), (std::set<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_TRUE (first.finite);
    EXPECT_EQ (first.peak, 0.0f);

    // A live note sounds at once with the current pen and is consumed, never passed through. The
    // LV2 host hands the carried state to the re-created plug-in, which applies it later on its
    // own message thread with a reset (another round of cuts, voices silenced); the reset only
    // lands at the start of a block, so the block that takes the note always sounds.
    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    const auto struck = runBlock (*plugin, noteOn);
    EXPECT_TRUE (struck.finite);
    EXPECT_GT (struck.peak, 0.01f);
    EXPECT_TRUE (onlyChannelCuts (struck.midi));
    for (int b = 0; b < 8; ++b)
    {
        const auto out = runBlock (*plugin, {});
        EXPECT_TRUE (out.finite) << "block " << b;
        EXPECT_TRUE (onlyChannelCuts (out.midi)) << "block " << b;
    }

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    EXPECT_TRUE (runBlock (*plugin, noteOff).finite);
    plugin->releaseResources();
    plugin.reset();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (kFormats),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
