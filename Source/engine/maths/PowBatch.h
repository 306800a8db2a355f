#pragma once

namespace qz
{
// std::pow (x[i], y) of every float in a batch for one exponent, to the bit: the same float the C
// library's powf gives for each input, whatever the input (NaN for NaN).
//
// On a processor whose C library computes powf with fused multiply-adds, this evaluates the
// library's own formula for four inputs at once: log2 x from the same table of 1/c and log2 c
// and the same polynomial, y log2 x, and 2^(y log2 x) from the same table and cubic as expf's,
// fused where the library fuses. Inputs the library treats apart (x not a positive normal number,
// y zero or not finite, a result near overflow or underflow) go to the library itself.
// Elsewhere, or when a check at start-up finds the library giving anything else, every input goes
// to the library. bench/engine/maths/PowBatchCheck.cpp proves the match over all 2^32 inputs x
// for the compressor's exponent. out may be x.
void powBatch (const float* x, float y, float* out, int n) noexcept;

// True when powBatch evaluates four inputs at once on this machine, false when it calls the library.
bool powBatchIsVectorised() noexcept;
} // namespace qz
