/*
 * Checks how a ZintarProcessor saves and restores its state. The block format is the magic "VC2!",
 * a 32-bit text length, single-line UTF-8 XML and a zero byte. The tree layout, exact byte round
 * trips, rejected blocks, per-item recovery from damaged numbers and older forms are all covered.
 * A state set from another thread changes parameters, the playback index and the voice reset at
 * once, but the drawing only becomes the document later on the message loop, so those tests pump
 * the loop with dispatchUntil before checking it. drawRich fills a processor and
 * expectSameInstrument compares two of them.
 */
#include "../../common/MessageLoop.h"
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "../ProcessorProbe.h"

#include <atomic>
#include <functional>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
// Tests compare these blocks byte for byte, so any change in number formatting or attribute order
// in the saved text shows up as a failure.
juce::MemoryBlock stateOf (ZintarProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A block as the framework writes one: magic, length of the text, the text and a zero byte.
juce::MemoryBlock blockFromText (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    // The length counts UTF-8 bytes, not characters: "é" adds 2. writeInt writes it as a
    // little-endian 32-bit value.
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The zero byte is not counted in the length, so a block is always 8 + length + 1 bytes long.
    out.writeByte (0);
    out.flush();
    return block;
}

// Skips the 8-byte header and drops the trailing zero: a 20-byte block yields 20 - 9 = 11 text
// bytes. Only meant for blocks made by blockFromText or getStateInformation.
juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                   static_cast<int> (block.getSize()) - 9);
}

// Takes a value in the parameter's own units, converts it to the 0..1 range and notifies, as host
// automation would. The id must name an existing parameter.
void setPlain (ZintarProcessor& p, const char* id, float plainValue)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Reads the parameter's plain value, in its own units, from its atomic.
float plain (ZintarProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// The pen kind goes into the tool field. The uid is left as the Stroke default, so the composition
// sets it.
qz::Stroke stroke (std::vector<qz::StrokePoint> points, int colour, int penKind, float width, bool muted)
{
    qz::Stroke s;
    s.points = std::move (points);
    s.colour = colour;
    s.tool = penKind;
    s.width = width;
    s.muted = muted;
    return s;
}

// Strokes of every kind, cells, every window setting and every parameter away from its default.
void drawRich (ZintarProcessor& p, int variant = 0)
{
    // Opens an edit, as the editor does before changing the drawing.
    p.document.beginEdit();
    // The times 0, 16.5 and 123456.7 and the x of 0.3333333 test the precision of the saved
    // points. The layout test expects seven decimals for x and y and one for t.
    p.document.composition.addStroke (
        stroke ({ { 0.1f, 0.2f, 0.0f }, { 0.3333333f, 0.25f, 16.5f }, { 0.9f, 0.7f, 123456.7f } }, 2 + variant, 1,
                0.0123f, false));
    // A muted stroke with another colour and tool, so that every stroke field differs from the
    // first stroke.
    p.document.composition.addStroke (stroke ({ { 0.5f, 0.5f, 0.0f }, { 0.6f, 0.5f, 3.0f } }, 8, 3, 0.012f, true));
    p.document.composition.addStroke (
        stroke ({ { 1.0f, 0.0f, -2.5f } }, 0, 0, 0.5f, false)); // a dot, wide beyond the pen range
    // These three cells appear in the saved GRID as "0,3,22 7,0,0 15,11,35". Their first two
    // numbers are the first two arguments here.
    p.document.grid.paint (0, 3, 4, 2);
    p.document.grid.paint (15, 11, 8, 3);
    // The row shifts with the variant, so drawRich (p, 1) gives a different grid.
    p.document.grid.paint (7, 0 + variant, 0, 0);

    p.windowSettings.penColour = 5;
    p.windowSettings.editTool = EditTool::select;
    p.windowSettings.penWidth = 0.0234f;
    p.windowSettings.debugOverlay = true;
    // Accents, XML-special characters, a symbol outside Latin-1 and a newline test escaping. The
    // round trip test also requires that the saved text holds no raw newline. The variant suffix
    // keeps two rich processors apart.
    p.setPresetName (juce::String::fromUTF8 ("Caf\xc3\xa9 <&\"'> \xe2\x98\x83 line\nbreak") + juce::String (variant));
    p.windowSettings.toolset = 3;

    // Moves every ranged parameter 0.37 up in the 0..1 range (0.1 more per variant) and wraps with
    // fmod. For example, a default of 0.8 becomes 1.17 and then 0.17.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            ranged->setValueNotifyingHost (
                std::fmod (ranged->getDefaultValue() + 0.37f + 0.1f * (float) variant, 1.0f));
    ZintarProcessorProbe::lastTheme (p) =
        (int) plain (p, "theme"); // as if the timer had seen the theme: the pen kind stays
}

