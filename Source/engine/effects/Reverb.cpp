#include "engine/effects/Reverb.h"

#include "common/Clamp.h"
#include "common/DspGuards.h"
#include "engine/effects/FractionalRead.h"
#include "engine/maths/Constants.h"
#include "engine/maths/SineBatch.h"

#include <algorithm>
#include <cmath>

namespace qz
{
namespace
{
constexpr float kDiffusion = 0.62f;
constexpr float kStartPhases[4] = { 0.0f, 0.25f, 0.5f, 0.75f };
constexpr double kDiffuserSeconds[4] = { 0.0137, 0.0193, 0.0271, 0.0349 };
constexpr double kLineSeconds[4] = { 0.0613, 0.0741, 0.0897, 0.1039 };
constexpr double kLfoHz[4] = { 0.31, 0.48, 0.65, 0.82 };
constexpr double kModMarginSeconds = 0.04;
constexpr double kMaxPreDelaySeconds = 0.12;
constexpr int kMinLength = 4;
constexpr int kGuard = 8;  // spare samples beyond the longest read
constexpr int kPiece = 64; // samples whose modulation is worked out ahead of the network

// The room a space level s (0..1) asks for. Its size is 0.85 s + 0.12; with the size the network's
// feedback grows from 0.62 by 0.34, the pre-delay by 18 ms and the modulation depth from half to all
// of 1.6 ms, while the lines' damping coefficient 0.55 (0.62 - 0.3 s) + 0.12 falls, darkening the tail.
constexpr float kSizePerSpace = 0.85f;
constexpr float kSmallestSize = 0.12f;
constexpr float kLeastFeedback = 0.62f;
constexpr float kFeedbackPerSize = 0.34f;
constexpr double kPreDelaySecondsPerSize = 0.018;
constexpr float kModSeconds = 0.0016f; // the deepest modulation
constexpr float kLeastModShare = 0.5f;
constexpr float kModSharePerSize = 0.5f;
constexpr float kDampingScale = 0.55f;
constexpr float kDampingStart = 0.62f;
constexpr float kDampingPerSpace = 0.3f;
constexpr float kDampingOffset = 0.12f;
constexpr float kMaxDamping = 0.9f;

// The medium room prepare() leaves until the chain sets its own: a size of 0.55 in the terms above
// (0.55 x 0.34 + 0.62, 0.55 x 18 ms, 0.55 x 0.5 + 0.5 of the deepest modulation), with the damping
// 0.55 x 0.45 + 0.12.
constexpr float kMediumFeedback = 0.807f;
constexpr float kMediumDamping = 0.3675f;
constexpr double kMediumPreDelaySeconds = 0.0099;
constexpr float kMediumModShare = 0.775f;

// Lengths are the integer part of the time at the rate, with a floor for very low rates.
int lengthFor (double seconds, double sampleRate)
{
    return std::max (static_cast<int> (seconds * sampleRate), kMinLength);
}

void advance (int32_t& index, int32_t length) noexcept
{
    if (++index >= length)
        index = 0;
}
} // namespace

void Reverb::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);

    for (int k = 0; k < 4; ++k)
    {
        allpass[k].assign (static_cast<size_t> (lengthFor (kDiffuserSeconds[k], sampleRate)), 0.0f);
        allpassIndex[k] = 0;
    }

    const int margin = lengthFor (kModMarginSeconds, sampleRate);
    for (int k = 0; k < 4; ++k)
    {
        lineLength[k] = lengthFor (kLineSeconds[k], sampleRate);
        lines[k].assign (static_cast<size_t> (lineLength[k] + margin + kGuard), 0.0f);
        lineWrite[k] = 0;
    }

    preDelay.assign (static_cast<size_t> (lengthFor (kMaxPreDelaySeconds, sampleRate) + kGuard), 0.0f);
    preDelayWrite = 0;

    reset();

    for (int k = 0; k < 4; ++k)
        lfoInc[k] = static_cast<float> (kLfoHz[k] / sampleRate);

    feedback = kMediumFeedback;
    damping = kMediumDamping;
    preDelayLength = static_cast<int32_t> (kMediumPreDelaySeconds * sampleRate);
    modDepth = static_cast<float> (sampleRate) * kModSeconds * kMediumModShare;
}

void Reverb::setSpace (float space) noexcept
{
    const float size = kSizePerSpace * space + kSmallestSize;
    const float damp = kDampingScale * (kDampingStart - kDampingPerSpace * space) + kDampingOffset;
    feedback = clamp01 (size) * kFeedbackPerSize + kLeastFeedback;
    damping = clampf (damp, 0.0f, kMaxDamping);
    preDelayLength = static_cast<int32_t> (clamp01 (size) * kPreDelaySecondsPerSize * sampleRate);
    modDepth = (size * kModSharePerSize + kLeastModShare) * (static_cast<float> (sampleRate) * kModSeconds);
}

