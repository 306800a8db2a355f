#include "engine/synth/VoiceLanes.h"

#include "engine/maths/CpuFeatures.h"
#include "engine/maths/SineTable.h"
#include "engine/synth/NoiseLanes.h"
#include "engine/synth/OscillatorLanes.h"
#include "engine/synth/PartialLanes.h"
#include "engine/synth/StringLanes.h"
#include "engine/synth/VoiceSpans.h"

#include <algorithm>
#include <cmath>

// Voices side by side. The voices are independent of each other until they add into the bus, so a
// chunk is rendered group by group, each group of up to four voices stepping through the same
// spans (the shortest span any of them needs; a span cut shorter gives the same samples), and
// their mono outputs are panned into the bus afterwards in index order.

namespace qz
{
namespace
{
using namespace spans;

constexpr double kLanePhaseLimit = 549755813888.0; // 2^39 cycles: phase * table size stays below 2^52
constexpr double kLaneIncLimit = 1048576.0;        // so a whole chunk cannot pass 2^52 either

// The lane kernel covers phases that only grow, well inside the exact range of its index trick.
bool partialsFitLanes (const Voice& v) noexcept
{
    for (int k = 0; k < v.partialCount; ++k)
        if (! (v.partialPhase[k] >= 0.0 && v.partialPhase[k] < kLanePhaseLimit && v.partialInc[k] >= 0.0
               && v.partialInc[k] < kLaneIncLimit))
            return false;
    return v.partialCount > 0;
}

// The same for the FM pair, whose carrier phase also takes the modulation (at most 0.12 times the
// index either way) and so may dip below zero.
bool fmFitsLanes (const Voice& v) noexcept
{
    return v.fmCarrierPhase >= 0.0 && v.fmCarrierPhase < kLanePhaseLimit && v.fmModPhase >= 0.0
           && v.fmModPhase < kLanePhaseLimit && v.fmCarrierInc >= 0.0 && v.fmCarrierInc < kLaneIncLimit
           && v.fmModInc >= 0.0 && v.fmModInc < kLaneIncLimit && std::abs (v.fmIndex) < 1.0e6f;
}

int laneOrder (const Voice& v) noexcept
{
    const int wave = v.subtractiveOn ? v.instrument->wave : kWaveNone;
    return (wave + 1) * 128 + (v.stringOn ? 64 : 0) + v.partialCount * 2 + (v.fmIndex > kFmFloor ? 1 : 0);
}

// Where in the control rhythm the voice's steps fall, or -1 for a voice that runs none.
int controlRhythm (const Voice& v) noexcept
{
    return controlGateOpen (v) ? static_cast<int> (static_cast<uint32_t> (v.controlCounter) % kControlInterval) : -1;
}

// A group's spans end at every control step of any of its voices, so voices whose steps fall apart
// would cut each other's spans short: each rhythm gets groups of its own. The voices without steps
// cut nothing and join the rhythm most voices share.
void rhythmsOf (const Voice* voices, int count, int* rhythm) noexcept
{
    int voicesOn[kControlInterval] = {};
    for (int v = 0; v < count; ++v)
        if (voices[v].active)
        {
            rhythm[v] = controlRhythm (voices[v]);
            voicesOn[rhythm[v] < 0 ? 0 : rhythm[v]] += rhythm[v] < 0 ? 0 : 1;
        }
    int common = 0;
    for (int r = 1; r < kControlInterval; ++r)
        common = voicesOn[r] > voicesOn[common] ? r : common;
    for (int v = 0; v < count; ++v)
        rhythm[v] = rhythm[v] < 0 ? common : rhythm[v];
}

// The voices of a group that one lane kernel runs side by side, with their running sums. Lanes past
// the used ones repeat voice 0 into a scratch sum; the kernel stores back only the used ones.
struct LaneGroup
{
    static constexpr int kLanes = 4;
    static_assert (kNoiseLanes == kLanes && kStringLanes == kLanes && kOscillatorLanes == kLanes);

    Voice* voices[kLanes];
    float* sums[kLanes];
    int used = 0;

