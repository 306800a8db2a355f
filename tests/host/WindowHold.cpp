// Holds the instrument's window open in this host for a while, as a host shows it, with audio
// blocks coming at the pace of a sound card, so that what the whole process costs can be read from
// outside (scripts/measure-window-cpu.sh reads its CPU time while the pointer rests on the board).
//
//   plugin_host_tests --hold-window <vst3|lv2> <seconds> <playing|stopped> <strokes> [<bundle>]
//
// <bundle> loads another build's bundle (the .vst3 folder, or the folder that holds the .lv2 one)
// in place of this build's, to compare two builds on the same machine.
// It prints the window's screen bounds as "window x y w h" once the window is up.

#include "WindowHold.h"

#include "../common/MessageLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kBpm = 120.0;

// A host's transport at 120 BPM, rolling or standing at its start.
struct SteadyPlayHead : juce::AudioPlayHead
{
    std::atomic<int64_t> sample { 0 };
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto at = sample.load();
        info.setIsPlaying (playing);
        info.setBpm (kBpm);
        info.setTimeInSamples (at);
        info.setTimeInSeconds ((double) at / kRate);
        info.setPpqPosition ((double) at / kRate * kBpm / 60.0);
        return info;
    }
};

// Calls the plug-in's audio callback once per block period, as a sound card's thread would.
class BlockClock : public juce::Thread
{
public:
    BlockClock (juce::AudioPluginInstance& p, SteadyPlayHead& h) : juce::Thread ("blocks"), plugin (p), head (h) {}

    void run() override
    {
        const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> audio (channels, kBlock);
        juce::MidiBuffer midi;
        const double period = 1000.0 * kBlock / kRate;
        double next = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            audio.clear();
            midi.clear();
            plugin.processBlock (audio, midi);
            if (head.playing)
                head.sample += kBlock;
            next += period;
            const double wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 1.0)
                juce::Thread::sleep ((int) wait);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    SteadyPlayHead& head;
};

// The instrument's saved state with `count` wavy strokes across the board, in every pen kind.
juce::String drawingXml (int count)
{
    juce::String strokes;
    for (int k = 0; k < count; ++k)
    {
        juce::String points;
        const double y0 = 0.05 + 0.9 * k / std::max (count, 1);
        for (int i = 0; i <= 60; ++i)
        {
            const double x = 0.02 + 0.96 * i / 60.0;
            const double y = juce::jlimit (0.0, 1.0, y0 + 0.03 * std::sin (x * 25.0 + k));
            points << juce::String (x, 4) << " " << juce::String (y, 4) << " " << juce::String (i * 0.05, 3) << ";";
        }
        strokes << "<STROKE uid=\"" << (k + 1) << "\" colour=\"" << (k % 9) << "\" tool=\"" << (k % 4)
                << "\" width=\"0.0140\" muted=\"0\" points=\"" << points << "\"/>";
    }
    return "<STATE><PARAM id=\"midiDraw\" value=\"0\"/><DOCUMENT version=\"2\"><COMPOSITION nextUid=\""
           + juce::String (count + 1) + "\">" + strokes + "</COMPOSITION><GRID version=\"2\" cells=\"\"/></DOCUMENT>"
           + "<ZINTAR fxver=\"2\"/></STATE>";
}

// The host's own state of the instance with the instrument's part replaced (VST3: the component's
// chunk; LV2: the state string).
juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& plugin, const juce::String& xml)
{
    juce::MemoryBlock instrument;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), instrument);
    const auto ours = instrument.toBase64Encoding();
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    if (auto state = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = state->getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (ours);
        }
        juce::MemoryBlock wrapped;
        juce::AudioProcessor::copyXmlToBinary (*state, wrapped);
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

