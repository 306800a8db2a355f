#include "../../common/MessageLoop.h"
#include <gtest/gtest.h>

#include "../ProcessorHarness.h"

#include <thread>

// A host that restores a state between two blocks (from its render thread, or from any thread that
// is not the message thread) expects the next block to play that state, with the voices reset once
// at that point, whenever the message thread gets round to it.
namespace
{
enum class RestoreFrom
{
    messageThread,
    hostThreadAdoptedAtOnce,
    hostThreadAdoptedLater,
};

constexpr int kRestoreBlock = 8;
constexpr int kLateBlock = 14;
constexpr int kBlocks = 24;

juce::MemoryBlock restoredState()
{
    ProcessorHarness other;
    other.drawLine (0.0f, 1.0f, 0.55f, 3, 1);
    other.drawLine (0.2f, 0.7f, 0.8f, 6, 2);
    other.proc.windowSettings.penColour = 4;
    other.setParam ("midiDraw", 0.0f);
    juce::MemoryBlock block;
    other.proc.getStateInformation (block);
    return block;
}

void dispatchMessages() { zintar_tests::runMessageLoop (20); }

// Plays a drawing with a held live note, restores `state` at kRestoreBlock and plays on with
// another live note; the message thread runs at kLateBlock in every case.
ProcessorHarness& runWithRestore (ProcessorHarness& h, const juce::MemoryBlock& state, RestoreFrom from)
{
    h.setParam ("midiDraw", 0.0f); // keeps the message thread from drawing on its own
    h.drawLine (0.0f, 1.0f, 0.3f, 1, 0);
    h.drawLine (0.1f, 0.9f, 0.45f, 2, 3);
    for (int b = 0; b < kBlocks; ++b)
    {
        if (b == kRestoreBlock)
        {
            if (from == RestoreFrom::messageThread)
            {
                h.proc.setStateInformation (state.getData(), (int) state.getSize());
            }
            else
            {
                std::thread host ([&] { h.proc.setStateInformation (state.getData(), (int) state.getSize()); });
                host.join();
                if (from == RestoreFrom::hostThreadAdoptedAtOnce)
                    dispatchMessages();
            }
        }
        if (b == kLateBlock)
            dispatchMessages();

        std::vector<std::pair<int, juce::MidiMessage>> in;
        if (b == 2)
            in.push_back ({ 100, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 110) });
        if (b == 10)
            in.push_back ({ 30, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90) });
        if (b == 20)
            in.push_back ({ 0, juce::MidiMessage::noteOff (1, 67) });
        h.block (-1, in);
    }
    return h;
}

std::vector<std::vector<juce::uint8>> bytesOf (const std::vector<MidiOut>& midi)
{
    std::vector<std::vector<juce::uint8>> r;
    for (const auto& m : midi)
    {
        std::vector<juce::uint8> bytes { (juce::uint8) (m.sample & 0xff), (juce::uint8) ((m.sample >> 8) & 0xff),
                                         (juce::uint8) ((m.sample >> 16) & 0xff) };
        bytes.insert (bytes.end(), m.message.getRawData(), m.message.getRawData() + m.message.getRawDataSize());
        r.push_back (bytes);
    }
    return r;
}
} // namespace

TEST (RestoreTiming, ARestoreFromAnyThreadTakesEffectAtTheNextBlockExactlyOnce)
{
    const auto state = restoredState();
    ProcessorHarness reference, atOnce, later, unrestored;
    runWithRestore (reference, state, RestoreFrom::messageThread);
    runWithRestore (atOnce, state, RestoreFrom::hostThreadAdoptedAtOnce);
    runWithRestore (later, state, RestoreFrom::hostThreadAdoptedLater);

    // The restore changed what plays, and cut the voices at the first sample of its block.
    unrestored.setParam ("midiDraw", 0.0f);
    unrestored.drawLine (0.0f, 1.0f, 0.3f, 1, 0);
    unrestored.drawLine (0.1f, 0.9f, 0.45f, 2, 3);
    for (int b = 0; b < kBlocks; ++b)
        unrestored.block();
    ASSERT_GT (reference.peak (0, kRestoreBlock * 512), 0.01f);
    EXPECT_NE (reference.left, unrestored.left);
    int cutsAtRestore = 0;
    for (const auto& m : reference.midiOut)
        if (m.message.isControllerOfType (123) && m.sample == (int64_t) kRestoreBlock * 512)
            ++cutsAtRestore;
    EXPECT_GT (cutsAtRestore, 0);

    for (auto* run : { &atOnce, &later })
    {
        EXPECT_EQ (run->left, reference.left);
        EXPECT_EQ (run->right, reference.right);
        EXPECT_EQ (bytesOf (run->midiOut), bytesOf (reference.midiOut));
        EXPECT_EQ (run->proc.document.composition.strokes.size(), 2u);
        EXPECT_EQ (run->proc.windowSettings.penColour.load(), 4);
    }
}