void Reverb::reset() noexcept
{
    for (auto& b : allpass)
        std::fill (b.begin(), b.end(), 0.0f);
    for (auto& b : lines)
        std::fill (b.begin(), b.end(), 0.0f);
    std::fill (preDelay.begin(), preDelay.end(), 0.0f);

    silentRun.markSilent();

    for (int k = 0; k < 4; ++k)
    {
        lineLowpass[k] = 0.0f;
        // Restarting the modulation makes a reset reverb sound exactly like a freshly prepared one.
        lfoPhase[k] = kStartPhases[k];
    }
}

// A space level within 0..1 gives settings within their ranges; whatever else sets them (a level
// outside it or not a number, a test) cannot make the network unstable or push a read outside its
// buffer.
Reverb::BlockSettings Reverb::safeSettings() const noexcept
{
    int margin = 0;
    for (int k = 0; k < 4; ++k)
    {
        const int spare = static_cast<int> (lines[k].size()) - lineLength[k] - kGuard;
        margin = (k == 0) ? spare : std::min (margin, spare);
    }
    const float depthLimit = static_cast<float> (std::max (margin, 0));

    BlockSettings s;
    s.preDelay = clampi (preDelayLength, 0, static_cast<int> (preDelay.size()) - 1);
    s.feedback = clampf (feedback, 0.0f, 1.0f);
    s.damping = clampf (damping, 0.0f, 1.0f);
    s.modDepth = clampf (modDepth, -depthLimit, depthLimit);
    return s;
}

// Pre-delay and the four series allpass diffusers. They feed the network but take nothing back
// from it, so the whole block is diffused first.
void Reverb::diffuseBlock (const float* in, float* out, int n, int delay) noexcept
{
    float* pre = preDelay.data();
    const auto preLen = static_cast<int32_t> (preDelay.size());
    int32_t pw = preDelayWrite;

    float* ap[4];
    int32_t apLen[4];
    int32_t apIndex[4];
    for (int k = 0; k < 4; ++k)
    {
        ap[k] = allpass[k].data();
        apLen[k] = static_cast<int32_t> (allpass[k].size());
        apIndex[k] = allpassIndex[k];
    }

    for (int i = 0; i < n; ++i)
    {
        pre[pw] = in[i];
        int32_t r = pw - delay;
        if (r < 0)
            r += preLen;
        float x = pre[r];
        advance (pw, preLen);

        for (int k = 0; k < 4; ++k)
        {
            const float b = ap[k][apIndex[k]];
            const float v = flushTiny (x + kDiffusion * b);
            ap[k][apIndex[k]] = v;
            x = b - kDiffusion * v;
            advance (apIndex[k], apLen[k]);
        }
        out[i] = x;
    }

    preDelayWrite = pw;
    for (int k = 0; k < 4; ++k)
        allpassIndex[k] = apIndex[k];
}

namespace
{
// Where each of the four lines is read for each sample of a piece.
struct ModulatedReads
{
    int whole[4][kPiece];
    float frac[4][kPiece];
};

// The lines' read positions for count samples: each nominal length swung by depth by its LFO, whose
// phase moves on by inc per sample. The four phases run side by side, so that their chains of
// additions overlap.
inline void modulatedReads (float* phase, const float* inc, const int32_t* len, const float* nominal, float depth,
                            int count, ModulatedReads& reads) noexcept
{
    float angle[4 * kPiece], behind[4 * kPiece];
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
        {
            phase[k] += inc[k];
            if (phase[k] >= 1.0f)
                phase[k] -= std::floor (phase[k]);
            angle[k * count + i] = kTwoPiF * phase[k];
        }
    sinBatch (angle, behind, 4 * count);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < count; ++i)
        {
            const SplitDelay d = splitDelay (len[k], behind[k * count + i] * depth + nominal[k]);
            reads.whole[k][i] = d.whole;
            reads.frac[k][i] = d.frac;
        }
}
} // namespace

