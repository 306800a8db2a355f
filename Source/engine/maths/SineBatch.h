#pragma once

namespace qz
{
// std::sin of every float in a batch, to the bit: the same float the C library's sinf gives for
// each input, whatever the input (NaN for NaN).
//
// The effects' LFOs take a sine per sample. On a processor whose C library computes sinf with
// fused multiply-adds, this evaluates the library's own formula for four inputs at once: the same
// range reduction and polynomials, the same operations fused, from the same constants; inputs the
// library treats apart (below 2^-12, from 120 up, not finite) go to the library itself. Elsewhere,
// or when a check at start-up finds the library giving anything else, every input goes to the
// library. bench/engine/maths/SineBatchCheck.cpp proves the match over all 2^32 inputs.
void sinBatch (const float* in, float* out, int n) noexcept;

// std::sin and std::cos of every float in a batch, to the bit, in the same way.
void sinCosBatch (const float* in, float* sinOut, float* cosOut, int n) noexcept;

// True when sinBatch and sinCosBatch evaluate four inputs at once on this machine, false when it calls the library.
bool sinBatchIsVectorised() noexcept;
} // namespace qz