    // Takes the group's voices that sound the whole span and pass fits; true when two or more do.
    template <typename Fits> bool gather (Voice* all, const int* ids, int size, const int* sounding, int len,
                                          Span* spans, float* scratchSum, Fits&& fits) noexcept
    {
        for (int j = 0; j < size; ++j)
        {
            Voice& v = all[ids[j]];
            if (sounding[j] == len && fits (v))
            {
                voices[used] = &v;
                sums[used++] = spans[j].sum;
            }
        }
        if (used < 2)
            return false;
        for (int l = used; l < kLanes; ++l)
        {
            voices[l] = voices[0];
            sums[l] = scratchSum;
        }
        return true;
    }
};

// The spans and lanes a group renders into, which the blocks write through pointers. They live
// apart from GroupRender, whose own counts and flags then stay out of the blocks' reach and in
// registers.
struct GroupScratch
{
    Span spans[kPartialLanes];
    PartialLane lanes[kPartialLanes];
    float dummySum[kSpan], dummySaw[kSpan];
};

// One group of up to kPartialLanes voices through one chunk, span by span. Each span runs every
// voice's blocks in their order: the partials and the FM pair, then the oscillators, the noise
// and the string (side by side where two or more voices can share the lanes, the rest alone),
// then the output stage into the voice's row of mono.
class GroupRender
{
public:
    GroupRender (Voice* allVoices, const int* groupIds, int groupSize, float toneLevel,
                 GroupScratch& groupScratch) noexcept
        : voices (allVoices), ids (groupIds), size (groupSize), tone (toneLevel), spans (groupScratch.spans),
          lanes (groupScratch.lanes), dummySum (groupScratch.dummySum), dummySaw (groupScratch.dummySaw)
    {
        for (int j = 0; j < size; ++j)
        {
            members[j] = &voices[ids[j]];
            live[j] = true;
        }
    }

    // Renders n samples into the voices' rows of mono; soundEnd gets how many of them each voice
    // produced.
    void run (int n, VoiceLaneScratch& scratch, int* soundEnd) noexcept
    {
        for (int pos = 0; pos < n;)
        {
            const int len = beginSpan (n - pos);
            if (len == 0)
                return;
            startEnvelopes (len);
            partialsAndFm (len);
            oscillators (len);
            noises (len);
            strings (len);
            finishSpan (pos, scratch, soundEnd);
            pos += len;
        }
    }

private:
    Voice& voice (int j) noexcept { return *members[j]; }

    // The voices due a control step here take it together; returns how far the span reaches (0
    // when no voice of the group still sounds).
    int beginSpan (int remaining) noexcept
    {
        bool gateWasOpen[kPartialLanes];
        Voice* due[kPartialLanes];
        int dueCount = 0;
        for (int j = 0; j < size; ++j)
            if (live[j])
            {
                gateWasOpen[j] = controlGateOpen (voice (j));
                if (controlStepDue (voice (j)))
                    due[dueCount++] = &voice (j);
            }
        if (dueCount > 0)
            controlStepGroup (due, dueCount);

        int len = remaining;
        int liveCount = 0;
        for (int j = 0; j < size; ++j)
            if (live[j])
            {
                start[j] = spanAfterControl (voice (j), remaining, gateWasOpen[j]);
                len = start[j].len < len ? start[j].len : len;
                ++liveCount;
            }
        return liveCount == 0 ? 0 : len;
    }

    // The envelopes and the control counters; the voices whose partials (and FM pair) can run in
    // the lanes for the whole span join them.
    void startEnvelopes (int len) noexcept
    {
        laned = 0;
        for (int j = 0; j < size; ++j)
        {
            sounding[j] = 0;
            done[j] = DoneBlocks {};
            joined[j] = false;
            if (! live[j])
                continue;
            Voice& v = voice (j);
            sounding[j] = envelopeSpan (v, spans[j].env, len);
            // A voice that ends inside the span keeps its own span length for the counter, as alone.
            commitSpan (v, start[j], v.active ? len : start[j].len);
            if (sounding[j] == len && partialsFitLanes (v))
                joinPartialLanes (v, j);
        }
        useLanes = laned >= 2;
    }

    void joinPartialLanes (Voice& v, int j) noexcept
    {
        joined[j] = true;
        PartialLane& l = lanes[laned++];
        l = PartialLane { v.partialPhase, v.partialAmp, v.partialInc, v.partialSustain, v.partialDecay,
                          v.partialCount, v.glideMode,  spans[j].sum, spans[j].saw };
        done[j].fm = v.fmIndex > kFmFloor && fmFitsLanes (v);
        if (! done[j].fm)
            return;
        l.fmCarrierPhase = &v.fmCarrierPhase;
        l.fmModPhase = &v.fmModPhase;
        l.fmIndex = &v.fmIndex;
        l.fmCarrierInc = v.fmCarrierInc;
        l.fmModInc = v.fmModInc;
        l.fmLevel = v.fmLevel;
        l.fmDecay = v.fmDecay;
    }