// Compares two processors item by item. The tolerances follow the saved precision: 5e-5 for widths
// written with four decimals, 1e-7 for positions with seven, and 0.05 for times with one.
// Parameters must match exactly.
void expectSameInstrument (ZintarProcessor& a, ZintarProcessor& b)
{
    ASSERT_EQ (a.document.composition.strokes.size(), b.document.composition.strokes.size());
    for (size_t i = 0; i < a.document.composition.strokes.size(); ++i)
    {
        const auto& s = a.document.composition.strokes[i];
        const auto& t = b.document.composition.strokes[i];
        EXPECT_EQ (s.uid, t.uid);
        EXPECT_EQ (s.colour, t.colour);
        EXPECT_EQ (s.tool, t.tool);
        EXPECT_NEAR (s.width, t.width, 5e-5f);
        EXPECT_EQ (s.muted, t.muted);
        ASSERT_EQ (s.points.size(), t.points.size());
        for (size_t k = 0; k < s.points.size(); ++k)
        {
            EXPECT_NEAR (s.points[k].x, t.points[k].x, 1e-7f);
            EXPECT_NEAR (s.points[k].y, t.points[k].y, 1e-7f);
            EXPECT_NEAR (s.points[k].t, t.points[k].t, 0.05f);
        }
    }
    EXPECT_EQ (a.document.composition.nextUid, b.document.composition.nextUid);
    EXPECT_EQ (a.document.grid.cells, b.document.grid.cells);
    EXPECT_EQ (a.windowSettings.penColour.load(), b.windowSettings.penColour.load());
    EXPECT_EQ (a.windowSettings.editTool, b.windowSettings.editTool);
    EXPECT_NEAR (a.windowSettings.penWidth, b.windowSettings.penWidth, 5e-5f);
    EXPECT_EQ (a.windowSettings.debugOverlay, b.windowSettings.debugOverlay);
    EXPECT_EQ (a.presetName(), b.presetName());
    EXPECT_EQ (a.windowSettings.toolset.load(), b.windowSettings.toolset.load());
    for (auto* param : a.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        // The streamed id names the parameter in any failure message.
        EXPECT_EQ (plain (a, ranged->paramID.toRawUTF8()), plain (b, ranged->paramID.toRawUTF8())) << ranged->paramID;
    }
}

bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b) { return a == b; }

// Runs the message loop until `done` or two seconds have passed.
template <typename Done> bool dispatchUntil (Done&& done)
{
    // 200 rounds of 10 ms make the two seconds. The final done() is returned so the caller can
    // assert that the condition was reached and not just timed out.
    for (int i = 0; i < 200 && ! done(); ++i)
        zintar_tests::runMessageLoop (10);
    return done();
}

// Each test gets a fresh source filled by drawRich and an untouched target.
struct SavedState : ::testing::Test
{
    ZintarProcessor source;
    ZintarProcessor target;
    void SetUp() override { drawRich (source); }
};
} // namespace

// Called on the test's own thread, a load replaces the document at once. It drops undo and redo
// history, saves back to the same bytes, and requests both a hard reset and a cut of playing
// notes.
TEST_F (SavedState, BinaryBlockRoundTripIsExact)
{
    const auto block = stateOf (source);
    // The text must be one line starting with the XML declaration. The newline in the preset name
    // must therefore be escaped.
    EXPECT_TRUE (textOf (block).startsWith ("<?xml"));
    EXPECT_FALSE (textOf (block).containsChar ('\n'));

    target.document.beginEdit(); // some history that a load must drop
    target.document.composition.addStroke (stroke ({ { 0.2f, 0.2f, 0.0f } }, 1, 1, 0.01f, false));
    target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    expectSameInstrument (source, target);
    EXPECT_TRUE (target.document.undoStack.empty());
    EXPECT_TRUE (target.document.redoStack.empty());
    // Saving the loaded target must give the source's exact bytes, so saving is deterministic and
    // loading loses nothing.
    EXPECT_TRUE (sameBytes (stateOf (target), block));
    EXPECT_TRUE (ZintarProcessorProbe::hardResetRequest (target).load());
    EXPECT_TRUE (ZintarProcessorProbe::engine (target).cutNotesRequest.load());
}

TEST_F (SavedState, TreeHasTheSavedLayout)
{
    // The tree holds 21 PARAM children, then DOCUMENT, then ZINTAR. Adding a parameter changes the
    // count and the child indices used here.
    const auto state = source.buildState();
    ASSERT_TRUE (state.hasType ("STATE"));
    EXPECT_EQ (state.getNumChildren(), 21 + 2);
    EXPECT_TRUE (state.getChild (0).hasType ("PARAM"));
    const auto document = state.getChild (21);
    const auto settings = state.getChild (22);
    ASSERT_TRUE (document.hasType ("DOCUMENT"));
    ASSERT_TRUE (settings.hasType ("ZINTAR"));
    EXPECT_EQ (document["version"].toString(), "2");

    const auto composition = document.getChildWithName ("COMPOSITION");
    const auto first = composition.getChild (0);
    // The stroke width is written with four decimals.
    EXPECT_EQ (first["width"].toString(), "0.0123");
    EXPECT_EQ (first["points"].toString(),
               "0.1000000 0.2000000 0.0;0.3333333 0.2500000 16.5;0.9000000 0.7000000 123456.7;");
    EXPECT_EQ (composition.getChild (1)["muted"].toString(), "0"); // a saved drawing holds no key
    EXPECT_EQ (document.getChildWithName ("GRID")["cells"].toString(), "0,3,22 7,0,0 15,11,35");
    EXPECT_EQ (settings["width"].toString(), "0.0234");
    // fxver 2 marks the current effects scale. The older-forms test shows that states without it,
    // or with 1, get their effects values converted.
    EXPECT_EQ (settings["fxver"].toString(), "2");
    EXPECT_EQ (settings["tool"].toString(), "2");
}

