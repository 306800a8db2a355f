#include "engine/effects/OutputChain.h"

#include "common/Clamp.h"
#include "common/DspGuards.h"
#include "engine/effects/FractionalRead.h"
#include "engine/maths/Constants.h"
#include "engine/maths/FastTanh.h"
#include "engine/maths/PowBatch.h"
#include "engine/maths/SineBatch.h"

#include <algorithm>
#include <cmath>

namespace qz
{
namespace
{
constexpr float kSinThird = 0.8660254037844386f; // sin(2pi/3)

constexpr int32_t kMinScratch = 8192;
// Longer blocks are run through the reverb in pieces, so the scratch never has to grow.
constexpr int32_t kMaxScratch = 1 << 16;
constexpr int32_t kScratchSpare = 16;
constexpr double kDelayLineSeconds = 2.5;
constexpr double kChorusLineSeconds = 0.05;
constexpr int32_t kLineGuard = 8;
constexpr double kRampSeconds = 0.025;
// Samples whose signal-independent modulation is worked out ahead of the loop that uses it.
constexpr int32_t kPiece = 64;

// Far above anything the synthesizer can produce, yet low enough that no square or sum in the
// chain can overflow. A NaN enters as silence and an infinite sample as a very loud finite one,
// instead of poisoning the filters and the delay and reverb lines for good.
constexpr float kInputCeiling = 1.0e6f;
// Keeps the output gain finite for any control value; the limiter takes care of the rest.
constexpr float kOutputDbLimit = 120.0f;

constexpr float kChorusThreshold = 0.0005f;
constexpr float kDelayThreshold = 0.001f;
constexpr float kReverbThreshold = 0.0005f;
// The reverb's return at full space; it falls with the square of the space level.
constexpr float kReverbWet = 0.9f;

constexpr double kMinBpm = 20.0;
constexpr double kDelayGlide = 0.0005;

// The compressor acts above -16 dB of mean power (10^-1.6) at 2.5 : 1. Its gain
// 10^(-0.6 * over / 20) with over = 10 log10(power) + 16 is power^-0.3 * 10^-0.48.
constexpr float kCompKneePower = 0.025118864f;
constexpr float kCompGainScale = 0.33113112f;
constexpr float kCompExponent = -0.3f;
constexpr float kCompFloor = 1.0e-9f;

constexpr float kLimiterCeiling = 0.944f;
constexpr float kOutputClamp = 0.999f;

float poleForHz (double hz, double sampleRate) { return static_cast<float> (std::exp (-kTwoPi * hz / sampleRate)); }

float poleForSeconds (double seconds, double sampleRate)
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}

int32_t samplesFor (double seconds, double sampleRate) { return static_cast<int32_t> (seconds * sampleRate); }

float saneInput (float x) noexcept
{
    if (std::fabs (x) <= kInputCeiling)
        return x;
    return x > 0.0f ? kInputCeiling : (x < 0.0f ? -kInputCeiling : 0.0f);
}

// The output control's 0 dB plays at -3 dB.
float outputGainFor (float db) noexcept
{
    const float sane = std::isnan (db) ? 0.0f : clampf (db, -kOutputDbLimit, kOutputDbLimit);
    return std::pow (10.0f, (sane - 3.0f) / 20.0f);
}

float reverbWet (float space) noexcept { return kReverbWet * space * space; }

// 0.7 y + 1.25 (0.3 tanh(1.4 y) / 1.4) for each sample of a piece, in place.
void softClipBlock (float* y, int32_t n) noexcept
{
    float scaled[kPiece], t[kPiece];
    for (int32_t i = 0; i < n; ++i)
        scaled[i] = 1.4f * y[i];
    fastTanhBlock (scaled, t, n);
    for (int32_t i = 0; i < n; ++i)
        y[i] = 0.7f * y[i] + 1.25f * (0.3f * t[i] / 1.4f);
}

void advance (int32_t& index, int32_t length) noexcept
{
    if (++index >= length)
        index = 0;
}

// A dotted eighth note, 50 ms to 2.4 s. Any tempo that is not a number of at least 20 BPM
// (NaN, infinite, zero, negative or slower) plays at 20 BPM.
double delayTargetSamples (double bpm, double sampleRate) noexcept
{
    return clampd (60.0 / bpmAtLeast (bpm, kMinBpm) * 0.75, 0.05, 2.4) * sampleRate;
}

// After a stage wrote n samples into a pair of lines, up to the write position w.
void trackWrites (SilentRun& run, const std::vector<float>& a, const std::vector<float>& b, int32_t w,
                  int32_t n) noexcept
{
    const int32_t zeros = zerosWrittenLast (a.data(), static_cast<int32_t> (a.size()), w, n);
    run.update (zeros > 0 ? std::min (zeros, zerosWrittenLast (b.data(), static_cast<int32_t> (b.size()), w, n)) : 0,
                n);
}
// Writes a block into a pair of lines of the same length, sample by sample as the stages write,
// without reading them back: a stage below its threshold keeps its lines filled this way.
void record (std::vector<float>& lineL, std::vector<float>& lineR, int32_t& write, SilentRun& run, const float* left,
             const float* right, int32_t n) noexcept
{
    const auto len = static_cast<int32_t> (lineL.size());
    int32_t w = write;
    for (int32_t done = 0; done < n;)
    {
        const int32_t count = std::min (n - done, len - w);
        std::copy (left + done, left + done + count, lineL.begin() + w);
        std::copy (right + done, right + done + count, lineR.begin() + w);
        done += count;
        w += count;
        if (w >= len)
            w = 0;
    }
    write = w;
    trackWrites (run, lineL, lineR, w, n);
}
} // namespace

