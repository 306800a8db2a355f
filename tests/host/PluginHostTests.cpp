// Loads the built VST3 and LV2 bundles through the framework's own hosting code, as a host would:
// scan, instantiate, list the parameters, play a note and read the audio and MIDI that come back.

#include "../common/MessageLoop.h"
#include "../common/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <thread>
#include <unistd.h>
#if defined(__GLIBC__)
    #include <malloc.h>
#endif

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
juce::String lv2Id (const char* id) { return juce::String ("des:") + ZINTAR_LV2_URI + ":" + id; }

// The instrument's own saved state: a stroke in one colour across the whole canvas, the tempo synced
// to the host, and "MIDI Draws" off (live notes drawing on the message thread would make the drawing
// depend on when that thread runs).
juce::MemoryBlock instrumentState (int colour, float y)
{
    juce::String points;
    for (int i = 0; i <= 20; ++i)
        points << juce::String (i / 20.0, 3) << " " << juce::String (y, 3) << " " << juce::String (i * 0.05, 3) << ";";
    juce::XmlElement state ("STATE");
    auto* midiDraws = state.createNewChildElement ("PARAM");
    midiDraws->setAttribute ("id", "midiDraw");
    midiDraws->setAttribute ("value", 0);
    auto* document = state.createNewChildElement ("DOCUMENT");
    document->setAttribute ("version", 2);
    auto* stroke = document->createNewChildElement ("COMPOSITION")->createNewChildElement ("STROKE");
    stroke->setAttribute ("uid", 1);
    stroke->setAttribute ("colour", colour);
    stroke->setAttribute ("tool", 0);
    stroke->setAttribute ("width", "0.0120");
    stroke->setAttribute ("muted", 0);
    stroke->setAttribute ("points", points);
    document->createNewChildElement ("GRID");
    state.createNewChildElement ("ZINTAR")->setAttribute ("fxver", 2);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The framework's VST3 host keeps a component's state as text under "IComponent".
juce::MemoryBlock vst3HostState (juce::AudioPluginInstance&, const juce::MemoryBlock& instrument)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (instrument.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// An LV2 host keeps a state as text; the plug-in's part is one string property. The instance's own
// state is taken as the frame and that string replaced.
juce::MemoryBlock lv2HostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& instrument)
{
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    const auto text = current.toString();
    const int property = text.indexOf ("StateString");
    const int open = text.indexOfChar (property, '"');
    const int close = text.indexOfChar (open + 1, '"');
    if (property < 0 || open < 0 || close < 0)
        return {};
    const auto replaced = text.substring (0, open + 1) + instrument.toBase64Encoding() + text.substring (close);
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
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
    // The instrument's saved state wrapped as this host keeps states.
    std::function<juce::MemoryBlock (juce::AudioPluginInstance&, const juce::MemoryBlock&)> hostState;
    // The folder of the shared object, and the only symbols it may export: the format's entry points.
    const char* binaryDir;
    std::set<juce::String> entryPoints;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.label; }

const FormatCase kFormats[] = {
    { "VST3",
      [] { return std::make_unique<juce::VST3PluginFormat>(); },
      locateVst3,
      vst3Id,
      true,
      true,
      vst3HostState,
      ZINTAR_VST3_BINARY_DIR,
      { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    { "LV2",
      [] { return std::make_unique<juce::LV2PluginFormat>(); },
      locateLv2,
      lv2Id,
      false,
      false,
      lv2HostState,
      ZINTAR_LV2_BUNDLE_DIR,
      { "lv2_descriptor", "lv2ui_descriptor" } },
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
        auto instance =
            found.isEmpty() ? nullptr : format->createInstanceFromDescription (*found[0], kRate, kBlock, error);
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

    // A live note sounds at once with the current pen and is consumed, never passed through.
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

// A host's transport rolling from 0 at 120 BPM, reported the way one kind of host does it.
struct ScriptedPlayHead : juce::AudioPlayHead
{
    enum class Kind
    {
        exact,
        ticks,      // the quarter-note position rounded to whole ticks of 1/1920
        noPpq,      // sample time and tempo only (an LV2 host sending bar and beat of the bar)
        someBlocks, // a position only in every eighth block
    };

    Kind kind = Kind::exact;
    int64_t sample = 0;
    int block = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (kind == Kind::someBlocks && block % 8 != 0)
            return {};
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double) sample / kRate);
        const double exact = (double) sample * 2.0 / kRate;
        if (kind == Kind::ticks)
            info.setPpqPosition (std::round (exact * 1920.0) / 1920.0);
        else if (kind != Kind::noPpq)
            info.setPpqPosition (exact);
        return info;
    }
};

// Two lines (one rising, so Glide moves its note) and two grid cells, on the quantise grid of an
// eighth note.
juce::MemoryBlock drawingState()
{
    const juce::String xml = "<STATE><PARAM id=\"quant\" value=\"3.0\"/><PARAM id=\"sync\" value=\"0.0\"/>"
                             "<DOCUMENT version=\"2\"><COMPOSITION nextUid=\"3\">"
                             "<STROKE uid=\"1\" colour=\"2\" tool=\"0\" width=\"0.0120\" muted=\"0\" "
                             "points=\"0.0500000 0.3000000 0.0;0.2500000 0.3000000 1.0;0.4500000 0.3000000 2.0;\"/>"
                             "<STROKE uid=\"2\" colour=\"5\" tool=\"1\" width=\"0.0120\" muted=\"0\" "
                             "points=\"0.3000000 0.7000000 0.0;0.6000000 0.5000000 1.0;0.9000000 0.4000000 2.0;\"/>"
                             "</COMPOSITION><GRID version=\"2\" cells=\"2,5,3 9,7,12\"/></DOCUMENT></STATE>";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// The instrument's saved state, wrapped as the host format carries it: the host's own state of the
// instance with the instrument's part replaced (VST3: the component's chunk; LV2: the state string).
juce::MemoryBlock hostStateWithDrawing (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto ours = drawingState().toBase64Encoding();
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (ours);
        }
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (*xml, wrapped);
        return wrapped;
    }
    auto text = hostState.toString();
    const auto start = text.indexOf ("StateString> \"") + 14;
    const auto end = text.indexOf (start, "\"");
    if (start < 14 || end < start)
        return {};
    text = text.substring (0, start) + ours + text.substring (end);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

struct TimedMidi
{
    int64_t sample;
    std::vector<uint8_t> bytes;
};

std::string describe (const TimedMidi& m)
{
    std::string s = std::to_string (m.sample) + ":";
    for (auto b : m.bytes)
        s += " " + std::to_string (b);
    return s;
}

class HostTransport : public PluginHost
{
protected:
    using StateSource = std::function<juce::MemoryBlock (juce::AudioPluginInstance&)>;

    // Renders `blocks` blocks of the drawing (or of the host state `stateFor` gives) under the play
    // head; checks every block's MIDI out for time order and collects it at absolute positions.
    std::vector<TimedMidi> render (ScriptedPlayHead::Kind kind, int blocks,
                                   const StateSource& stateFor = hostStateWithDrawing)
    {
        std::vector<TimedMidi> out;
        auto plugin = instantiate();
        if (plugin == nullptr)
            return out;
        ScriptedPlayHead head;
        head.kind = kind;
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (kRate, kBlock);
        const auto state = stateFor (*plugin);
        EXPECT_GT (state.getSize(), 0u);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        // The plug-in may apply the drawing on its own message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

        const int channels = std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> audio (channels, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            head.block = b;
            audio.clear();
            midi.clear();
            plugin->processBlock (audio, midi);
            int previous = 0;
            for (const auto m : midi)
            {
                EXPECT_GE (m.samplePosition, previous) << "out of order in block " << b;
                EXPECT_LT (m.samplePosition, kBlock) << "beyond block " << b;
                previous = m.samplePosition;
                out.push_back ({ head.sample + m.samplePosition, { m.data, m.data + m.numBytes } });
            }
            head.sample += kBlock;
        }
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
        return out;
    }
};

TEST_P (HostTransport, RoundedMissingAndSparsePositionsPlayLikeExactOnes)
{
    const int blocks = (int) (6.0 * kRate / kBlock); // one and a half loops of two bars
    const auto reference = render (ScriptedPlayHead::Kind::exact, blocks);
    int noteOns = 0, cuts = 0;
    for (const auto& m : reference)
    {
        noteOns += (m.bytes[0] & 0xf0) == 0x90 ? 1 : 0;
        cuts += (m.bytes[0] & 0xf0) == 0xb0 ? 1 : 0;
    }
    EXPECT_GT (noteOns, 5);
    EXPECT_LE (cuts, 27) << "channel cuts only when the play starts";

    const std::pair<ScriptedPlayHead::Kind, int64_t> kinds[] = {
        { ScriptedPlayHead::Kind::ticks, 26 }, // a tick is 12.5 samples
        { ScriptedPlayHead::Kind::noPpq, 2 },
        { ScriptedPlayHead::Kind::someBlocks, 2 },
    };
    for (const auto& [kind, tolerance] : kinds)
    {
        SCOPED_TRACE ((int) kind);
        const auto events = render (kind, blocks);
        ASSERT_EQ (events.size(), reference.size());
        std::vector<bool> used (events.size(), false);
        for (size_t i = 0; i < reference.size(); ++i)
        {
            bool found = false;
            for (size_t j = i > 32 ? i - 32 : 0; j < std::min (events.size(), i + 32) && ! found; ++j)
                if (! used[j] && events[j].bytes == reference[i].bytes
                    && std::llabs (events[j].sample - reference[i].sample) <= tolerance)
                    used[j] = found = true;
            ASSERT_TRUE (found) << describe (reference[i]) << " vs " << describe (events[i]);
        }
    }
}

// A host saving its session restores each plug-in from its own thread and may save again at once,
// before the plug-in's message thread has taken the drawing over: the project, reopened, plays as
// the drawing did, whether the save came before that takeover or after it.
TEST_P (HostTransport, AStateSavedRightAfterAHostThreadRestorePlaysTheSameWhenReopened)
{
    const int blocks = (int) (4.0 * kRate / kBlock);
    const auto reference = render (ScriptedPlayHead::Kind::exact, blocks);
    ASSERT_FALSE (reference.empty());

    for (const int pauseMs : { 0, 400 })
    {
        SCOPED_TRACE ("save " + std::to_string (pauseMs) + " ms after the restore");
        const auto resaved = [this, pauseMs] (juce::AudioPluginInstance&) {
            juce::MemoryBlock saved;
            if (auto first = instantiate())
            {
                const auto state = hostStateWithDrawing (*first);
                first->setStateInformation (state.getData(), (int) state.getSize());
                juce::Thread::sleep (pauseMs);
                first->getStateInformation (saved);
            }
            return saved;
        };
        const auto reopened = render (ScriptedPlayHead::Kind::exact, blocks, resaved);
        ASSERT_EQ (reopened.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i)
        {
            EXPECT_EQ (reopened[i].sample, reference[i].sample) << describe (reference[i]);
            EXPECT_EQ (reopened[i].bytes, reference[i].bytes) << describe (reference[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostTransport, ::testing::ValuesIn (kFormats),
                          [] (const auto& info) { return std::string (info.param.label); });

// A host loads other plug-ins into the same process: any symbol of ours beyond the entry points
// could bind to one of theirs.
TEST_P (PluginHost, ExportsOnlyItsEntryPoints)
{
    const auto binaries = juce::File (GetParam().binaryDir).findChildFiles (juce::File::findFiles, false, "*.so");
    ASSERT_EQ (binaries.size(), 1);
    juce::ChildProcess nm;
    if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", binaries[0].getFullPathName() }))
        GTEST_SKIP() << "nm is not installed";
    const auto listing = nm.readAllProcessOutput();
    ASSERT_EQ (nm.getExitCode(), 0u) << listing;

    std::set<juce::String> exported;
    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        if (fields.size() == 3)
            exported.insert (fields[2]);
    }
    EXPECT_EQ (exported, GetParam().entryPoints) << listing;
}

// A float in the LV2 description: a Turtle decimal or double, never an integer (the build mends the
// framework's whole-number bounds, which description checkers refuse).
bool isTurtleFloat (const juce::String& token)
{
    static const std::regex number (R"([+-]?(([0-9]+\.[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+))");
    return std::regex_match (token.toStdString(), number);
}

// Each parameter's bounds and default as the build leaves them in the LV2 description: floats, the
// default between the bounds, and a choice's scale points numbering its choices 0, 1, 2, ... up to
// the maximum.
TEST (Lv2Description, ParametersHaveFloatBoundsAndIndexedChoices)
{
    const auto ttl = juce::File (ZINTAR_LV2_BUNDLE_DIR).getChildFile ("dsp.ttl");
    ASSERT_TRUE (ttl.existsAsFile());
    const auto text = ttl.loadFileAsString();
    for (const auto& row : kParameters)
    {
        SCOPED_TRACE (row.id);
        const int start = text.indexOf (juce::String ("\nplug:") + row.id + "\n");
        ASSERT_GE (start, 0);
        std::map<juce::String, double> bounds;
        int points = 0;
        for (const auto& line : juce::StringArray::fromLines (text.substring (start, text.indexOf (start + 1, "\n\n"))))
        {
            auto tokens = juce::StringArray::fromTokens (line, " \t", "");
            tokens.removeEmptyStrings();
            if (tokens.size() < 2)
                continue;
            if (tokens[0] == "lv2:minimum" || tokens[0] == "lv2:maximum" || tokens[0] == "lv2:default")
            {
                EXPECT_TRUE (isTurtleFloat (tokens[1])) << line;
                bounds[tokens[0]] = tokens[1].getDoubleValue();
            }
            else if (tokens[0] == "rdf:value")
            {
                EXPECT_EQ (tokens[1], juce::String (points++)) << line;
            }
        }
        ASSERT_EQ (bounds.size(), 3u);
        EXPECT_LE (bounds["lv2:minimum"], bounds["lv2:default"]);
        EXPECT_LE (bounds["lv2:default"], bounds["lv2:maximum"]);
        if (! juce::String (row.defaultText).containsOnly ("0123456789.-"))
        {
            EXPECT_GT (points, 0) << "a choice without scale points";
        }
        if (points > 0)
        {
            EXPECT_EQ (bounds["lv2:maximum"], static_cast<double> (points - 1));
        }
    }
}

// A play head rolling from the start at a fixed tempo, as an offline render's.
struct RenderPlayHead : juce::AudioPlayHead
{
    int64_t sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setTimeInSamples (sample);
        const double ppq = (double) sample / kRate * 2.0;
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setBarCount ((int64_t) (ppq / 4.0));
        info.setIsPlaying (true);
        return info;
    }
};

struct Render
{
    std::vector<float> audio;
    std::vector<std::pair<int64_t, int>> noteOns; // sample, channel
};

// Renders on this thread (the host's render thread here, not the plug-in's message thread): the
// first state before the first block, the second between blocks `restoreAt - 1` and `restoreAt`,
// with a live note held across the restore. The MIDI buffer is one the host never reserved.
Render renderWithRestore (juce::AudioPluginInstance& plugin, RenderPlayHead& head, const juce::MemoryBlock& first,
                          const juce::MemoryBlock& second, int restoreAt, int blocks, int pauseAfterRestoreMs)
{
    Render r;
    const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> audio (channels, kBlock);
    juce::MidiBuffer midi;
    head.sample = 0;
    plugin.setStateInformation (first.getData(), (int) first.getSize());
    for (int b = 0; b < blocks; ++b)
    {
        if (b == restoreAt)
        {
            plugin.setStateInformation (second.getData(), (int) second.getSize());
            juce::Thread::sleep (pauseAfterRestoreMs);
        }
        audio.clear();
        midi.clear();
        if (b == 2)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 110), 17);
        plugin.processBlock (audio, midi);
        for (int ch = 0; ch < channels; ++ch)
            r.audio.insert (r.audio.end(), audio.getReadPointer (ch), audio.getReadPointer (ch) + kBlock);
        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                r.noteOns.push_back ({ head.sample + m.samplePosition, m.getMessage().getChannel() });
        head.sample += kBlock;
    }
    return r;
}

TEST_P (PluginHost, ARestoreBetweenBlocksRendersTheSameOnEveryRun)
{
    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    RenderPlayHead head;
    plugin->setPlayHead (&head);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (kRate, kBlock);

    const auto first = GetParam().hostState (*plugin, instrumentState (1, 0.3f));
    const auto second = GetParam().hostState (*plugin, instrumentState (5, 0.7f));
    ASSERT_FALSE (first.isEmpty());
    ASSERT_FALSE (second.isEmpty());

    constexpr int restoreAt = 12, blocks = 40;
    const auto reference = renderWithRestore (*plugin, head, first, second, restoreAt, blocks, 0);

    // The first drawing plays (channel 2) until the restore, the restored one (channel 6) from the
    // block right after it; the live note sounds on the pen's channel until then.
    const int64_t restoreSample = (int64_t) restoreAt * kBlock;
    ASSERT_FALSE (reference.noteOns.empty());
    bool restoredPlaysAtOnce = false;
    for (const auto& [sample, channel] : reference.noteOns)
    {
        if (sample < restoreSample)
            EXPECT_NE (channel, 6) << "sample " << sample;
        else
            EXPECT_EQ (channel, 6) << "sample " << sample;
        restoredPlaysAtOnce = restoredPlaysAtOnce || (channel == 6 && sample < restoreSample + kBlock);
    }
    EXPECT_TRUE (restoredPlaysAtOnce);

    // The plug-in's own message thread takes the restored drawing over whenever it gets round to it:
    // mid-render, or (after a pause) before the next block.
    for (const int pauseMs : { 0, 40, 3, 0 })
    {
        const auto again = renderWithRestore (*plugin, head, first, second, restoreAt, blocks, pauseMs);
        const auto run = "pause " + std::to_string (pauseMs) + " ms";
        EXPECT_TRUE (again.audio == reference.audio) << "run " << run;
        EXPECT_EQ (again.noteOns, reference.noteOns) << "run " << run;
    }
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}

// Opens the instrument's own window in a window of the host, as a host shows it, and closes it
// again, twice, while audio blocks keep coming. Needs an X display: CI runs it under a virtual one.
TEST_P (PluginHost, OpensAndClosesItsWindow)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (kRate, kBlock);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            juce::DocumentWindow window ("Pelivorn Zintar", juce::Colours::black, 0, true);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            for (int i = 0; i < 20; ++i)
            {
                zintar_tests::runMessageLoop (10);
                EXPECT_TRUE (runBlock (*plugin, {}).finite);
            }
            // The instrument's window, not a generic parameter list: its default size where the
            // screen has room for it and its frame, else smaller, but never below its smallest.
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
            if (screen.getWidth() >= 1320 + 14 && screen.getHeight() >= 862 + 40)
            {
                EXPECT_EQ (editor->getWidth(), 1320);
                EXPECT_EQ (editor->getHeight(), 862);
            }
            else
            {
                EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (editor->getWidth() - 1160, 1320 - 1160))
                    << editor->getWidth();
                EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (editor->getHeight() - 640, 862 - 640))
                    << editor->getHeight();
            }
            window.clearContentComponent();
        }
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        zintar_tests::runMessageLoop (20);
    }
    plugin->releaseResources();
    plugin.reset();
    zintar_tests::runMessageLoop (20);
}