// Moving a stroke's points in place keeps its uid and point count. The saved text must still
// follow the new points once onChange is called.
TEST_F (SavedState, AStrokeMovedInPlaceIsSavedWithItsNewPoints)
{
    // This first save builds the remembered per-stroke text that the moved stroke must not reuse.
    stateOf (source); // the saved text of every stroke is remembered from here on
    for (auto& p : source.document.composition.strokes[0].points)
        p.x *= 0.5f; // as a selection drag moves a stroke: same uid, same number of points
    source.document.composition.onChange();
    const auto block = stateOf (source);
    target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    expectSameInstrument (source, target);

    juce::MemoryBlock fromHost;
    // The host thread reads what was cached here, not the live document, so the cache is refreshed
    // before the threaded call.
    source.refreshSavedStateCache();
    std::thread host ([&] { source.getStateInformation (fromHost); });
    host.join();
    EXPECT_TRUE (sameBytes (fromHost, block));
}

TEST_F (SavedState, XmlTextRoundTripIsExact)
{
    // stateFromText must accept this indented multi-line text as well as the single-line text
    // inside the binary block.
    const auto text = source.buildState().toXmlString(); // the preset form: indented, several lines
    const auto tree = ZintarProcessor::stateFromText (text);
    ASSERT_TRUE (tree.isValid());
    target.applyState (tree, true);
    expectSameInstrument (source, target);
    EXPECT_TRUE (sameBytes (stateOf (target), stateOf (source)));
}

// A host-thread set publishes the parameters, the playback index and the reset request at once.
// Until the message loop runs, the document stays empty and a save returns the pending block
// unchanged. A later edit must neither replace the pending drawing nor publish a new index.
TEST_F (SavedState, StateFromAnotherThreadPlaysAtOnceAndBecomesTheDocumentOnTheMessageThread)
{
    const auto block = stateOf (source);
    const auto* before = target.latestIndex();
    std::thread host ([&] { target.setStateInformation (block.getData(), static_cast<int> (block.getSize())); });
    host.join();

    // The parameters, the playback index and the voice reset at once; the document later.
    EXPECT_EQ (plain (target, "tone"), plain (source, "tone"));
    const auto* restored = target.latestIndex();
    // A different index pointer shows that playback was rebuilt from the pending state.
    EXPECT_NE (restored, before);
    EXPECT_TRUE (ZintarProcessorProbe::hardResetRequest (target).load());
    EXPECT_TRUE (target.document.composition.strokes.empty());
    // With a state pending, a save must return the block as it was set, not the still-empty
    // document.
    EXPECT_TRUE (sameBytes (stateOf (target), block)); // nothing changed since: handed back as set

    juce::MemoryBlock fromHost;
    std::thread reader ([&] { target.getStateInformation (fromHost); });
    reader.join();
    EXPECT_TRUE (sameBytes (fromHost, block));

    // An edit while the state waits is overtaken by it and does not take playback back.
    target.document.beginEdit();
    target.document.composition.addStroke (
        stroke ({ { 0.2f, 0.4f, 0.0f }, { 0.8f, 0.4f, 1.0f } }, 1, 0, 0.012f, false));
    // The edit does not publish its own index while a state is pending, so playback stays on the
    // restored one.
    EXPECT_EQ (target.latestIndex(), restored);

    // Clears the flag so the end of the test can show that adopting the document requests no
    // second reset.
    ZintarProcessorProbe::hardResetRequest (target).store (false);
    ASSERT_TRUE (dispatchUntil (
        [&] { return target.document.composition.strokes.size() == source.document.composition.strokes.size(); }));
    expectSameInstrument (source, target);
    EXPECT_TRUE (sameBytes (stateOf (target), block));
    EXPECT_EQ (target.latestIndex(), restored);                            // adopted without publishing again
    EXPECT_FALSE (ZintarProcessorProbe::hardResetRequest (target).load()); // and without a second reset
}

// Each block is set on a host thread, then two parameters change before the drawing is adopted. A
// save taken then must hold the current parameters. For the older fxver 1 block it must also hold
// the tone already converted, so that a reload does not convert it again and reads the same tone.
TEST_F (SavedState, ASaveWhileAStateIsPendingHasTheCurrentParameters)
{
    // A state of the older effects scale: what is saved must not be converted a second time.
    const auto older =
        blockFromText ("<STATE><PARAM id=\"tone\" value=\"0.75\"/><PARAM id=\"midiDraw\" value=\"1\"/>"
                       "<COMPOSITION><STROKE colour=\"3\" points=\"0.1 0.2 0;0.9 0.2 1;\"/></COMPOSITION>"
                       "<ZINTAR fxver=\"1\" colour=\"6\"/></STATE>");
    const auto current = stateOf (source);
    // Loops over the two blocks by pointer, so neither is copied.
    for (const auto* given : { &older, &current })
    {
        ZintarProcessor p;
        std::thread host ([&] { p.setStateInformation (given->getData(), static_cast<int> (given->getSize())); });
        host.join();
        setPlain (p, "midiDraw", 0.0f); // the host turns "MIDI Draws" off right after restoring
        setPlain (p, "key", 5.0f);
        const auto saved = stateOf (p);

        ZintarProcessor reloaded;
        reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (plain (reloaded, "midiDraw"), 0.0f);
        EXPECT_EQ (plain (reloaded, "key"), 5.0f);
        EXPECT_EQ (plain (reloaded, "tone"), plain (p, "tone"));

        // Once the drawing arrives, adopting it must not undo the parameter changes made
        // meanwhile.
        ASSERT_TRUE (dispatchUntil ([&] { return ! p.document.composition.strokes.empty(); }));
        expectSameInstrument (p, reloaded);
    }
}