void OutputChain::prepare (double newSampleRate, int32_t maxBlock)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    dcCoef = poleForHz (18.0, sampleRate);
    sendCoef = poleForHz (220.0, sampleRate);
    compAttack = poleForSeconds (0.008, sampleRate);
    compRelease = poleForSeconds (0.18, sampleRate);
    limiterRelease = poleForSeconds (0.07, sampleRate);

    const auto scratch = static_cast<size_t> (std::clamp (maxBlock, kMinScratch, kMaxScratch) + kScratchSpare);
    reverbOutL.assign (scratch, 0.0f);
    reverbOutR.assign (scratch, 0.0f);
    reverbIn.assign (scratch, 0.0f);

    const auto delayLength = static_cast<size_t> (samplesFor (kDelayLineSeconds, sampleRate) + kLineGuard);
    delayL.assign (delayLength, 0.0f);
    delayR.assign (delayLength, 0.0f);
    delayWrite = 0;
    delaySamples = 0.0;
    delayLowpassR = delayLowpassL = 0.0f;

    reverb.prepare (sampleRate);

    chorusSampleRate = sampleRate;
    const auto chorusLength = static_cast<size_t> (samplesFor (kChorusLineSeconds, sampleRate) + kLineGuard);
    chorusL.assign (chorusLength, 0.0f);
    chorusR.assign (chorusLength, 0.0f);
    chorusWrite = 0;
    chorusPhase = 0.0f;

    const auto ramp = static_cast<int32_t> (std::floor (kRampSeconds * sampleRate));
    for (SmoothedLevel* level : { &spaceLevel, &outputGain, &delayLevel, &chorusLevel })
    {
        level->setRampLength (ramp);
        level->snap (0.0f);
    }
    outputGain.snap (outputGainFor (0.0f));

    clearState();
}

void OutputChain::clearState() noexcept
{
    dcOutL = dcOutR = dcInL = dcInR = 0.0f;
    sendOut = sendIn = 0.0f;
    compEnv = 0.0f;
    limiterGain = 1.0f;

    std::fill (delayL.begin(), delayL.end(), 0.0f);
    std::fill (delayR.begin(), delayR.end(), 0.0f);
    delayLowpassR = delayLowpassL = 0.0f;
    // The delay time starts afresh from the next tempo (no glide from the old one) and the
    // chorus LFO from its start, so a cleared chain sounds exactly like a freshly prepared one.
    delaySamples = 0.0;

    reverb.reset();

    std::fill (chorusL.begin(), chorusL.end(), 0.0f);
    std::fill (chorusR.begin(), chorusR.end(), 0.0f);
    chorusPhase = 0.0f;

    chorusRun.markSilent();
    delayRun.markSilent();
}

void OutputChain::snapControls (const ChainControls& controls) noexcept
{
    spaceLevel.snap (clamp01 (controls.space));
    outputGain.snap (outputGainFor (controls.output));
    delayLevel.snap (clamp01 (controls.decay));
    chorusLevel.snap (clamp01 (controls.chorus));
}