// A long session as a host gives one: the window opened and closed again and again, parameter
// changes from the audio thread in every block, states loaded (some of them damaged) while audio
// runs. Prints the process's memory as it goes, to show whether it levels off. Run on demand, under
// a display: ZINTAR_SOAK_SECONDS=1200 xvfb-run -a plugin_host_tests --gtest_filter='*LongSession*'
TEST_P (PluginHost, LongSessionMemory)
{
    const int seconds = juce::SystemStats::getEnvironmentVariable ("ZINTAR_SOAK_SECONDS", "0").getIntValue();
    if (seconds <= 0 || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "a soak runs only when ZINTAR_SOAK_SECONDS is set, under a display";

    // ZINTAR_SOAK_PARTS names what the session does, to tell apart what keeps memory.
    const auto parts = juce::SystemStats::getEnvironmentVariable ("ZINTAR_SOAK_PARTS", "windows,parameters,states");
    const bool openWindows = parts.contains ("windows"), changeParameters = parts.contains ("parameters"),
               loadStates = parts.contains ("states");

    auto plugin = instantiate();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kRate, kBlock);

    const auto residentMb = [] {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }
        return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
    };

    // What the allocator holds for the program, as against what it keeps from the system.
    const auto allocatedMb = [] {
#if defined(__GLIBC__)
        return static_cast<double> (mallinfo2().uordblks) / (1024.0 * 1024.0);
#else
        return 0.0;
#endif
    };

    std::atomic<bool> stop { false };
    std::atomic<long> changes { 0 };
    std::thread audio ([&] {
        juce::Random random (1);
        const auto& params = plugin->getParameters();
        const auto blockMs = 1000.0 * kBlock / kRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        while (! stop.load())
        {
            for (int k = 0; changeParameters && k < 3; ++k, ++changes)
                params[random.nextInt (params.size())]->setValue (random.nextFloat());
            runBlock (*plugin, {});
            next += blockMs;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep (static_cast<int> (wait));
        }
    });

    // A stroke in a random colour and height; a third of the states are cut short (damaged).
    const auto stateOfSize = [&] (juce::Random& random) {
        juce::MemoryBlock block = instrumentState (random.nextInt (9), random.nextFloat());
        if (random.nextInt (3) == 0)
            block.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (block.getSize()))));
        return GetParam().hostState (*plugin, block);
    };

    juce::Random random (2);
    int windows = 0, loads = 0;
    const auto start = juce::Time::getMillisecondCounter();
    auto nextReport = start;
    while (juce::Time::getMillisecondCounter() - start < static_cast<juce::uint32> (seconds) * 1000u)
    {
        if (! openWindows)
            zintar_tests::runMessageLoop (350);
        else
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            juce::DocumentWindow window ("Pelivorn Zintar", juce::Colours::black, 0, true);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            zintar_tests::runMessageLoop (250 + random.nextInt (200));
            window.clearContentComponent();
            plugin->editorBeingDeleted (editor.get());
        }
        ++windows;
        // Only now, with no window left: the framework's embedding component answers some X events
        // with an asynchronous call on itself, which must not outlive it.
        zintar_tests::wakeXConnections();
        zintar_tests::runMessageLoop (50);
        if (loadStates && windows % 6 == 0)
        {
            const auto state = stateOfSize (random);
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ++loads;
        }
        if (juce::Time::getMillisecondCounter() >= nextReport)
        {
            std::printf (
                "%4u s: %.1f MB resident, %.1f MB allocated; %d windows, %ld parameter changes, %d state loads\n",
                (juce::Time::getMillisecondCounter() - start) / 1000u, residentMb(), allocatedMb(), windows,
                changes.load(), loads);
            std::fflush (stdout);
            nextReport += 30000;
        }
    }
    stop = true;
    audio.join();
    std::printf ("end: %.1f MB resident; %d windows, %ld parameter changes, %d state loads\n", residentMb(), windows,
                 changes.load(), loads);
    plugin->releaseResources();
    plugin.reset();
    zintar_tests::runMessageLoop (20);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (kFormats),
                          [] (const auto& info) { return std::string (info.param.label); });
} // namespace
