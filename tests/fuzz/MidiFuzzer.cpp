// Plays arbitrary MIDI input into one long-lived instrument: byte streams read with running status
// (system exclusive, truncated messages, any channel and note), raw chunks exactly as a host might
// hand them over, in blocks of random sizes, with parameter, pen and transport changes in between.
// Besides the sanitizers' findings it stops on output that is not finite or beyond the limiter's
// ceiling, on a voice still held once every key is up (nothing is drawn here, so only keys hold
// voices), and on a MIDI-out note left on after the transport stopped.

#include "FuzzRig.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <limits>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
constexpr int kMaxSteps = 96;
constexpr int kMaxEventsPerBlock = 700; // past the driver's 512 live events

// Adds the messages of `bytes` read as a MIDI stream (running status, system exclusive) at `position`.
void addStream (juce::MidiBuffer& midi, const std::vector<uint8_t>& bytes, int position, uint8_t& runningStatus)
{
    int at = 0;
    const int size = static_cast<int> (bytes.size());
    while (at < size)
    {
        // A lone end-of-exclusive is no message: a host's MIDI reader drops it (the framework
        // asserts on it).
        if (bytes[(size_t) at] == 0xf7)
        {
            ++at;
            continue;
        }
        int used = 0;
        const juce::MidiMessage m (bytes.data() + at, size - at, used, runningStatus, 0.0, false);
        if (used <= 0)
        {
            ++at; // a data byte with no status to run on
            continue;
        }
        at += used;
        if (m.getRawDataSize() <= 0)
            continue;
        const uint8_t status = m.getRawData()[0];
        if (status >= 0x80 && status < 0xf0)
            runningStatus = status;
        else if (status >= 0xf0 && status < 0xf8)
            runningStatus = 0; // system messages end running status; real-time ones do not
        midi.addEvent (m, position);
    }
}

void playBlock (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    const int n = in.ConsumeIntegralInRange<int> (0, fuzzrig::kMaxBlock);
    const int events = in.ConsumeIntegralInRange<int> (0, kMaxEventsPerBlock);
    uint8_t runningStatus = 0;
    for (int e = 0; e < events && in.remaining_bytes() > 0; ++e)
    {
        // Positions may fall outside the block; the driver clamps them.
        const int position = in.ConsumeIntegralInRange<int> (-4, n + 4);
        const int kind = in.ConsumeIntegralInRange<int> (0, 3);
        if (kind == 0)
        {
            // A ready-made note message: the common case, cheap for the fuzzer to reach.
            const int channel = in.ConsumeIntegralInRange<int> (0, 15);
            const bool on = in.ConsumeBool();
            const uint8_t bytes[3] = { (uint8_t) ((on ? 0x90 : 0x80) | channel),
                                       (uint8_t) (in.ConsumeIntegral<uint8_t>() & 0x7f),
                                       (uint8_t) (in.ConsumeIntegral<uint8_t>() & 0x7f) };
            r.midi.addEvent (bytes, 3, position);
        }
        else
        {
            const auto bytes = in.ConsumeBytes<uint8_t> (in.ConsumeIntegralInRange<size_t> (1, 24));
            if (bytes.empty())
                break;
            if (kind == 1)
            {
                if (bytes[0] != 0xf7)                                                          // see addStream
                    r.midi.addEvent (bytes.data(), static_cast<int> (bytes.size()), position); // raw, maybe truncated
            }
            else
                addStream (r.midi, bytes, position, runningStatus);
        }
    }
    r.block (n);
}

void changeParameter (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    const auto& params = r.processor.getParameters();
    auto* p = params[in.ConsumeIntegralInRange<int> (0, params.size() - 1)];
    p->setValueNotifyingHost (in.ConsumeProbability<float>());
}

void changePen (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    // Out-of-range values too: the driver clamps what the window might hold.
    r.processor.windowSettings.penColour = in.ConsumeIntegralInRange<int> (-2, 10);
    r.processor.windowSettings.toolset = in.ConsumeIntegralInRange<int> (-1, 4);
}

void changeTransport (fuzzrig::Rig& r, FuzzedDataProvider& in)
{
    auto& head = r.head;
    switch (in.ConsumeIntegralInRange<int> (0, 3))
    {
        case 0: head.playing = in.ConsumeBool(); break;
        case 1: head.bpm = in.ConsumeFloatingPointInRange<double> (-10.0, 1000.0); break;
        case 2: head.ppq = in.ConsumeFloatingPointInRange<double> (-100.0, 1.0e6); break;
        default:
        {
            static constexpr double odd[] = { 0.0, std::numeric_limits<double>::quiet_NaN(),
                                              std::numeric_limits<double>::infinity(), 1.0e-9 };
            head.bpm = odd[in.ConsumeIntegralInRange<int> (0, 3)];
            break;
        }
    }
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
    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step)
    {
        switch (in.ConsumeIntegralInRange<int> (0, 5))
        {
            case 0:
            case 1:
            case 2: playBlock (r, in); break;
            case 3: changeParameter (r, in); break;
            case 4: changePen (r, in); break;
            default: changeTransport (r, in); break;
        }
    }
    // Whatever the transport did, the ending plays at a sane tempo.
    r.head.bpm = 120.0;
    r.releaseKeysAndStop (true);
    return 0;
}