void OutputChain::setTargets (const ChainControls& controls) noexcept
{
    spaceLevel.setTarget (clamp01 (controls.space));
    outputGain.setTarget (outputGainFor (controls.output));
    delayLevel.setTarget (clamp01 (controls.decay));
    chorusLevel.setTarget (clamp01 (controls.chorus));
}

void OutputChain::process (float* left, float* right, int32_t numSamples, const ChainControls& controls) noexcept
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    setTargets (controls);
    SmoothedLevel space = spaceLevel;
    if (quietWithSpace (space.skip (numSamples)) && isSilentBlock (left, numSamples)
        && isSilentBlock (right, numSamples))
        skipSilence (numSamples, controls.bpm);
    else
        runStages (left, right, numSamples, controls.bpm);
}

void OutputChain::processEveryStage (float* left, float* right, int32_t numSamples,
                                     const ChainControls& controls) noexcept
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    setTargets (controls);
    runStages (left, right, numSamples, controls.bpm);
}

void OutputChain::runStages (float* left, float* right, int32_t n, double bpm) noexcept
{
    dynamics (left, right, n);
    chorusStage (left, right, n);
    delayStage (left, right, n, bpm);
    reverbStage (left, right, n);
    outputStage (left, right, n);
}

bool OutputChain::isQuiet() const noexcept
{
    return quietWithSpace (spaceLevel.current) && quietWithSpace (spaceLevel.target);
}

bool OutputChain::quietWithSpace (float space) const noexcept
{
    for (float state : { dcInL, dcInR, dcOutL, dcOutR, compEnv, delayLowpassL, delayLowpassR })
        if (! isPositiveZero (state))
            return false;
    return chorusRun.covers (std::max (chorusL.size(), chorusR.size()))
           && delayRun.covers (std::max (delayL.size(), delayR.size())) && reverbQuiet (space);
}

// A reverb that does not run keeps its tail frozen and adds nothing, whatever the tail holds.
bool OutputChain::reverbQuiet (float space) const noexcept
{
    const float wet = reverbWet (space);
    return ! (wet > kReverbThreshold) || (isPositiveZero (sendIn) && isPositiveZero (sendOut) && reverb.isSilent());
}

// What the stages do with a block of silence when nothing is left in them: the compressor and the
// filters stay at rest and every sample stays a zero, so only the positions, phases and levels move
// on, step for step as the stages move them.
void OutputChain::skipSilence (int32_t n, double bpm) noexcept
{
    const auto skip = [n] (int32_t& index, size_t length) {
        if (length > 0)
            index = static_cast<int32_t> ((static_cast<int64_t> (index) + n) % static_cast<int64_t> (length));
    };

    const float c = chorusLevel.skip (n);
    if (! chorusL.empty())
    {
        if (c > kChorusThreshold)
        {
            const float inc = static_cast<float> (0.42 / chorusSampleRate);
            float phase = chorusPhase;
            for (int32_t i = 0; i < n; ++i)
            {
                phase += inc;
                if (phase >= 1.0f)
                    phase -= std::floor (phase);
            }
            chorusPhase = phase;
        }
        skip (chorusWrite, chorusL.size());
        chorusRun.update (n, n);
    }

    const float d = clamp01 (delayLevel.skip (n));
    if (! delayL.empty())
    {
        if (d > kDelayThreshold)
        {
            const double target = delayTargetSamples (bpm, sampleRate);
            double time = delaySamples > 0.0 ? delaySamples : target;
            for (int32_t i = 0; i < n; ++i)
            {
                const double next = time + (target - time) * kDelayGlide;
                if (next == time)
                    break; // settled: every further step gives the same value
                time = next;
            }
            delaySamples = time;
        }
        skip (delayWrite, delayL.size());
        delayRun.update (n, n);
    }

    const float s = spaceLevel.skip (n);
    const float wet = reverbWet (s);
    if (wet > kReverbThreshold && ! reverbIn.empty())
    {
        reverb.setSpace (s);
        reverb.skipSilence (n);
    }

    // The output gain ramps on and the limiter recovers toward unity, as over any silent block.
    SmoothedLevel gain = outputGain;
    for (int32_t i = 0; i < n && (i == 0 || gain.stepsLeft > 0); ++i)
        gain.next();
    outputGain = gain;
    float limiter = limiterGain;
    const float recovery = 1.0f - limiterRelease;
    for (int32_t i = 0; i < n; ++i)
    {
        float next = limiter;
        if (limiter > 1.0f)
            next = 1.0f;
        else
            next += (1.0f - limiter) * recovery;
        if (next == limiter)
            break;
        limiter = next;
    }
    limiterGain = limiter;
}

