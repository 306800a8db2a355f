#pragma once

#include <cstdint>

namespace qz
{
// What a host said about its transport for one block. Hosts leave out different parts: some send
// no quarter-note position (only a sample time and a tempo), some send a position only when the
// transport changes, some round the position to ticks.
struct HostPosition
{
    bool present = false; // the host gave any position for this block
    bool playing = false;
    bool hasBpm = false;
    double bpm = 0.0;
    bool hasPpq = false;
    double ppq = 0.0;
    bool hasSample = false;
    int64_t sample = 0;
};

// The transport one block plays with.
struct TransportState
{
    bool playing = false;
    double ppq = 0.0; // position of the block's first sample, quarter notes
    double bpm = 120.0;
};

// Follows the host's transport from block to block and fills the gaps: a block without any
// position carries on with the last known transport (playing, tempo) from where the previous
// block ended; a block without a quarter-note position carries on from there too, or takes the
// position from the host's sample time and tempo when the sample time jumped (a locate); a
// position that does not move while the transport rolls is taken as missing. Real-time safe.
class TransportFollower
{
public:
    TransportState follow (const HostPosition& host, int numSamples, double sampleRate) noexcept;

    // Back to a fresh instance's state: stopped at position 0 and 120 beats per minute.
    void reset() noexcept;

    // Whether a host position says nothing at all: the VST3 wrapper hands such an empty one on
    // for a block the host gave no position (stopped, sample 0, no tempo, no musical position).
    static bool saysNothing (const HostPosition& host) noexcept;

private:
    bool known = false;
    bool playing = false;
    double bpm = 120.0;
    double nextPpq = 0.0; // where the previous block ended
    bool hasLastReportedPpq = false;
    double lastReportedPpq = 0.0;
    bool hasNextSample = false;
    int64_t nextSample = 0;
};
} // namespace qz
