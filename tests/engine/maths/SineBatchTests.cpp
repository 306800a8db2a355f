#include <gtest/gtest.h>

#include "engine/maths/SineBatch.h"

#include "LibraryFloats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace qz;
using namespace qz::floats;

namespace
{
// Runs the values through sinBatch and sinCosBatch in batches of every length from 1 to 9, so that
// the four-at-once steps meet every remainder, and counts the values for which any result differs
// from the library's sinf or cosf.
int64_t mismatchesAgainstLibrarySine (const std::vector<float>& x)
{
    std::vector<float> s (x.size()), bothSin (x.size()), bothCos (x.size());
    inRunsOfEveryLength (x.size(), 9, [&] (size_t start, int count) {
        sinBatch (x.data() + start, s.data() + start, count);
        sinCosBatch (x.data() + start, bothSin.data() + start, bothCos.data() + start, count);
    });
    int64_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float sine = std::sin (x[i]);
        const float cosine = std::cos (x[i]);
        const bool same = sameFloat (sine, s[i]) && sameFloat (sine, bothSin[i]) && sameFloat (cosine, bothCos[i]);
        mismatches += same ? 0 : 1;
    }
    return mismatches;
}
} // namespace

// Every float is checked by the tool in bench/engine/maths/SineBatchCheck.cpp; here a spread of
// bit patterns over all signs and exponents, a dense run through the LFOs' angles (0 to 2 pi), the
// inputs on which an unfused evaluation of the library's formula rounds otherwise, and the edges of
// the range the four-at-once path serves.
TEST (SineBatch, SameFloatsAsTheLibrarySineAndCosine)
{
    std::vector<float> spread;
    for (uint64_t bits = 0; bits < (UINT64_C (1) << 32); bits += 4093)
        spread.push_back (fromBits (static_cast<uint32_t> (bits)));
    EXPECT_EQ (mismatchesAgainstLibrarySine (spread), 0);

    std::vector<float> angles;
    for (uint32_t bits = 0; bits <= 0x40c90fdbu; bits += 331) // 0 .. 2 pi
        angles.push_back (fromBits (bits));
    EXPECT_EQ (mismatchesAgainstLibrarySine (angles), 0);

    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> edges = { 0.0f,
                                 1.0e-40f,
                                 std::nextafter (0x1p-12f, 0.0f),
                                 0x1p-12f,
                                 0.78539816f,
                                 1.5707964f,
                                 3.1415927f,
                                 4.712389f,
                                 6.2831855f,
                                 std::nextafter (120.0f, 0.0f),
                                 120.0f,
                                 1.0e30f,
                                 inf,
                                 fromBits (0x4255b0a9u),
                                 fromBits (0x42a35c07u),
                                 fromBits (0x42cf5854u) };
    const size_t count = edges.size();
    for (size_t i = 0; i < count; ++i)
        edges.push_back (-edges[i]);
    edges.push_back (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (mismatchesAgainstLibrarySine (edges), 0);
}

// On a processor with fused multiply-adds the C library computes sinf with them, and the batch
// takes the four-at-once path; a library whose sinf has changed turns that path off (still giving
// the library's results), which this reports.
TEST (SineBatch, FourAtOnceWhereTheLibraryFuses)
{
    if (! processorFuses())
        GTEST_SKIP() << "no AVX2 and FMA here: the C library does not fuse, and the batch calls it";
    EXPECT_TRUE (sinBatchIsVectorised());
}
