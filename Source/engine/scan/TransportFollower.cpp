/*
 * Keeps a running transport between blocks from HostPosition reports that may lack parts. When a
 * block says nothing, follow() plays on from the stored end position. Otherwise it picks a
 * position in order: a fresh host ppq, the predicted nextPpq when the sample time continues, or
 * the host sample time times tempo. It then stores where this block ends for the next call.
 */
#include "engine/scan/TransportFollower.h"

#include "common/HostValues.h"

#include <cmath>
#include <cstdlib>

namespace qz
{
void TransportFollower::reset() noexcept { *this = TransportFollower(); }

bool TransportFollower::saysNothing (const HostPosition& host) noexcept
{
    return ! host.playing && ! host.hasBpm && ! host.hasPpq && (! host.hasSample || host.sample == 0);
}

TransportState TransportFollower::follow (const HostPosition& host, int numSamples, double sampleRate) noexcept
{
    const double sr = saneSampleRate (sampleRate);
    const int n = numSamples > 0 ? numSamples : 0;

    if (! host.present || saysNothing (host))
    {
        // Returned before advancing, so the block starts where the previous one ended.
        const TransportState block { playing, nextPpq, bpm };
        if (playing)
        {
            nextPpq += n * bpm / 60.0 / sr;
            nextSample += n;
        }
        return block;
    }

    const double blockBpm = host.hasBpm ? saneBpm (host.bpm) : kDefaultBpm;
    const double ppqPerSample = blockBpm / 60.0 / sr;
    const bool rolling = known && playing && host.playing;

    const bool ppqGiven = host.hasPpq && std::isfinite (host.ppq);
    // A rolling transport whose position stands still gives no position, only a stale number.
    const bool stale = ppqGiven && rolling && hasLastReportedPpq && host.ppq == lastReportedPpq && n > 0;
    // A sample time within one sample of the prediction counts as continuing.
    const bool sampleContinues = ! host.hasSample || ! hasNextSample || std::llabs (host.sample - nextSample) <= 1;

    double ppq = 0.0;
    if (ppqGiven && ! stale)
        ppq = host.ppq;
    else if (known && sampleContinues)
        ppq = nextPpq;
    else if (host.hasSample)
        ppq = static_cast<double> (host.sample) * ppqPerSample;
    else
        ppq = known ? nextPpq : 0.0;

    known = true;
    playing = host.playing;
    bpm = blockBpm;
    // A stopped transport keeps its position for the next block.
    nextPpq = ppq + (playing ? n * ppqPerSample : 0.0);
    if (ppqGiven)
    {
        hasLastReportedPpq = true;
        lastReportedPpq = host.ppq;
    }
    hasNextSample = host.hasSample;
    nextSample = host.sample + (playing ? n : 0);
    return { playing, ppq, blockBpm };
}
} // namespace qz