// Two host-thread sets in a row: the parameters come from the newer one at once. After the loop
// runs, the document must be the newer drawing, applied once. The revision count rises by exactly
// 1.
TEST_F (SavedState, NewestOfTwoBackgroundStatesWinsAndItsDrawingIsAppliedOnce)
{
    ZintarProcessor second;
    drawRich (second, 1);
    const auto first = stateOf (source);
    const auto newest = stateOf (second);
    const auto revision = target.document.revision;

    std::thread host ([&] {
        target.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
        target.setStateInformation (newest.getData(), static_cast<int> (newest.getSize()));
    });
    host.join();
    EXPECT_EQ (plain (target, "tone"), plain (second, "tone"));

    ASSERT_TRUE (dispatchUntil ([&] { return ! target.document.composition.strokes.empty(); }));
    zintar_tests::runMessageLoop (30); // the second posted call finds nothing
    expectSameInstrument (second, target);
    EXPECT_EQ (target.document.revision, revision + 1);
}

// A message-thread set that comes after a pending host-thread set must win. The pending call that
// runs later on the loop must not overwrite it.
TEST_F (SavedState, StateOnTheMessageThreadCancelsAPendingOne)
{
    ZintarProcessor other;
    drawRich (other, 1);
    const auto pending = stateOf (other);
    std::thread host ([&] { target.setStateInformation (pending.getData(), static_cast<int> (pending.getSize())); });
    host.join();
    const auto block = stateOf (source);
    target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    // Gives the posted call from the host-thread set time to run.
    zintar_tests::runMessageLoop (50);
    expectSameInstrument (source, target);
}

TEST_F (SavedState, PostedStateFindsADestroyedProcessorGone)
{
    const auto block = stateOf (source);
    {
        // The instance is destroyed when this scope ends, before the message loop runs its posted
        // call.
        auto doomed = std::make_unique<ZintarProcessor>();
        std::thread host ([&] {
            doomed->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        });
        host.join();
    }
    // The survivor's posted call, queued after the destroyed instance's, arrives: so the destroyed
    // instance's call ran too, and found its instance gone without touching it.
    ASSERT_TRUE (dispatchUntil ([&] { return ! target.document.composition.strokes.empty(); }));
    expectSameInstrument (source, target);
}

namespace
{
// Returns the single-line text of a fully populated state, as used inside a real block.
juce::String validText()
{
    ZintarProcessor p;
    drawRich (p);
    return textOf (stateOf (p));
}

// Walks a slash-separated path from the root. A token "id=x" picks the first child whose id is x,
// and any other token picks the first child of that type. It then sets one property and returns
// single-line text. A ValueTree copy shares its data, so callers pass tree.createCopy() to keep
// the shared tree unchanged.
juce::String withChildProperty (juce::ValueTree state, const char* path, const char* property, const char* value)
{
    auto node = state;
    for (const auto& type : juce::StringArray::fromTokens (path, "/", ""))
        node = type.startsWith ("id=") ? node.getChildWithProperty ("id", type.substring (3))
                                       : node.getChildWithName (type);
    node.setProperty (property, value, nullptr);
    return state.toXmlString (juce::XmlElement::TextFormat().singleLine());
}

// name labels the case in SCOPED_TRACE output.
struct BadCase
{
    const char* name;
    juce::MemoryBlock block;
};

std::vector<BadCase> badStates()
{
    const auto text = validText();
    const auto valid = blockFromText (text);
    const auto tree = ZintarProcessor::stateFromText (text);
    auto bytes = [] (const void* data, size_t size) { return juce::MemoryBlock (data, size); };
    auto truncated = [&] (size_t size) { return bytes (valid.getData(), size); };
    // Writes only the magic and a declared length, so each case can choose what follows.
    auto headerWithLength = [] (juce::uint32 length) {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.write ("VC2!", 4);
        out.writeInt (static_cast<int> (length));
        out.flush();
        return b;
    };

    // 4096 random bytes from a fixed seed, so the case is the same on every run. The valid magic
    // means rejection must come from the checks after the header.
    juce::MemoryBlock garbage (4096);
    juce::Random random (42);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char> (random.nextInt (256));
    garbage.copyFrom ("VC2!", 0, 4);

    // 100000 opened elements that never close stress any recursive parser.
    juce::String deep ("<STATE>");
    for (int i = 0; i < 100000; ++i)
        deep << "<a>";
    // Sixteen nested elements under STATE, each closed, so the text is well formed and only a
    // limit on depth can reject it.
    juce::String justTooDeep ("<STATE>");
    for (int i = 0; i < 16; ++i)
        justTooDeep << "<a>";
    for (int i = 0; i < 16; ++i)
        justTooDeep << "</a>";
    justTooDeep << "</STATE>";

    // Declares 65 << 20 = 68157440 text bytes: the valid text followed by spaces. setSize
    // zero-fills, so the last byte is 0 and the total is 68157440 + 9. Only the size itself can
    // make this block unusable.
    auto huge = headerWithLength (static_cast<juce::uint32> ((65u << 20)));
    huge.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    huge.setSize ((65u << 20) + 9, true);
    for (size_t i = text.getNumBytesAsUTF8() + 8; i < huge.getSize() - 1; ++i)
        huge[i] = ' ';

    juce::MemoryBlock badUtf8 = headerWithLength (static_cast<juce::uint32> (text.getNumBytesAsUTF8()));
    badUtf8.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // Byte 20 is text byte 12, inside the XML declaration. 0xc0 can only start an overlong form.
    badUtf8[20] = static_cast<char> (0xc0); // an overlong form inside the declaration

    // The entity refers to itself twice, so expanding it would never end.
    const char* doctype = "<?xml version=\"1.0\"?><!DOCTYPE STATE [<!ENTITY a \"&a;&a;\">]><STATE><PARAM id=\"key\" "
                          "value=\"&a;\"/></STATE>";

    return {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", truncated (8) },
        { "length 0",
          [&] {
              auto b = headerWithLength (0);
              b.append ("<STATE/>", 8);
              return b;
          }() },
        { "wrong magic",
          [&] {
              auto b = valid;
              b[0] = 'W';
              return b;
          }() },
        { "header only", truncated (9) },
        { "truncated in half", truncated (valid.getSize() / 2) },
        { "truncated before the end tag", truncated (valid.getSize() - 5) },
        { "garbage", garbage },
        { "other root", blockFromText ("<FOO><PARAM id=\"tone\" value=\"1\"/></FOO>") },
        { "not XML", blockFromText ("just some text") },
        { "deeply nested", blockFromText (deep) },
        { "nested past the limit", blockFromText (justTooDeep) },
        { "huge", huge },
        { "invalid UTF-8", badUtf8 },
        { "document type with entities", blockFromText (doctype) },
        { "unknown entity", blockFromText (text.replace ("id=\"key\"", "id=\"&key;\"")) },
        { "character data", blockFromText (text.replace ("<DOCUMENT", "<![CDATA[x]]><DOCUMENT")) },
        { "text content", blockFromText (text.replace ("<DOCUMENT", "words<DOCUMENT")) },
        { "mismatched end tag", blockFromText (text.replace ("</COMPOSITION>", "</GRID>")) },
    };
}
} // namespace

