#pragma once

#include "engine/maths/Platform.h"

namespace qz
{
// std::exp of every double in a batch, to the bit: the same double the C library's exp gives for
// each input, whatever the input (NaN for NaN).
//
// The voices' control step takes an exp per voice for its pitch. On a processor whose C library
// computes exp with fused multiply-adds, this evaluates the library's own formula for four inputs
// at once: the same reduction by ln 2 / 128, the same table of 2^(i/128) and the same polynomial,
// fused in the same places. Inputs the library treats apart (below 2^-54 in size, from 512 up, not
// finite) go to the library itself. Elsewhere, or when a check at start-up finds the library giving
// anything else, every input goes to the library. bench/engine/maths/ExpDoubleBatchCheck.cpp
// checks the match over a dense range and billions of random doubles. out may be in.
void expDoubleBatch (const double* in, double* out, int n) noexcept;

// True when expDoubleBatch evaluates four inputs at once on this machine, false when it calls the library.
bool expDoubleBatchIsVectorised() noexcept;

#if QZ_X86_SIMD
// The same for four inputs held in a vector, for callers that build it in registers; only where
// expDoubleBatchIsVectorised() is true.
QZ_TARGET_AVX2_FMA __m256d expDoubleLanes (__m256d x) noexcept;
#endif
} // namespace qz