// DC blocker, soft clipper and a stereo-linked compressor on the mean power of both sides.
void OutputChain::dynamics (float* left, float* right, int32_t n) noexcept
{
    float inL = dcInL, inR = dcInR, outL = dcOutL, outR = dcOutR, env = compEnv;
    const float coef = dcCoef;
    // 1 - k for the attack's and the release's k, out of the envelope's chain of steps.
    const float towardAttack = 1.0f - compAttack, towardRelease = 1.0f - compRelease;

    // In pieces, each step over the whole piece: the filters' and the envelope's recursions run in
    // loops of their own, apart from the clipper's and the gain's library calls.
    float clipL[kPiece], clipR[kPiece], level[kPiece], powered[kPiece];
    for (int32_t start = 0; start < n; start += kPiece)
    {
        const int32_t count = std::min (kPiece, n - start);
        float* l = left + start;
        float* r = right + start;

        for (int32_t i = 0; i < count; ++i)
        {
            const float xL = saneInput (l[i]);
            const float xR = saneInput (r[i]);
            outL = flushTiny (xL - inL + coef * outL);
            outR = flushTiny (xR - inR + coef * outR);
            inL = xL;
            inR = xR;
            clipL[i] = outL;
            clipR[i] = outR;
        }

        softClipBlock (clipL, count);
        softClipBlock (clipR, count);

        for (int32_t i = 0; i < count; ++i)
        {
            const float cL = clipL[i];
            const float cR = clipR[i];
            const float power = (cL * cL + cR * cR) * 0.5f;
            env = flushTiny (env + (power > env ? towardAttack : towardRelease) * (power - env));
            level[i] = env + kCompFloor;
        }

        powBatch (level, kCompExponent, powered, count);
        for (int32_t i = 0; i < count; ++i)
        {
            const float e = level[i];
            const float gain = e > kCompKneePower ? kCompGainScale * powered[i] : 1.0f;
            l[i] = clipL[i] * gain;
            r[i] = clipR[i] * gain;
        }
    }

    dcInL = inL;
    dcInR = inR;
    dcOutL = outL;
    dcOutR = outR;
    compEnv = env;
}

namespace
{
// The chorus's three read positions for each sample of a piece, split ahead of the loop that reads
// them: they follow its LFOs, which do not depend on the signal.
struct ChorusTaps
{
    int whole1[kPiece], whole2[kPiece], whole3[kPiece];
    float frac1[kPiece], frac2[kPiece], frac3[kPiece];
};

// The LFO, which moves phase on by inc per sample, sweeps the three taps around 11, 12.7 and 14.4 ms
// by depthMs; they sit a third of a cycle apart, so sin(a + 2pi/3) and sin(a + 4pi/3) follow from
// sin(a) and cos(a).
void chorusTaps (float& phase, float inc, float depthMs, float msToSamples, int32_t len, int32_t count,
                 ChorusTaps& taps) noexcept
{
    float angles[kPiece], sines[kPiece], cosines[kPiece];
    for (int32_t i = 0; i < count; ++i)
    {
        phase += inc;
        if (phase >= 1.0f)
            phase -= std::floor (phase);
        angles[i] = kTwoPiF * phase;
    }
    sinCosBatch (angles, sines, cosines, count);

    for (int32_t i = 0; i < count; ++i)
    {
        const float sinA = sines[i];
        const float cosA = cosines[i];
        const float e1 = sinA * depthMs + 11.0f;
        const float e2 = (kSinThird * cosA - 0.5f * sinA) * depthMs + 12.7f;
        const float e3 = (-kSinThird * cosA - 0.5f * sinA) * depthMs + 14.4f;
        const SplitDelay d1 = splitDelay (len, e1 * msToSamples);
        const SplitDelay d2 = splitDelay (len, e2 * msToSamples);
        const SplitDelay d3 = splitDelay (len, e3 * msToSamples);
        taps.whole1[i] = d1.whole;
        taps.frac1[i] = d1.frac;
        taps.whole2[i] = d2.whole;
        taps.frac2[i] = d2.frac;
        taps.whole3[i] = d3.whole;
        taps.frac3[i] = d3.frac;
    }
}

// Each sample into the lines at w, then the three taps mixed into both sides.
void chorusMix (float* lineL, float* lineR, int32_t len, int32_t& w, float* l, float* r, int32_t count,
                const ChorusTaps& taps, float mix) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        lineL[w] = l[i];
        lineR[w] = r[i];
        const float t1 = readFraction (lineL, len, w, taps.whole1[i], taps.frac1[i]);
        const float t2 = readFraction (lineR, len, w, taps.whole2[i], taps.frac2[i]);
        const float t3 = readFraction (lineL, len, w, taps.whole3[i], taps.frac3[i]);

