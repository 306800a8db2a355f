// Runs arbitrary sequences of the operations the window performs on one long-lived instrument, with
// audio blocks in between: strokes, grid cells, the eraser, undo and redo, MIDI drawing through the
// timer's drain, saved-state round trips and preset-style reloads of the state text, panic, reset,
// parameter and pen changes and, rarely, the drag-out renders. Besides the sanitizers' findings it
// stops when the output is not finite or beyond the limiter's ceiling, a stroke uid repeats, undo
// then redo does not give back the exact drawing, a saved state does not read back to itself, a
// stroke is muted with no MIDI pen drawing it, a stroke stays muted once every key is up, or, once
// every key is up and the transport stopped, a voice is still held or a MIDI-out note still on.

#include "FuzzRig.h"

#include "plugin/export/MidiRender.h"
#include "plugin/export/WavRender.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
constexpr int kMaxSteps = 128;

bool samePoint (const qz::StrokePoint& a, const qz::StrokePoint& b) { return std::memcmp (&a, &b, sizeof a) == 0; }

bool sameDrawing (const qz::ZintarDocument::Snapshot& a, const qz::ZintarDocument& d)
{
    const auto& strokes = d.composition.strokes;
    if (a.cells != d.grid.cells || a.strokes.size() != strokes.size())
        return false;
    for (size_t i = 0; i < strokes.size(); ++i)
    {
        const auto& s = a.strokes[i];
        const auto& t = strokes[i];
        if (s.uid != t.uid || s.colour != t.colour || s.tool != t.tool || s.muted != t.muted
            || std::memcmp (&s.width, &t.width, sizeof s.width) != 0 || s.points.size() != t.points.size())
            return false;
        for (size_t k = 0; k < s.points.size(); ++k)
            if (! samePoint (s.points[k], t.points[k]))
                return false;
    }
    return true;
}

float coordinate (FuzzedDataProvider& in)
{
    return in.ConsumeFloatingPointInRange<float> (-0.1f, 1.1f); // the model clamps onto the board
}

void playBlock (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    const int n = in.ConsumeIntegralInRange<int> (0, fuzzrig::kMaxBlock);
    const int keys = in.ConsumeIntegralInRange<int> (0, 6);
    for (int k = 0; k < keys && in.remaining_bytes() > 0; ++k)
    {
        const int channel = in.ConsumeIntegralInRange<int> (0, 3);
        const bool on = in.ConsumeBool();
        const uint8_t bytes[3] = { (uint8_t) ((on ? 0x90 : 0x80) | channel),
                                   (uint8_t) in.ConsumeIntegralInRange<int> (36, 96),
                                   (uint8_t) in.ConsumeIntegralInRange<int> (1, 127) };
        r.midi.addEvent (bytes, 3, in.ConsumeIntegralInRange<int> (0, n));
    }
    r.block (n);
}

// A pen stroke as the board makes one: one undo step, then the stroke.
void drawStroke (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    qz::Stroke s;
    const int points = in.ConsumeIntegralInRange<int> (1, 24);
    // The board clamps pointer positions onto itself before they become points.
    for (int i = 0; i < points; ++i)
        s.points.push_back (
            { in.ConsumeProbability<float>(), in.ConsumeProbability<float>(), static_cast<float> (i * 16) });
    s.colour = in.ConsumeIntegralInRange<int> (0, 8);
    s.tool = in.ConsumeIntegralInRange<int> (0, 3);
    s.width = in.ConsumeFloatingPointInRange<float> (0.004f, 0.036f);
    r.processor.document.beginEdit();
    r.processor.document.composition.addStroke (std::move (s));
}

void paintCell (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    r.processor.document.beginEdit();
    const int column = in.ConsumeIntegralInRange<int> (-1, 16), row = in.ConsumeIntegralInRange<int> (-1, 12);
    if (in.ConsumeBool())
        r.processor.document.grid.paint (column, row, in.ConsumeIntegralInRange<int> (0, 8),
                                         in.ConsumeIntegralInRange<int> (0, 3));
    else
        r.processor.document.grid.erase (column, row);
}

void erase (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    r.processor.document.beginEdit();
    const float x = coordinate (in), y = coordinate (in);
    r.processor.document.composition.eraseNear (x, y, in.ConsumeFloatingPointInRange<float> (0.002f, 0.08f));
}

void undoRedo (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    auto& d = r.processor.document;
    switch (in.ConsumeIntegralInRange<int> (0, 2))
    {
        case 0: d.undo(); break;
        case 1: d.redo(); break;
        default:
            if (! d.undoStack.empty())
            {
                const auto before = d.snapshot();
                d.undo();
                d.redo();
                if (! sameDrawing (before, d))
                    fuzzrig::fail ("undo then redo did not give back the drawing");
            }
            break;
    }
}

