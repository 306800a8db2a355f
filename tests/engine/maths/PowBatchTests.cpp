#include <gtest/gtest.h>

#include "engine/maths/PowBatch.h"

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
// Runs the values through powBatch in batches of every length from 1 to 9, so that the
// four-at-once steps meet every remainder, and counts the results that differ from the library's.
int64_t mismatchesAgainstLibraryPow (const std::vector<float>& x, float y)
{
    std::vector<float> p (x.size());
    inRunsOfEveryLength (x.size(), 9,
                         [&] (size_t start, int count) { powBatch (x.data() + start, y, p.data() + start, count); });
    int64_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        mismatches += sameFloat (std::pow (x[i], y), p[i]) ? 0 : 1;
    }
    return mismatches;
}
} // namespace

// Every float is checked for the compressor's exponent by the tool in
// bench/engine/maths/PowBatchCheck.cpp; here a spread of bit patterns over all signs and
// exponents, a dense run through the compressor's levels (10^-1.6 up to 10), and the edges, for
// that exponent and others (results near overflow and underflow, exponents the library treats
// apart), and a batch worked out in place.
TEST (PowBatch, SameFloatAsTheLibraryPow)
{
    std::vector<float> spread;
    for (uint64_t bits = 0; bits < (UINT64_C (1) << 32); bits += 16381)
        spread.push_back (fromBits (static_cast<uint32_t> (bits)));
    std::vector<float> levels;
    for (uint32_t bits = 0x3ccdc000u; bits <= 0x41200000u; bits += 211)
        levels.push_back (fromBits (bits));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> edges = { 0.0f, -0.0f, 1.0e-40f, 1.1754944e-38f, 1.0f,   -1.0f,
                                       2.0f, 0.5f,  3.0e38f,  1.0e30f,        inf,    -inf,
                                       nan,  -2.0f, -8.0f,    0.025118864f,   1.0e-9f };

    for (const float y : { -0.3f, 0.5f, 2.0f, -1.0f, 3.0f, 120.0f, -150.0f, 1.0e-20f, 0.0f, inf, nan })
    {
        EXPECT_EQ (mismatchesAgainstLibraryPow (spread, y), 0) << y;
        EXPECT_EQ (mismatchesAgainstLibraryPow (edges, y), 0) << y;
    }
    EXPECT_EQ (mismatchesAgainstLibraryPow (levels, -0.3f), 0);

    std::vector<float> inPlace = levels;
    powBatch (inPlace.data(), -0.3f, inPlace.data(), static_cast<int> (inPlace.size()));
    for (size_t i = 0; i < inPlace.size(); ++i)
        ASSERT_EQ (inPlace[i], std::pow (levels[i], -0.3f)) << levels[i];
}

// On a processor with fused multiply-adds the C library computes powf with them, and the batch
// takes the four-at-once path; a library whose powf has changed turns that path off (still giving
// the library's results), which this reports.
TEST (PowBatch, FourAtOnceWhereTheLibraryFuses)
{
    if (! processorFuses())
        GTEST_SKIP() << "no AVX2 and FMA here: the C library does not fuse, and the batch calls it";
    EXPECT_TRUE (powBatchIsVectorised());
}
