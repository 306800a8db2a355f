#pragma once

namespace qz
{
// std::exp of every float in a batch, to the bit: the same float the C library's expf gives for
// each input, whatever the input (NaN for NaN).
//
// On a processor whose C library computes expf with fused multiply-adds, this evaluates the
// library's own formula for four inputs at once: the same reduction by ln 2 / 32, the same table
// of 2^(i/32), the same polynomial fused where the library fuses; inputs the library treats apart
// (from 88 up in size, not finite) go to the library itself. Elsewhere, or when a check at
// start-up finds the library giving anything else, every input goes to the library.
// bench/engine/maths/ExpBatchCheck.cpp proves the match over all 2^32 inputs. out may be in.
void expBatch (const float* in, float* out, int n) noexcept;

// True when expBatch evaluates four inputs at once on this machine, false when it calls the library.
bool expBatchIsVectorised() noexcept;
} // namespace qz