// The timer's drain. A pen that this drain started from the ring may outlive its key by one drain
// (the held bits are read before the ring), so here only the pen is required; the ending checks
// that no stroke stays muted once every key is up.
void drain (fuzzrig::Rig& r)
{
    r.processor.drainMidiDrawing();
    r.expectMutedOnlyWhileAKeyDraws (false);
}

void saveAndReload (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    auto& p = r.processor;
    if (in.ConsumeBool())
    {
        // The host's save and restore.
        juce::MemoryBlock once, twice;
        p.getStateInformation (once);
        p.setStateInformation (once.getData(), static_cast<int> (once.getSize()));
        p.getStateInformation (twice);
        if (once != twice)
            fuzzrig::fail ("state did not read back to itself\n--- written\n%.*s\n--- read back and written\n%.*s",
                           static_cast<int> (once.getSize()), static_cast<const char*> (once.getData()),
                           static_cast<int> (twice.getSize()), static_cast<const char*> (twice.getData()));
    }
    else
    {
        // A preset: the state tree as text, read back as outside input.
        const auto text = p.buildState().toXmlString();
        const auto tree = ZintarProcessor::stateFromText (text);
        if (! tree.isValid())
            fuzzrig::fail ("a written state's text does not read:\n%s", text.toRawUTF8());
        p.applyState (tree, true);
        const auto again = p.buildState().toXmlString();
        if (again != text)
            fuzzrig::fail ("preset text did not read back to itself\n--- written\n%s\n--- read back and written\n%s",
                           text.toRawUTF8(), again.toRawUTF8());
    }
}

void changeSetting (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    auto& p = r.processor;
    switch (in.ConsumeIntegralInRange<int> (0, 5))
    {
        case 0: p.windowSettings.penColour = in.ConsumeIntegralInRange<int> (0, 8); break;
        case 1: p.windowSettings.toolset = in.ConsumeIntegralInRange<int> (0, 3); break;
        case 2: p.windowSettings.penWidth = in.ConsumeFloatingPointInRange<float> (0.004f, 0.036f); break;
        case 3:
        {
            static const char* const bools[] = { "play", "midiOut", "sound", "midiDraw", "penVolume" };
            p.setBool (bools[in.ConsumeIntegralInRange<int> (0, 4)], in.ConsumeBool());
            break;
        }
        case 4:
        {
            static const char* const choices[] = { "key",  "scale", "octaves", "loop", "quant",
                                                   "sync", "mode",  "artic",   "theme" };
            p.setChoice (choices[in.ConsumeIntegralInRange<int> (0, 8)], in.ConsumeIntegralInRange<int> (-1, 12));
            break;
        }
        default:
        {
            const auto& params = p.getParameters();
            params[in.ConsumeIntegralInRange<int> (0, params.size() - 1)]->setValueNotifyingHost (
                in.ConsumeProbability<float>());
            break;
        }
    }
}

void changeTransport (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    if (in.ConsumeBool())
        r.head.playing = ! r.head.playing;
    else
        r.head.ppq = in.ConsumeFloatingPointInRange<double> (0.0, 64.0);
}

// The drag-out renders write files and play a whole loop: kept rare so that the rest runs fast.
void render (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("zintar-operations-fuzzer-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto namer = [] (const juce::String& extension) { return folder.getChildFile ("render" + extension); };
    const auto result =
        in.ConsumeBool() ? qz::renderMidiExport (r.processor, namer) : qz::renderWavExport (r.processor, namer);
    result.file.deleteFile();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzrig::rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& r = fuzzrig::rig();
    r.fresh();
    FuzzedDataProvider in (data, size);
    bool rendered = false;
    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step)
    {
        const int op = in.ConsumeIntegral<uint8_t>();
        // A render plays a whole loop offline: at most one per input, behind two marker bytes.
        if (op == 255 && ! rendered && in.ConsumeIntegral<uint8_t>() == 0xa5)
        {
            rendered = true;
            render (r, in);
        }
        else
            switch (op % 13)
            {
                case 0:
                case 1: playBlock (r, in); break;
                case 2: drawStroke (r, in); break;
                case 3: paintCell (r, in); break;
                case 4: erase (r, in); break;
                case 5: undoRedo (r, in); break;
                case 6:
                case 7: drain (r); break;
                case 8: saveAndReload (r, in); break;
                case 9: changeSetting (r, in); break;
                case 10: changeTransport (r, in); break;
                case 11: r.processor.panic(); break;
                default: r.processor.resetToDefault(); break;
            }
        r.expectUniqueUids();
        r.expectMutedOnlyWhileAKeyDraws (false);
    }

    // Every key up and drawn to its end: nothing stays muted.
    r.keys.releaseAll (r.midi, 0);
    r.block (fuzzrig::kEndingBlock);
    drain (r);
    drain (r);
    for (const auto& s : r.processor.document.composition.strokes)
        if (s.muted)
            fuzzrig::fail ("stroke %u stays muted after every key is up", s.uid);
    r.releaseKeysAndStop (false);
    return 0;
}
