#pragma once

// What the double batches (expDoubleBatch, sinDoubleBatch) share around their formulas: the batch
// walk four lanes at a time, the lanes a formula leaves to the library, and the start-up check.

#include "engine/maths/FusedBatch.h"

namespace qz::batchmaths
{
#if QZ_X86_SIMD
// A formula for four lanes: the results, and in `outside` a bit for each lane it does not serve.
using DoubleFormula = __m256d (*) (__m256d x, int& outside);
using DoubleLibrary = double (*) (double x);

// Four lanes through the formula, the lanes it leaves out from the library.
template <DoubleFormula Four, DoubleLibrary Library> QZ_TARGET_AVX2_FMA inline __m256d doubleLanes (__m256d x) noexcept
{
    int outside = 0;
    const __m256d y = Four (x, outside);
    if (outside == 0)
        return y;
    alignas (32) double xs[4], ys[4];
    _mm256_store_pd (xs, x);
    _mm256_store_pd (ys, y);
    for (int l = 0; l < 4; ++l)
        if ((outside >> l & 1) != 0)
            ys[l] = Library (xs[l]);
    return _mm256_load_pd (ys);
}

// A batch four at a time. Full batches load and store straight from the caller's arrays; a short
// last one is padded with ones, which every formula serves. out may be in.
template <DoubleFormula Four, DoubleLibrary Library>
QZ_TARGET_AVX2_FMA void doubleBatch (const double* in, double* out, int n) noexcept
{
    for (int i = 0; i < n; i += 4)
    {
        const int count = n - i < 4 ? n - i : 4;
        if (count == 4)
        {
            _mm256_storeu_pd (out + i, doubleLanes<Four, Library> (_mm256_loadu_pd (in + i)));
            continue;
        }
        const __m256d used =
            _mm256_castsi256_pd (_mm256_cmpgt_epi64 (_mm256_set1_epi64x (count), _mm256_set_epi64x (3, 2, 1, 0)));
        const __m256d x =
            _mm256_blendv_pd (_mm256_set1_pd (1.0), _mm256_maskload_pd (in + i, _mm256_castpd_si256 (used)), used);
        alignas (32) double ys[4];
        _mm256_store_pd (ys, doubleLanes<Four, Library> (x));
        for (int l = 0; l < count; ++l)
            out[i + l] = ys[l];
    }
}

// The library picks its fused version on the same processors. 4096 inputs with bit patterns spread
// from `from` towards `to` over the formula's range, every other one negated, confirm that it did.
template <DoubleFormula Four, DoubleLibrary Library>
bool doubleBatchMatchesLibrary (uint64_t from, uint64_t to) noexcept
{
    if (! cpuHasAvx2AndFma())
        return false;
    constexpr int kProbes = 4096;
    double x[kProbes], fused[kProbes];
    for (int i = 0; i < kProbes; ++i)
    {
        const uint64_t bits = from + static_cast<uint64_t> (i) * ((to - from) / kProbes);
        std::memcpy (x + i, &bits, sizeof bits);
        if (i % 2 == 1)
            x[i] = -x[i];
    }
    doubleBatch<Four, Library> (x, fused, kProbes);
    for (int i = 0; i < kProbes; ++i)
    {
        const double y = Library (x[i]);
        if (std::memcmp (&y, fused + i, sizeof y) != 0)
            return false;
    }
    return true;
}
#endif
} // namespace qz::batchmaths