// Each unusable block is tried on this thread and on a host thread, and the loop then gets a turn
// for any posted call. Neither the saved bytes nor the undo depth may change.
TEST_F (SavedState, UnusableStatesLeaveTheInstrumentAsItWas)
{
    const auto before = stateOf (source);
    const auto undoDepth = source.document.undoStack.size();
    for (auto& bad : badStates())
    {
        SCOPED_TRACE (bad.name);
        source.setStateInformation (bad.block.getData(), static_cast<int> (bad.block.getSize()));
        std::thread host (
            [&] { source.setStateInformation (bad.block.getData(), static_cast<int> (bad.block.getSize())); });
        host.join();
        zintar_tests::runMessageLoop (1);
        EXPECT_TRUE (sameBytes (stateOf (source), before));
        EXPECT_EQ (source.document.undoStack.size(), undoDepth);
    }
}

// A bad number in one item falls back for that item only: a parameter takes its default, a stroke
// width or pen width takes 0.012, a bad point is dropped, and a stroke left with no points is
// dropped. Both load paths are checked, and the repaired state must save and reload to the same
// bytes.
TEST_F (SavedState, ADamagedNumberCostsOnlyItsOwnItem)
{
    const auto text = textOf (stateOf (source));
    const auto tree = ZintarProcessor::stateFromText (text);
    const auto strokeCount = source.document.composition.strokes.size();
    const auto& first = source.document.composition.strokes[0];

    struct Damage
    {
        const char* name;
        juce::String text;
        std::function<void (ZintarProcessor&)> check;
    };
    // Converts the parameter's 0..1 default to its own units for comparison with plain().
    const auto defaultOf = [] (ZintarProcessor& p, const char* id) {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
        return param->convertFrom0to1 (param->getDefaultValue());
    };
    const std::vector<Damage> damages = {
        { "parameter nan", withChildProperty (tree.createCopy(), "id=tone", "value", "nan"),
          [&] (ZintarProcessor& p) { EXPECT_EQ (plain (p, "tone"), defaultOf (p, "tone")); } },
        { "parameter inf", withChildProperty (tree.createCopy(), "id=output", "value", "-inf"),
          [&] (ZintarProcessor& p) { EXPECT_EQ (plain (p, "output"), defaultOf (p, "output")); } },
        { "parameter beyond float", withChildProperty (tree.createCopy(), "id=key", "value", "1e39"),
          [&] (ZintarProcessor& p) { EXPECT_EQ (plain (p, "key"), defaultOf (p, "key")); } },
        { "stroke width nan", withChildProperty (tree.createCopy(), "DOCUMENT/COMPOSITION/STROKE", "width", "NaN"),
          [&] (ZintarProcessor& p) {
              // The stroke survives with the default width and all its points.
              ASSERT_EQ (p.document.composition.strokes.size(), strokeCount);
              EXPECT_EQ (p.document.composition.strokes[0].width, 0.012f);
              EXPECT_EQ (p.document.composition.strokes[0].points.size(), first.points.size());
          } },
        { "one point nan",
          withChildProperty (tree.createCopy(), "DOCUMENT/COMPOSITION/STROKE", "points",
                             "0.5 0.5 0;nan 0.2 1;0.7 0.6 2;"),
          [&] (ZintarProcessor& p) {
              ASSERT_EQ (p.document.composition.strokes.size(), strokeCount);
              // Of the three points, the one with a NaN x goes, so the third one, x 0.7, becomes
              // index 1.
              ASSERT_EQ (p.document.composition.strokes[0].points.size(), 2u);
              EXPECT_EQ (p.document.composition.strokes[0].points[1].x, 0.7f);
              EXPECT_EQ (p.document.composition.strokes[0].uid, first.uid);
          } },
        { "the only point with an infinite time",
          withChildProperty (tree.createCopy(), "DOCUMENT/COMPOSITION/STROKE", "points", "0.5 0.5 inf;"),
          [&] (ZintarProcessor& p) {
              ASSERT_EQ (p.document.composition.strokes.size(), strokeCount - 1); // a stroke left without points goes
              // The first stroke is dropped, so index 0 now holds what was the second stroke.
              EXPECT_NE (p.document.composition.strokes[0].uid, first.uid);
          } },
        { "pen width nan", withChildProperty (tree.createCopy(), "ZINTAR", "width", "nan"),
          [&] (ZintarProcessor& p) { EXPECT_EQ (p.windowSettings.penWidth, 0.012f); } },
    };

    for (const auto& d : damages)
    {
        SCOPED_TRACE (d.name);
        for (const bool fromHostThread : { false, true })
        {
            ZintarProcessor p;
            const auto block = blockFromText (d.text);
            if (fromHostThread)
            {
                std::thread host ([&] { p.setStateInformation (block.getData(), static_cast<int> (block.getSize())); });
                host.join();
                // Every case keeps at least one stroke, so waiting for a non-empty drawing shows
                // the posted apply has run.
                ASSERT_TRUE (dispatchUntil ([&] { return ! p.document.composition.strokes.empty(); }));
            }
            else
            {
                p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            }
            d.check (p);
            // Everything else loads as saved.
            EXPECT_EQ (p.document.grid.cells, source.document.grid.cells);
            EXPECT_EQ (p.presetName(), source.presetName());
            EXPECT_EQ (plain (p, "scale"), plain (source, "scale"));
            // The last stroke keeps its saved uid, so damage to the first stroke does not shift
            // the uids of later ones.
            EXPECT_EQ (p.document.composition.strokes.back().uid, source.document.composition.strokes.back().uid);
            // And what it now holds saves and reads back to itself.
            const auto once = stateOf (p);
            ZintarProcessor again;
            again.setStateInformation (once.getData(), static_cast<int> (once.getSize()));
            EXPECT_TRUE (sameBytes (stateOf (again), once));
        }
    }
}

