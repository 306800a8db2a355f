#pragma once

#include "engine/maths/Platform.h"

namespace qz
{
// std::sin of every double in a batch, to the bit: the same double the C library's sin gives for
// each input, whatever the input (NaN for NaN).
//
// The voices' control step takes the sines of the pitch drift and the vibrato. On a processor
// whose C library computes sin with fused multiply-adds, this evaluates the library's own formula
// for four inputs at once: the same reduction by pi/2 (in three parts, carrying the rounding error
// along), the same table of sines and cosines at multiples of 1/128 and the same polynomials, fused
// in the same places. Inputs the library treats apart (below 2^-26 in size, from 105414350 up, not
// finite) go to the library itself. Elsewhere, or when a check at start-up finds the library giving
// anything else, every input goes to the library. bench/engine/maths/SineDoubleBatchCheck.cpp
// proves the match for every float widened to double. out may be in.
void sinDoubleBatch (const double* in, double* out, int n) noexcept;

// True when sinDoubleBatch evaluates four inputs at once on this machine, false when it calls the library.
bool sinDoubleBatchIsVectorised() noexcept;

#if QZ_X86_SIMD
// The same for four inputs held in a vector, for callers that build it in registers; only where
// sinDoubleBatchIsVectorised() is true.
QZ_TARGET_AVX2_FMA __m256d sinDoubleLanes (__m256d x) noexcept;
#endif
} // namespace qz