        l[i] += mix * (0.8f * t1 + 0.3f * t2 + 0.5f * t3);
        r[i] += mix * (0.3f * t1 + 0.8f * t2 + 0.5f * t3);
        advance (w, len);
    }
}
} // namespace

void OutputChain::chorusStage (float* left, float* right, int32_t n) noexcept
{
    const float c = chorusLevel.skip (n);
    const auto len = static_cast<int32_t> (chorusL.size());
    if (len == 0)
        return;

    // Below its threshold the chorus only keeps its lines filled, so turning it up starts from
    // the recent signal instead of silence.
    if (c <= kChorusThreshold)
    {
        record (chorusL, chorusR, chorusWrite, chorusRun, left, right, n);
        return;
    }

    int32_t w = chorusWrite;
    const float depthMs = 3.2f * c;
    const float inc = static_cast<float> (0.42 / chorusSampleRate);
    const float msToSamples = static_cast<float> (0.001 * chorusSampleRate);
    const float mix = 0.25f * c;
    float phase = chorusPhase;
    ChorusTaps taps;
    for (int32_t start = 0; start < n; start += kPiece)
    {
        const int32_t count = std::min (kPiece, n - start);
        chorusTaps (phase, inc, depthMs, msToSamples, len, count, taps);
        chorusMix (chorusL.data(), chorusR.data(), len, w, left + start, right + start, count, taps, mix);
    }

    chorusPhase = phase;
    chorusWrite = w;
    trackWrites (chorusRun, chorusL, chorusR, w, n);
}

namespace
{
// What the delay's loop needs of a piece: the echoes read from both lines, and their low-passed
// copies that feed the other line.
struct DelayReads
{
    float readL[kPiece], readR[kPiece], lowsL[kPiece], lowsR[kPiece];
};

// The echoes of count samples from read position r, the time gliding towards target, both
// low-passes (gain g) moved on.
void delayReads (const float* lineL, const float* lineR, int32_t len, int32_t r, int32_t count, double target,
                 double& time, float g, float& lowL, float& lowR, DelayReads& reads) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        time += (target - time) * kDelayGlide;
        const float xL = readBehind (lineL, len, r, time);
        const float xR = readBehind (lineR, len, r, time);
        lowR = flushTiny (lowR + (xR - lowR) * g);
        lowL = flushTiny (lowL + (xL - lowL) * g);
        reads.readL[i] = xL;
        reads.readR[i] = xR;
        reads.lowsL[i] = lowL;
        reads.lowsR[i] = lowR;
        advance (r, len);
    }
}
} // namespace