TEST (SavedStateText, ExtremeNumbersReadSafely)
{
    // The framework's own integer reader overflows on these; positions clamp, uids settle.
    const auto block =
        blockFromText ("<STATE><COMPOSITION nextUid=\"-9223372036854775808\">"
                       "<STROKE uid=\"-2147483648\" colour=\"-99999999999999999999\" tool=\"99999999999999\" "
                       "points=\"0.5 0.5 1e-400;\"/>"
                       "</COMPOSITION><GRID version=\"2\" cells=\"99999999999999,-99999999999,3\"/></STATE>");
    ZintarProcessor p;
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_EQ (p.document.composition.strokes.size(), 1u);
    const auto& s = p.document.composition.strokes[0];
    // -2147483648 becomes the uid 0x80000000, and nextUid ends one past it. The colour clamps up
    // to 0 and the tool down to 3. A time of 1e-400 underflows to 0.
    EXPECT_EQ (s.uid, 0x80000000u);
    EXPECT_EQ (s.colour, 0);
    EXPECT_EQ (s.tool, 3);
    EXPECT_EQ (s.points[0].t, 0.0f);
    EXPECT_EQ (p.document.composition.nextUid, 0x80000001u);
    // Cell column 99999999999999 clamps to 15 and row -99999999999 to 0, keeping the value 3.
    EXPECT_EQ (p.document.grid.cells, (std::map<int64_t, int8_t> { { qz::GridModel::keyFor (15, 0), 3 } }));
}

namespace
{
// Loads on the calling thread, so the document is applied before this returns. It returns p so
// calls can be chained.
ZintarProcessor& loaded (ZintarProcessor& p, const juce::String& xml)
{
    const auto block = blockFromText (xml);
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return p;
}
} // namespace

TEST (SavedStateOlderForms, GridMapFormAndVersionTwoCells)
{
    ZintarProcessor p;
    // Without cols or rows, the third character goes to column 0, row 2.
    loaded (p, "<STATE><DOCUMENT><GRID cells=\"..3\"/></DOCUMENT></STATE>");
    EXPECT_EQ (p.document.grid.cells, (std::map<int64_t, int8_t> { { qz::GridModel::keyFor (0, 2), 3 } }));

    // With 13 rows, index 13 is column 1, row 0. Index 12 is column 0, row 12.
    loaded (p, "<STATE><DOCUMENT><GRID cols=\"2\" rows=\"13\" cells=\"............z9\"/></DOCUMENT></STATE>");
    EXPECT_EQ (p.document.grid.cells,
               (std::map<int64_t, int8_t> { { qz::GridModel::keyFor (1, 0), 9 } })); // row 12 is off the grid

    // 20,-3 clamps to column 15, row 0. The triple with value 36 and the pair with no value leave
    // no cell.
    loaded (p, "<STATE><DOCUMENT><GRID version=\"2\" cells=\"20,-3,7 1,1,36 2,2\"/></DOCUMENT></STATE>");
    EXPECT_EQ (p.document.grid.cells, (std::map<int64_t, int8_t> { { qz::GridModel::keyFor (15, 0), 7 } }));
    EXPECT_EQ (p.document.grid.cellSlots.size(), 1u);
}