// The feedback network: four modulated, damped lines mixed by a Hadamard matrix. ioL holds the
// diffused input on entry and the left return on exit.
void Reverb::runNetwork (float* ioL, float* outR, int n, const BlockSettings& s) noexcept
{
    float* line[4];
    int32_t len[4];
    int32_t write[4];
    float nominal[4];
    float low[4];
    float phase[4];
    float inc[4];
    for (int k = 0; k < 4; ++k)
    {
        line[k] = lines[k].data();
        len[k] = static_cast<int32_t> (lines[k].size());
        write[k] = lineWrite[k];
        nominal[k] = static_cast<float> (lineLength[k]);
        low[k] = lineLowpass[k];
        phase[k] = lfoPhase[k];
        inc[k] = lfoInc[k];
    }
    // The Hadamard matrix times 0.5 is orthonormal: with feedback below 1 and the damping
    // low-passes every loop loses energy, so the tail can ring long but never grow.
    const float g = 0.5f * s.feedback;

    // The modulation does not depend on the signal, so each piece's read positions are worked out
    // ahead of the network's loop, which then runs without a library call.
    ModulatedReads reads;
    for (int start = 0; start < n; start += kPiece)
    {
        const int count = std::min (kPiece, n - start);
        modulatedReads (phase, inc, len, nominal, s.modDepth, count, reads);
        const auto& whole = reads.whole;
        const auto& frac = reads.frac;

        float* left = ioL + start;
        float* right = outR + start;
        for (int i = 0; i < count; ++i)
        {
            float y[4];
            for (int k = 0; k < 4; ++k)
            {
                const float x = readFraction (line[k], len[k], write[k], whole[k][i], frac[k][i]);
                low[k] = flushTiny (low[k] + (x - low[k]) * s.damping);
                y[k] = low[k];
            }

            const float a = left[i];
            line[0][write[0]] = (y[0] + y[1] + y[2] + y[3]) * g + a;
            line[1][write[1]] = (y[0] - y[1] + y[2] - y[3]) * g + a;
            line[2][write[2]] = (y[0] + y[1] - y[2] - y[3]) * g + a;
            line[3][write[3]] = (y[0] - y[1] - y[2] + y[3]) * g + a;
            for (int k = 0; k < 4; ++k)
                advance (write[k], len[k]);

            left[i] = y[0] + y[2];
            right[i] = y[3] + y[1];
        }
    }

    for (int k = 0; k < 4; ++k)
    {
        lineWrite[k] = write[k];
        lineLowpass[k] = low[k];
        lfoPhase[k] = phase[k];
    }
}

void Reverb::process (const float* in, float* outL, float* outR, int n) noexcept
{
    if (n <= 0)
        return;
    if (preDelay.empty() || lines[0].empty() || allpass[0].empty())
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }

    const BlockSettings s = safeSettings();
    diffuseBlock (in, outL, n, s.preDelay);
    runNetwork (outL, outR, n, s);
    trackSilence (n);
}

void Reverb::trackSilence (int n) noexcept
{
    int32_t zeros = zerosWrittenLast (preDelay.data(), static_cast<int32_t> (preDelay.size()), preDelayWrite, n);
    for (int k = 0; k < 4 && zeros > 0; ++k)
    {
        zeros = std::min (
            zeros, zerosWrittenLast (allpass[k].data(), static_cast<int32_t> (allpass[k].size()), allpassIndex[k], n));
        zeros = std::min (zeros,
                          zerosWrittenLast (lines[k].data(), static_cast<int32_t> (lines[k].size()), lineWrite[k], n));
    }
    silentRun.update (zeros, n);
}

bool Reverb::isSilent() const noexcept
{
    size_t longest = preDelay.size();
    for (int k = 0; k < 4; ++k)
    {
        if (! isPositiveZero (lineLowpass[k]))
            return false;
        longest = std::max ({ longest, allpass[k].size(), lines[k].size() });
    }
    return silentRun.covers (longest);
}

void Reverb::skipSilence (int n) noexcept
{
    if (n <= 0 || preDelay.empty() || lines[0].empty() || allpass[0].empty())
        return;

    const auto skip = [n] (int32_t& index, size_t length) {
        index = static_cast<int32_t> ((static_cast<int64_t> (index) + n) % static_cast<int64_t> (length));
    };
    skip (preDelayWrite, preDelay.size());
    for (int k = 0; k < 4; ++k)
    {
        skip (allpassIndex[k], allpass[k].size());
        skip (lineWrite[k], lines[k].size());
    }

    // The same steps as the network's, one per sample, so the phases round the same way; the four
    // side by side, so that their chains of additions overlap.
    float phase[4], inc[4];
    for (int k = 0; k < 4; ++k)
    {
        phase[k] = lfoPhase[k];
        inc[k] = lfoInc[k];
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k)
        {
            phase[k] += inc[k];
            if (phase[k] >= 1.0f)
                phase[k] -= std::floor (phase[k]);
        }
    for (int k = 0; k < 4; ++k)
        lfoPhase[k] = phase[k];
    silentRun.update (n, n);
}
} // namespace qz