    // The partials in the lanes when two or more voices share them (one FM pair alone runs faster
    // outside), the rest alone.
    void partialsAndFm (int len) noexcept
    {
        int fmLaned = 0;
        for (int l = 0; l < laned; ++l)
            fmLaned += lanes[l].fmIndex != nullptr ? 1 : 0;
        if (fmLaned == 1)
        {
            for (int j = 0; j < size; ++j)
                done[j].fm = false;
            for (int l = 0; l < laned; ++l)
                lanes[l].fmIndex = nullptr;
        }
        if (useLanes)
        {
            // Lanes without a voice run no partials into a scratch of their own.
            const PartialLane idle { nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, dummySum, dummySaw };
            std::fill (lanes + laned, lanes + kPartialLanes, idle);
            partialSumLanes (lanes, len, tone, tone * 0.6f > 0.0f);
        }

        for (int j = 0; j < size; ++j)
        {
            if (sounding[j] == 0)
                continue;
            Voice& v = voice (j);
            const bool inLanes = useLanes && joined[j];
            if (! inLanes)
                partialsSpan (v, spans[j], sounding[j], tone);
            if (! (inLanes && done[j].fm) && v.fmIndex > kFmFloor)
                fmSpan (v, spans[j].sum, sounding[j]);
            done[j].fm = true;
        }
    }

    // The oscillators of each wave side by side where two or more voices can share the lanes, then
    // the others alone, all before the noise.
    void oscillators (int len) noexcept
    {
        int count = 0;
        for (int j = 0; j < size; ++j)
            count += sounding[j] > 0 && voice (j).subtractiveOn ? 1 : 0;
        for (int wave = kWaveSine; wave <= kWaveNarrowPulse && count >= 2; ++wave)
            oscillatorsInLanes (wave, len);
        for (int j = 0; j < size; ++j)
        {
            if (sounding[j] > 0 && ! done[j].oscillator && voice (j).subtractiveOn)
                oscillatorSpan (voice (j), spans[j].sum, sounding[j]);
            done[j].oscillator = true;
        }
    }

    void oscillatorsInLanes (int wave, int len) noexcept
    {
        static const float kNoModulation[kSpan] = {};
        LaneGroup group;
        if (! group.gather (voices, ids, size, sounding, len, spans, dummySum, [wave] (const Voice& v) noexcept {
                return v.subtractiveOn && v.instrument->wave == wave && oscillatorFitsLanes (v);
            }))
            return;
        const float* mods[LaneGroup::kLanes];
        float modulation[LaneGroup::kLanes][kSpan];
        for (int l = 0; l < group.used; ++l)
        {
            mods[l] = kNoModulation;
            if (group.voices[l]->pwmDepth > 0.0f)
            {
                pulseWidthSpan (*group.voices[l], modulation[l], len);
                mods[l] = modulation[l];
            }
        }
        for (int l = group.used; l < LaneGroup::kLanes; ++l)
            mods[l] = mods[0];
        oscillatorLanes (group.voices, group.used, group.sums, mods, len);
        markDone (group, &DoneBlocks::oscillator);
    }

    // The attack noise side by side where two or more voices still sound one, then the rest of the
    // blocks up to the string alone.
    void noises (int len) noexcept
    {
        LaneGroup group;
        if (group.gather (voices, ids, size, sounding, len, spans, dummySum,
                          [] (const Voice& v) noexcept { return v.clickAmp > kClickFloor; }))
        {
            noiseLanes (group.voices, group.used, group.sums, len);
            markDone (group, &DoneBlocks::noise);
        }
        for (int j = 0; j < size; ++j)
            if (sounding[j] > 0)
                spanBeforeString (voice (j), spans[j], sounding[j], tone, done[j]);
    }

    void strings (int len) noexcept
    {
        LaneGroup group;
        if (! group.gather (voices, ids, size, sounding, len, spans, dummySum,
                            [] (const Voice& v) noexcept { return stringFitsLanes (v); }))
            return;
        stringLanes (group.voices, group.used, group.sums, len);
        markDone (group, &DoneBlocks::string);
    }