// A point with no time gets time 0. Empty or blank items are skipped, and an item with a single
// number is dropped. Positions clamp: 1.2 becomes 1.0 and -0.1 becomes 0.0. A stroke without
// points and an element not named STROKE leave no stroke. Uid 0 takes nextUid 4, and nextUid moves
// on to 5.
TEST (SavedStateOlderForms, PointsItemsAndStrokeDefaults)
{
    ZintarProcessor p;
    loaded (p, "<STATE><COMPOSITION nextUid=\"4\">"
               "<STROKE uid=\"0\" points=\"0.5 0.5;;  ;1.2 -0.1 40;0.3\"/>"
               "<STROKE uid=\"9\" points=\"\"/>"
               "<OTHER uid=\"12\" points=\"0.1 0.1\"/>"
               "</COMPOSITION><GRID version=\"2\" cells=\"\"/></STATE>"); // drawing at the root: an older form
    ASSERT_EQ (p.document.composition.strokes.size(), 1u);
    const auto& s = p.document.composition.strokes[0];
    EXPECT_EQ (s.uid, 4u);
    EXPECT_EQ (p.document.composition.nextUid, 5u);
    ASSERT_EQ (s.points.size(), 2u);
    EXPECT_EQ (s.points[0].x, 0.5f);
    EXPECT_EQ (s.points[0].t, 0.0f);
    EXPECT_EQ (s.points[1].x, 1.0f);
    EXPECT_EQ (s.points[1].y, 0.0f);
    EXPECT_EQ (s.points[1].t, 40.0f);
    EXPECT_EQ (s.colour, 0);
    EXPECT_EQ (s.width, 0.012f);
    EXPECT_FALSE (s.muted);
}

TEST (SavedStateOlderForms, UidsThatAreZeroRepeatedOrWouldWrapGetFreshOnes)
{
    ZintarProcessor p;
    loaded (p, "<STATE><DOCUMENT><COMPOSITION nextUid=\"3\">"
               "<STROKE uid=\"0\" points=\"0 0\"/><STROKE uid=\"5\" points=\"0 0\"/><STROKE uid=\"5\" points=\"0 0\"/>"
               "<STROKE uid=\"-1\" points=\"0 0\"/><STROKE uid=\"7\" points=\"0 0\"/><STROKE uid=\"4294967295\" "
               "points=\"0 0\"/>"
               "</COMPOSITION></DOCUMENT></STATE>");
    std::vector<uint32_t> uids;
    for (const auto& s : p.document.composition.strokes)
        uids.push_back (s.uid);
    // 0 takes nextUid 3. The second 5 repeats, so it takes 6. -1 takes 7, so the later 7 repeats
    // and takes 8. 4294967295 would make the next uid wrap, so it takes 9.
    EXPECT_EQ (uids, (std::vector<uint32_t> { 3, 5, 6, 7, 8, 9 }));
    EXPECT_EQ (p.document.composition.nextUid, 10u);

    // A nextUid beyond 32 bits must still give distinct uids that are neither 0 nor 0xffffffff.
    loaded (p, "<STATE><COMPOSITION nextUid=\"99999999999\"><STROKE points=\"0 0\"/><STROKE points=\"0 "
               "0\"/></COMPOSITION></STATE>");
    ASSERT_EQ (p.document.composition.strokes.size(), 2u);
    EXPECT_NE (p.document.composition.strokes[0].uid, 0u);
    EXPECT_NE (p.document.composition.strokes[1].uid, 0u);
    EXPECT_NE (p.document.composition.strokes[0].uid, p.document.composition.strokes[1].uid);
    EXPECT_NE (p.document.composition.strokes[0].uid, 0xffffffffu);
}

TEST (SavedStateOlderForms, EffectsValuesOfOlderStatesAreConverted)
{
    struct Case
    {
        const char* settings;
        float tone, space;
    };
    // Without fxver, or with fxver 1, the saved tone 0.75, space 0.35 and decay 0.3 load as 0.5, 0
    // and 0. With fxver 2 they load as saved.
    for (const Case& c :
         { Case { "", 0.5f, 0.0f }, Case { "<ZINTAR/>", 0.5f, 0.0f }, Case { "<ZINTAR fxver=\"1\"/>", 0.5f, 0.0f },
           Case { "<ZINTAR fxver=\"2\"/>", 0.75f, 0.35f } })
    {
        SCOPED_TRACE (c.settings);
        ZintarProcessor p;
        loaded (p, juce::String ("<STATE><PARAM id=\"tone\" value=\"0.75\"/><PARAM id=\"decay\" value=\"0.3\"/>"
                                 "<PARAM id=\"space\" value=\"0.35\"/>")
                       + c.settings + "</STATE>");
        EXPECT_NEAR (plain (p, "tone"), c.tone, 1e-6f);
        EXPECT_NEAR (plain (p, "space"), c.space, 1e-6f);
        EXPECT_NEAR (plain (p, "decay"), juce::String (c.settings).contains ("2") ? 0.3f : 0.0f, 1e-6f);
    }
}

