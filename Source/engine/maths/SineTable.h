#pragma once

#include <cstdint>

namespace qz
{

constexpr int kSineTableSize = 4096;

// One cycle of a sine in kSineTableSize steps plus a guard entry, so the lookup can interpolate
// from the last step without wrapping its index.
extern float sineTable[kSineTableSize + 1];

// The same table as pairs for the lane kernels: entry i holds sineTable[i] and the float difference
// sineTable[i + 1] - sineTable[i], which the interpolation would otherwise round on every read (the
// same single rounding, so the same bits). One 8-byte load gives both.
extern float sineStepTable[kSineTableSize][2];

// Fills the table once; every later call is a single flag test. Called at start-up and again by
// every user that may run before static initialisation has finished.
void ensureSineTable() noexcept;

// floor() for the phases the voices use, without a library call on plain x86-64 builds. Values
// beyond 2^52 are already whole numbers; a NaN maps to 0 so it can never reach an index.
inline double phaseFloor (double p) noexcept
{
    if (! (p > -4503599627370496.0 && p < 4503599627370496.0))
        return p == p ? p : 0.0;
    const double t = static_cast<double> (static_cast<int64_t> (p));
    return t > p ? t - 1.0 : t;
}

inline double phaseFraction (double p) noexcept { return p - phaseFloor (p); }

// Sine of a phase in cycles, linearly interpolated. A fraction that rounds up to exactly 1.0 (a
// tiny negative phase) is the start of the next cycle, not a read past the guard entry; a phase
// that is not a number reads the start too.
inline float sine (double phase) noexcept
{
    double f = phaseFraction (phase);
    if (! (f < 1.0))
        f = 0.0;
    const double x = f * kSineTableSize;
    const int i = static_cast<int> (x);
    const float t = static_cast<float> (x - i);
    const float a = sineTable[i];
    return a + (sineTable[i + 1] - a) * t;
}

// The same value as sine() for a phase that is not negative (and below 2^40 cycles), the case of
// every phase that only ever grows. The whole cycles drop out as the low bits of one integer
// conversion, which saves a floor on the hot path; all steps are exact, so nothing rounds
// differently. The mask keeps any other input inside the table.
inline float sineOfPositivePhase (double phase) noexcept
{
    const double x = phase * kSineTableSize;
    const int64_t whole = static_cast<int64_t> (x);
    const int i = static_cast<int> (whole & (kSineTableSize - 1));
    const float t = static_cast<float> (x - static_cast<double> (whole));
    const float a = sineTable[i];
    return a + (sineTable[i + 1] - a) * t;
}

} // namespace qz