// Runs the message loop as a host's event loop does, asleep until something happens, for a while.
// Only for the end of a run: once stopped, the framework's own loop stays stopped.
void runEventLoopFor (int milliseconds)
{
    struct Stop : juce::Timer
    {
        void timerCallback() override
        {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    } stop;
    stop.startTimer (milliseconds);
    juce::MessageManager::getInstance()->runDispatchLoop();
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (bool lv2, const juce::String& bundle)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;
    if (lv2)
    {
        format = std::make_unique<juce::LV2PluginFormat>();
        const auto folder =
            bundle.isNotEmpty() ? juce::File (bundle) : juce::File (ZINTAR_LV2_BUNDLE_DIR).getParentDirectory();
        format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
        identifier = ZINTAR_LV2_URI;
    }
    else
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier =
            bundle.isNotEmpty()
                ? bundle
                : juce::File (ZINTAR_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
    }
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile (found, identifier);
    juce::String error;
    if (found.isEmpty())
        return nullptr;
    return format->createInstanceFromDescription (*found[0], kRate, kBlock, error);
}
} // namespace

namespace zintar_tests
{
bool asksToHoldWindow (int argc, char** argv) { return argc > 1 && juce::String (argv[1]) == "--hold-window"; }

int holdWindow (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (argv[i]);
    if (args.size() < 4 || (args[0] != "vst3" && args[0] != "lv2"))
    {
        std::fprintf (stderr, "usage: --hold-window <vst3|lv2> <seconds> <playing|stopped> <strokes> [<bundle>]\n");
        return 2;
    }
    auto plugin = instantiate (args[0] == "lv2", args[4]);
    if (plugin == nullptr || ! plugin->hasEditor())
    {
        std::fprintf (stderr, "the plug-in did not load\n");
        return 1;
    }
    SteadyPlayHead head;
    head.playing = args[2] == "playing";
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (kRate, kBlock);
    const auto state = hostStateWith (*plugin, drawingXml (args[3].getIntValue()));
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    runMessageLoop (400);

    {
        BlockClock clock (*plugin, head);
        clock.startThread (juce::Thread::Priority::highest);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            juce::DocumentWindow window ("Pelivorn Zintar", juce::Colours::black, 0, true);
            window.setContentNonOwned (editor.get(), true);
            window.setTopLeftPosition (0, 0);
            window.setVisible (true);
            runMessageLoop (500);
            const auto at = editor->getScreenBounds();
            std::printf ("window %d %d %d %d\n", at.getX(), at.getY(), at.getWidth(), at.getHeight());
            std::fflush (stdout);
            runEventLoopFor (args[1].getIntValue() * 1000);
            window.clearContentComponent();
            plugin->editorBeingDeleted (editor.get());
            editor.reset();
        }
        clock.stopThread (2000);
    }
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
    plugin.reset();
    runMessageLoop (100);
    return 0;
}

bool asksForLv2State (int argc, char** argv) { return argc > 1 && juce::String (argv[1]) == "--lv2-state"; }

// The instrument's state with `strokes` strokes as a preset of an LV2 host's state folder
// (manifest.ttl and state.ttl), as `jalv -l <folder>` loads it: the framework keeps the state as its
// text form of the binary block under the plug-in's "StateString" key.
int writeLv2State (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: --lv2-state <strokes> <folder>\n");
        return 2;
    }
    juce::MemoryBlock instrument;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (drawingXml (juce::String (argv[2]).getIntValue())),
                                           instrument);
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]);
    const juce::String uri (ZINTAR_LV2_URI);
    const juce::String prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    const auto manifest =
        prefixes + "<state.ttl> a pset:Preset ; lv2:appliesTo <" + uri + "> ; rdfs:seeAlso <state.ttl> .\n";
    const auto state = prefixes + "<> a pset:Preset ; lv2:appliesTo <" + uri + "> ;\n    state:state [ <" + uri
                       + ":StateString> \"" + instrument.toBase64Encoding() + "\" ] .\n";
    const bool written = folder.createDirectory().wasOk()
                         && folder.getChildFile ("manifest.ttl").replaceWithText (manifest)
                         && folder.getChildFile ("state.ttl").replaceWithText (state);
    if (! written)
        std::fprintf (stderr, "could not write %s\n", folder.getFullPathName().toRawUTF8());
    return written ? 0 : 1;
}
} // namespace zintar_tests