// A state with no ZINTAR element keeps the window settings and preset name. A parameter absent
// from the state goes back to its default, here midiDraw to true.
TEST (SavedStateOlderForms, MissingPartsKeepSettingsAndDefaultTheParameters)
{
    ZintarProcessor p;
    p.windowSettings.penColour = 4;
    p.windowSettings.editTool = EditTool::eraser;
    p.windowSettings.penWidth = 0.03f;
    p.setPresetName ("Mine");
    p.windowSettings.toolset = 2;
    p.setBool ("midiDraw", false);
    setPlain (p, "key", 3.0f);
    loaded (p, "<STATE><PARAM id=\"key\" value=\"5\"/></STATE>");

    EXPECT_EQ (plain (p, "key"), 5.0f);
    EXPECT_TRUE (p.boolParam ("midiDraw")); // not in the state: the parameter did not exist yet
    EXPECT_EQ (p.windowSettings.penColour.load(), 4);
    EXPECT_EQ (p.windowSettings.editTool, EditTool::eraser);
    EXPECT_EQ (p.windowSettings.penWidth, 0.03f);
    EXPECT_EQ (p.presetName(), "Mine");
    EXPECT_EQ (p.windowSettings.toolset.load(), 2);

    setPlain (p, "theme", 2.0f);
    // Out-of-range settings clamp: colour 77 becomes 8, width 9 becomes 0.036, tool -4 becomes the
    // pen. The toolset follows the state's theme. A ZINTAR element without a name clears the
    // preset name.
    loaded (p, "<STATE><PARAM id=\"theme\" value=\"1\"/><ZINTAR colour=\"77\" width=\"9\" tool=\"-4\"/></STATE>");
    EXPECT_EQ (p.windowSettings.penColour.load(), 8);
    EXPECT_EQ (p.windowSettings.penWidth, 0.036f);
    EXPECT_EQ (p.windowSettings.editTool, EditTool::pen);
    EXPECT_EQ (p.windowSettings.toolset.load(), 1); // from the state's theme
    EXPECT_EQ (ZintarProcessorProbe::lastTheme (p), 1);
    EXPECT_EQ (p.presetName(), "");
}

TEST (SavedStateOlderForms, EachParameterKeepsOneEntryTheFirstReadableOne)
{
    // The key starts at 3 before each load. The first readable entry wins, and with none readable
    // the key takes its default, 9.
    const struct
    {
        const char* name;
        const char* params;
        float key;
    } cases[] = {
        { "repeated", "<PARAM id=\"key\" value=\"5\"/><PARAM id=\"key\" value=\"7\"/>", 5.0f },
        { "first unreadable", "<PARAM id=\"key\" value=\"nan\"/><PARAM id=\"key\" value=\"7\"/>", 7.0f },
        { "first without a value", "<PARAM id=\"key\"/><PARAM id=\"key\" value=\"7\"/>", 7.0f },
        { "none readable: the default", "<PARAM id=\"key\"/><PARAM id=\"key\" value=\"inf\"/>", 9.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZintarProcessor p;
        setPlain (p, "key", 3.0f);
        loaded (p, juce::String ("<STATE>") + c.params + "</STATE>");
        EXPECT_EQ (plain (p, "key"), c.key);

        // What is saved names each parameter once, and the value the instrument plays by.
        const auto saved = ZintarProcessor::stateFromText (textOf (stateOf (p)));
        int entries = 0;
        // The saved state must list the key once, with the value now in use.
        for (const auto& child : saved)
            if (child["id"].toString() == "key")
            {
                ++entries;
                EXPECT_EQ ((float) child["value"], c.key);
            }
        EXPECT_EQ (entries, 1);
    }
}

// A host thread keeps asking for the state while this thread edits, renames, erases and undoes.
// Every edit is followed by a refresh of the saved cache.
TEST (SavedStateThreads, StateAskedFromAnotherThreadWhileTheDrawingChanges)
{
    // Run in the sanitizer build with threads checked: the host thread never reads the document.
    ZintarProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread host ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock block;
            p.getStateInformation (block);
            if (ZintarProcessor::stateFromText (textOf (block)).isValid())
                ++blocks;
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        p.document.beginEdit();
        p.document.composition.addStroke (
            stroke ({ { 0.01f * (float) (i % 90), 0.5f, 0.0f }, { 0.9f, 0.1f, 1.0f } }, i % 9, i % 4, 0.01f, false));
        p.setPresetName ("Preset " + juce::String (i));
        p.windowSettings.penColour = i % 9;
        if (i % 7 == 0)
            p.document.composition.eraseNear (0.5f, 0.3f, 0.05f);
        if (i % 11 == 0)
            p.document.undo();
        p.refreshSavedStateCache();
        if (i % 50 == 0)
            std::this_thread::yield();
    }
    // Waits until the host thread has read at least 20 parseable blocks before stopping it.
    while (blocks.load() < 20)
        std::this_thread::yield();
    stop = true;
    host.join();

    juce::MemoryBlock fromHost;
    std::thread last ([&] { p.getStateInformation (fromHost); });
    last.join();
    // After the last refresh, a host-thread read must equal a save made on this thread.
    EXPECT_TRUE (sameBytes (fromHost, stateOf (p)));
}
