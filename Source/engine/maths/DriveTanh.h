#pragma once

#include "engine/maths/Platform.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The voices' drive takes tanh rounded from double precision: the float it gives is the reference
// (tanhRounded), and the blocks below give the same floats without calling the library. The
// effects' saturators take the cheaper, slightly less exact fastTanh of FastTanh.h.

namespace qz
{
// tanh of a float, rounded from a double-precision evaluation: the correctly rounded value in
// all but vanishingly rare cases, and about twice as fast as the C library's float tanh (which
// is itself off by one unit in the last place for about one input in twenty).
inline float tanhRounded (float x) noexcept
{
    if (std::fabs (x) < 0x1p-12f) // tanh(x) rounds to x itself here
        return x;
    if (x > 10.0f) // rounds to exactly +-1 from about 9 on
        return 1.0f;
    if (x < -10.0f)
        return -1.0f;
    const double e = std::exp (2.0 * static_cast<double> (x));
    return static_cast<float> ((e - 1.0) / (e + 1.0));
}

// The drive stage's tanh without a call into the maths library: the same float as
// tanhRounded() for every float input (NaN for NaN), as the tool in
// bench/engine/maths/DriveTanhCheck.cpp checks over all 2^32 of them.
//
// tanhRounded() rounds (e - 1) / (e + 1) with e = exp(2x) to float. The float depends on e's
// last bits only when that quotient lies right next to a float rounding boundary, so an exp
// that is correctly rounded almost everywhere, like the library's, gives the same float.
// expOfTwice() is such an exp: 2x = (128m + j)·ln2/128 + r with |r| <= ln2/256, 2^(j/128) from
// a table held to twice double precision, e^r - 1 from its series, and one rounding at the end
// that dominates the error. Only additions and multiplications, never fused, so every x86-64
// gives the same result, and no call, so a block of them runs two at a time.

struct DriveExpEntry
{
    double hi, lo; // 2^(j/128) = hi + lo
};
extern const DriveExpEntry kDriveExpTable[128];

namespace driveexp
{
constexpr double kInvLn2N = 0x1.71547652b82fep+7; // 128 / ln 2
constexpr double kLn2HiN = 0x1.62e42fefa3000p-8;  // ln 2 / 128 to 41 bits: times any k below 2^12 is exact
constexpr double kLn2LoN = 0x1.3de6af278ece6p-49; // the rest of ln 2 / 128
constexpr double kRound = 0x1.8p52;               // adding and taking away rounds to a whole number
constexpr double kC3 = 0x1.5555555555555p-3, kC4 = 0x1.5555555555555p-5, kC5 = 0x1.1111111111111p-7,
                 kC6 = 0x1.6c16c16c16c17p-10;    // 1/3!, 1/4!, 1/5!, 1/6!
constexpr uint64_t kOffset = UINT64_C (1) << 51; // kRound's bits hold k + 2^51 in the low 52 bits
constexpr uint64_t kOne = UINT64_C (1023) << 52; // the bits of 1.0
} // namespace driveexp

// e^(2x) for a float x with |x| <= 10. The argument must be a number.
inline double expOfTwice (float x) noexcept
{
    using namespace driveexp;
    const double y = 2.0 * static_cast<double> (x);
    const double kr = y * kInvLn2N + kRound;
    const double k = kr - kRound;
    uint64_t kb;
    std::memcpy (&kb, &kr, sizeof kb);
    const double r = (y - k * kLn2HiN) - k * kLn2LoN;
    const double q = r + r * r * (0.5 + r * (kC3 + r * (kC4 + r * (kC5 + r * kC6))));
    const DriveExpEntry& t = kDriveExpTable[kb & 127];
    const double mantissa = t.hi + (t.lo + t.hi * q);
    // 2^floor(k / 128): kb - kOffset is k plus a multiple of 128 far above |k|, so the shift divides
    // k by 128 rounding down, and the exponent bits of kr fall off the top.
    const uint64_t scaleBits = ((kb - kOffset) >> 7 << 52) + kOne;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return mantissa * scale;
}

#if QZ_VECTOR_TYPES
// expOfTwice for the lanes of a vector of doubles (Bits: the same size of uint64_t lanes): the same
// steps in every lane. Inlined into its callers, whose target sets the registers; nothing is fused
// (the engine builds without contraction and no target of its callers has FMA).
template <typename Doubles, typename Bits> QZ_ALWAYS_INLINE void expOfTwiceLanes (const Doubles& y, Doubles& e) noexcept
{
    using namespace driveexp;
    static_assert (sizeof (Bits) == sizeof (Doubles));
    constexpr int kLanes = static_cast<int> (sizeof (Doubles) / sizeof (double));
    const Doubles kr = y * kInvLn2N + kRound;
    const Doubles k = kr - kRound;
    Bits kb;
    std::memcpy (&kb, &kr, sizeof kb);
    const Doubles r = (y - k * kLn2HiN) - k * kLn2LoN;
    const Doubles q = r + r * r * (0.5 + r * (kC3 + r * (kC4 + r * (kC5 + r * kC6))));
    Doubles hi, lo;
    for (int j = 0; j < kLanes; ++j)
    {
        const DriveExpEntry& t = kDriveExpTable[kb[j] & 127];
        hi[j] = t.hi;
        lo[j] = t.lo;
    }
    const Doubles mantissa = hi + (lo + hi * q);
    const Bits scaleBits = ((kb - kOffset) >> 7 << 52) + kOne;
    Doubles scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    e = mantissa * scale;
}
#endif

// e[i] = expOfTwice (x[i]) for n arguments, |x[i]| <= 10, each a number: the same steps, two
// lanes at a time where the compiler has vector types.
inline void expOfTwiceBlock (const float* x, double* e, int n) noexcept
{
    int i = 0;
#if QZ_VECTOR_TYPES
    typedef double Pair __attribute__ ((vector_size (16)));
    typedef uint64_t IntPair __attribute__ ((vector_size (16)));
    for (; i + 2 <= n; i += 2)
    {
        const Pair y = { 2.0 * static_cast<double> (x[i]), 2.0 * static_cast<double> (x[i + 1]) };
        Pair result;
        expOfTwiceLanes<Pair, IntPair> (y, result);
        e[i] = result[0];
        e[i + 1] = result[1];
    }
#endif
    for (; i < n; ++i)
        e[i] = expOfTwice (x[i]);
}

// t[i] = tanhRounded (x[i]) for n values, n at most kDriveTanhBlock: the exp runs alone over the
// block, the divisions and the choice between the cases afterwards. The exp argument is clamped
// to the range where tanhRounded evaluates it; outside that range its result is not used.
constexpr int kDriveTanhBlock = 256;

// The exp argument for one input: clamped, and 0 for a NaN (whose result is the NaN itself).
inline float driveExpArgument (float xi) noexcept
{
    return xi < -10.0f ? -10.0f : (xi > 10.0f ? 10.0f : (xi == xi ? xi : 0.0f));
}

// tanhRounded from the rounded quotient (e - 1) / (e + 1), e = expOfTwice (driveExpArgument (xi)),
// with the cases the exp does not cover.
inline float driveTanhCases (float xi, float quotient) noexcept
{
    float ti = quotient;
    if (xi < -10.0f)
        ti = -1.0f;
    if (xi > 10.0f)
        ti = 1.0f;
    if (std::fabs (xi) < 0x1p-12f || xi != xi) // tanh(x) rounds to x itself here; a NaN passes through
        ti = xi;
    return ti;
}

inline float driveTanhFromExp (float xi, double e) noexcept
{
    return driveTanhCases (xi, static_cast<float> ((e - 1.0) / (e + 1.0)));
}

void driveTanhBlock (const float* x, float* t, int n) noexcept;

// The same as driveTanhBlock, `lanes` exps at a time: 8 where the CPU has AVX-512, 4 where it has
// AVX2 (else the next narrower), 1 is driveTanhBlock itself. The same steps in every lane, so the
// same bits. x and t may be the same array: each input is read before its own output is written.
void driveTanhBlockLanes (const float* x, float* t, int n, int lanes) noexcept;

// How many lanes driveTanhBlockLanes runs when asked for `lanes` on this CPU.
int driveTanhLanesAvailable (int lanes) noexcept;

// The widest the CPU has: what the voices use.
void driveTanhBlockWide (const float* x, float* t, int n) noexcept;
} // namespace qz