    // The output stage of every sounding voice into its row of mono from pos.
    void finishSpan (int pos, VoiceLaneScratch& scratch, int* soundEnd) noexcept
    {
        for (int j = 0; j < size; ++j)
        {
            Voice& v = voice (j);
            if (sounding[j] > 0)
            {
                spanFromString (v, spans[j], sounding[j], scratch.mono[ids[j]] + pos, done[j]);
                soundEnd[ids[j]] = pos + sounding[j];
            }
            live[j] = live[j] && v.active;
        }
    }

    // Marks done the voices of the group that ran in the lanes.
    void markDone (const LaneGroup& group, bool DoneBlocks::*block) noexcept
    {
        for (int j = 0; j < size; ++j)
            for (int l = 0; l < group.used; ++l)
                done[j].*block = done[j].*block || group.voices[l] == &voice (j);
    }

    Voice* const voices;
    const int* const ids;
    const int size;
    const float tone;
    Span* const spans;
    PartialLane* const lanes;
    float* const dummySum;
    float* const dummySaw;
    Voice* members[kPartialLanes];
    bool live[kPartialLanes];
    SpanStart start[kPartialLanes];
    int sounding[kPartialLanes];
    DoneBlocks done[kPartialLanes];
    bool joined[kPartialLanes]; // the voice's partials are among the lanes
    int laned = 0;
    bool useLanes = false;
};

// Voices with the same oscillator wave, with strings, and with the same number of partials side by
// side waste the fewest lanes, and those with an FM pair sounding share its lanes; but first,
// voices stepping at the same samples. Writes the active voices' indexes in that order into ids
// and their keys into keys; returns how many.
constexpr int kRhythmKey = 1024; // above every laneOrder

int orderForLanes (const Voice* voices, int count, int* ids, int* keys) noexcept
{
    int rhythm[kMaxLaneVoices];
    rhythmsOf (voices, count, rhythm);
    int active = 0;
    for (int v = 0; v < count; ++v)
    {
        if (! voices[v].active)
            continue;
        const int key = rhythm[v] * kRhythmKey + laneOrder (voices[v]);
        int at = active++;
        for (; at > 0 && keys[at - 1] < key; --at)
        {
            ids[at] = ids[at - 1];
            keys[at] = keys[at - 1];
        }
        ids[at] = v;
        keys[at] = key;
    }
    return active;
}

// Each voice's mono output panned into the bus, in index order.
void panIntoBus (const Voice* voices, int count, const VoiceLaneScratch& scratch, const int* soundEnd, float* left,
                 float* right) noexcept
{
    for (int v = 0; v < count; ++v)
    {
        const float pl = voices[v].panLeft, pr = voices[v].panRight;
        const float* h = scratch.mono[v];
        for (int i = 0; i < soundEnd[v]; ++i)
        {
            left[i] += pl * h[i];
            right[i] += pr * h[i];
        }
    }
}
} // namespace

bool voiceLanesSupported() noexcept
{
    static const bool hasAvx2 = cpuHasAvx2();
    return hasAvx2;
}

void renderVoicesInLanes (Voice* voices, int count, float* left, float* right, int numSamples,
                          const SynthControls& controls, VoiceLaneScratch& scratch) noexcept
{
    count = count < kMaxLaneVoices ? count : kMaxLaneVoices;
    if (numSamples <= 0 || ! voiceLanesSupported())
    {
        for (int v = 0; v < count; ++v)
            voices[v].render (left, right, numSamples, controls);
        return;
    }

    ensureSineTable();
    for (int v = 0; v < count; ++v)
        if (voices[v].active)
            startBlock (voices[v], controls);

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += kLaneChunk)
    {
        const int n = numSamples - chunkStart < kLaneChunk ? numSamples - chunkStart : kLaneChunk;
        int ids[kMaxLaneVoices], keys[kMaxLaneVoices], soundEnd[kMaxLaneVoices] = {};
        GroupScratch groupScratch;
        const int active = orderForLanes (voices, count, ids, keys);
        if (active == 0)
            break;
        for (int g = 0, size = 0; g < active; g += size)
        {
            for (size = 1;
                 size < kPartialLanes && g + size < active && keys[g + size] / kRhythmKey == keys[g] / kRhythmKey;)
                ++size;
            GroupRender (voices, ids + g, size, controls.tone, groupScratch).run (n, scratch, soundEnd);
        }
        panIntoBus (voices, count, scratch, soundEnd, left + chunkStart, right + chunkStart);
    }

    for (int v = 0; v < count; ++v)
        endBlock (voices[v]);
}
} // namespace qz