// Ping-pong delay: each line is fed from the other line's low-passed, gently saturated output,
// so the echoes alternate between the sides and darken as they repeat.
void OutputChain::delayStage (float* left, float* right, int32_t n, double bpm) noexcept
{
    const float d = clamp01 (delayLevel.skip (n));
    const auto len = static_cast<int32_t> (delayL.size());
    if (len == 0)
        return;

    // Below its threshold the delay keeps recording, so turning it up replays the last seconds.
    if (d <= kDelayThreshold)
    {
        record (delayL, delayR, delayWrite, delayRun, left, right, n);
        return;
    }

    float* lineL = delayL.data();
    float* lineR = delayR.data();
    int32_t w = delayWrite;

    const double target = delayTargetSamples (bpm, sampleRate);
    double time = delaySamples > 0.0 ? delaySamples : target;
    const float wet = 0.45f * d + 0.15f;
    const float feedback = 0.52f * d + 0.3f;
    const float share = 0.5f * d + 0.35f;
    const float g = clampf ((3800.0f - 2600.0f * d) / static_cast<float> (sampleRate) * kTwoPiF, 0.0f, 1.0f);
    // (1 - share) v + 0.4 share tanh(2.5 v), given the tanh.
    const auto saturate = [share] (float v, float t) { return (1.0f - share) * v + 0.4f * share * t; };
    float lowL = delayLowpassL, lowR = delayLowpassR;

    // The echoes of a piece are read ahead of the saturated feedback written back, which keeps the
    // loop that calls the saturator short. A piece is never longer than the shortest delay in it
    // (the time glides monotonically towards its target), so no read meets a sample written in
    // the same piece: the two loops see the lines exactly as one loop over the samples would.
    DelayReads reads;
    float scaledL[kPiece], scaledR[kPiece], tanhL[kPiece], tanhR[kPiece];
    for (int32_t start = 0; start < n;)
    {
        const double shortest = clampd (std::min (time, target), 0.0, static_cast<double> (len - 2));
        const int32_t count = std::min ({ n - start, kPiece, std::max (static_cast<int32_t> (shortest), 1) });
        delayReads (lineL, lineR, len, w, count, target, time, g, lowL, lowR, reads);

        for (int32_t i = 0; i < count; ++i)
        {
            scaledR[i] = 2.5f * reads.lowsR[i];
            scaledL[i] = 2.5f * reads.lowsL[i];
        }
        fastTanhBlock (scaledR, tanhR, count);
        fastTanhBlock (scaledL, tanhL, count);

        float* l = left + start;
        float* rt = right + start;
        for (int32_t i = 0; i < count; ++i)
        {
            lineL[w] = saturate (reads.lowsR[i], tanhR[i]) * feedback + l[i];
            lineR[w] = saturate (reads.lowsL[i], tanhL[i]) * feedback + rt[i];
            l[i] += reads.readL[i] * wet;
            rt[i] += reads.readR[i] * wet;
            advance (w, len);
        }
        start += count;
    }

    delaySamples = time;
    delayLowpassL = lowL;
    delayLowpassR = lowR;
    delayWrite = w;
    trackWrites (delayRun, delayL, delayR, w, n);
}

// The reverb is fed the mid signal through a 220 Hz high-pass. While its level is inaudible it
// does not run at all, and its tail waits, frozen, for the level to come back.
void OutputChain::reverbStage (float* left, float* right, int32_t n) noexcept
{
    const float s = spaceLevel.skip (n);
    const float wet = reverbWet (s);
    const auto capacity = static_cast<int32_t> (reverbIn.size());
    if (! (wet > kReverbThreshold) || capacity == 0)
        return;

    reverb.setSpace (s);

    float in = sendIn, out = sendOut;
    const float coef = sendCoef;
    for (int32_t start = 0; start < n; start += capacity)
    {
        const int32_t count = std::min (capacity, n - start);
        float* l = left + start;
        float* r = right + start;
        for (int32_t i = 0; i < count; ++i)
        {
            const float m = (l[i] + r[i]) * 0.5f;
            out = flushTiny (m - in + coef * out);
            in = m;
            reverbIn[static_cast<size_t> (i)] = out;
        }
        reverb.process (reverbIn.data(), reverbOutL.data(), reverbOutR.data(), count);
        for (int32_t i = 0; i < count; ++i)
        {
            l[i] += reverbOutL[static_cast<size_t> (i)] * wet;
            r[i] += reverbOutR[static_cast<size_t> (i)] * wet;
        }
    }
    sendIn = in;
    sendOut = out;
}

// Output gain, ramped per sample, then a peak limiter with instant attack and a final clamp.
void OutputChain::outputStage (float* left, float* right, int32_t n) noexcept
{
    SmoothedLevel gain = outputGain;
    float limiter = limiterGain;
    const float recovery = 1.0f - limiterRelease;

    for (int32_t i = 0; i < n; ++i)
    {
        const float g = gain.next();
        const float xL = left[i] * g;
        const float xR = right[i] * g;
        const float peak = std::max (std::fabs (xL), std::fabs (xR));
        const float u = peak > kLimiterCeiling ? kLimiterCeiling / peak : 1.0f;
        if (limiter > u)
            limiter = u;
        else
            limiter += (u - limiter) * recovery;
        left[i] = flushTiny (clampf (xL * limiter, -kOutputClamp, kOutputClamp));
        right[i] = flushTiny (clampf (xR * limiter, -kOutputClamp, kOutputClamp));
    }

    outputGain = gain;
    limiterGain = limiter;
}
} // namespace qz
