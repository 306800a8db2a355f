#include <gtest/gtest.h>

#include "engine/maths/ExpBatch.h"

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
// Runs the values through expBatch in batches of every length from 1 to 9, so that the four-at-once
// steps meet every remainder, and counts the results that differ from the library's expf.
int64_t mismatchesAgainstLibraryExp (const std::vector<float>& x)
{
    std::vector<float> e (x.size());
    inRunsOfEveryLength (x.size(), 9,
                         [&] (size_t start, int count) { expBatch (x.data() + start, e.data() + start, count); });
    int64_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        mismatches += sameFloat (std::exp (x[i]), e[i]) ? 0 : 1;
    }
    return mismatches;
}
} // namespace

// Every float is checked by the tool in bench/engine/maths/ExpBatchCheck.cpp; here a spread of
// bit patterns over all signs and exponents, a dense run through what the saturators ask for (0.5
// to 18), the two inputs on which an unfused evaluation of the library's formula rounds otherwise,
// the edges of the range the four-at-once path serves, and a batch worked out in place.
TEST (ExpBatch, SameFloatAsTheLibraryExp)
{
    std::vector<float> spread;
    for (uint64_t bits = 0; bits < (UINT64_C (1) << 32); bits += 4093)
        spread.push_back (fromBits (static_cast<uint32_t> (bits)));
    EXPECT_EQ (mismatchesAgainstLibraryExp (spread), 0);

    std::vector<float> saturators;
    for (uint32_t bits = 0x3f000000u; bits <= 0x41900000u; bits += 97) // 0.5 .. 18
        saturators.push_back (fromBits (bits));
    EXPECT_EQ (mismatchesAgainstLibraryExp (saturators), 0);

    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> edges = { 0.0f,
                                 1.0e-40f,
                                 1.0f,
                                 std::nextafter (88.0f, 0.0f),
                                 88.0f,
                                 88.72284f,
                                 89.0f,
                                 103.97f,
                                 104.0f,
                                 1.0e30f,
                                 inf,
                                 fromBits (0x4202422fu),
                                 fromBits (0x427c65d9u) };
    const size_t count = edges.size();
    for (size_t i = 0; i < count; ++i)
        edges.push_back (-edges[i]);
    edges.push_back (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (mismatchesAgainstLibraryExp (edges), 0);

    std::vector<float> inPlace = saturators;
    expBatch (inPlace.data(), inPlace.data(), static_cast<int> (inPlace.size()));
    for (size_t i = 0; i < inPlace.size(); ++i)
        ASSERT_EQ (inPlace[i], std::exp (saturators[i])) << saturators[i];
}

// On a processor with fused multiply-adds the C library computes expf with them, and the batch
// takes the four-at-once path; a library whose expf has changed turns that path off (still giving
// the library's results), which this reports.
TEST (ExpBatch, FourAtOnceWhereTheLibraryFuses)
{
    if (! processorFuses())
        GTEST_SKIP() << "no AVX2 and FMA here: the C library does not fuse, and the batch calls it";
    EXPECT_TRUE (expBatchIsVectorised());
}
