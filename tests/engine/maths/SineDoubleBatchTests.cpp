#include <gtest/gtest.h>

#include "engine/maths/SineDoubleBatch.h"

#include "LibraryFloats.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace qz;
using namespace qz::floats;

namespace
{
// Runs the values through sinDoubleBatch in batches of every length from 1 to 9, so that the
// four-at-once steps meet every remainder, and counts the results that differ from the library's sin.
int64_t mismatchesAgainstLibrarySin (const std::vector<double>& x)
{
    std::vector<double> s (x.size());
    inRunsOfEveryLength (x.size(), 9,
                         [&] (size_t start, int count) { sinDoubleBatch (x.data() + start, s.data() + start, count); });
    int64_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
        mismatches += sameDouble (std::sin (x[i]), s[i]) ? 0 : 1;
    return mismatches;
}

std::vector<double> widened (uint32_t from, uint32_t to, uint32_t step)
{
    std::vector<double> x;
    for (uint64_t bits = from; bits <= to; bits += step)
        x.push_back (static_cast<double> (fromBits (static_cast<uint32_t> (bits))));
    return x;
}
} // namespace

// Every float widened to double is checked by the tool in bench/engine/maths/SineDoubleBatchCheck.cpp;
// here a spread of widened floats over all signs and exponents, a dense run through the phases a
// long note's drift and vibrato reach (0 to 20000 radians), doubles that are not floats, and the
// edges of the formula's ranges with inputs on which an unfused evaluation rounds otherwise.
TEST (SineDoubleBatch, SameDoublesAsTheLibrarySin)
{
    EXPECT_EQ (mismatchesAgainstLibrarySin (widened (0, 0xffffffffu, 4093)), 0);
    EXPECT_EQ (mismatchesAgainstLibrarySin (widened (0, 0x469c4000u, 1021)), 0); // 0 .. 20000

    std::mt19937_64 random (22);
    std::vector<double> doubles;
    for (int i = 0; i < 50000; ++i)
        doubles.push_back (doubleFromBits (random()));
    std::uniform_real_distribution<double> phases (-3.0e4, 3.0e4);
    for (int i = 0; i < 50000; ++i)
        doubles.push_back (phases (random));
    EXPECT_EQ (mismatchesAgainstLibrarySin (doubles), 0);

    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> edges = {
        0.0, 1.0e-310, std::nextafter (0x1p-26, 0.0), 0x1p-26, 0.125, 0.126, std::nextafter (0.126, 1.0),
        std::nextafter (0.85546875, 0.0), 0.85546875, std::nextafter (doubleFromBits (0x400368fd00000000u), 0.0),
        doubleFromBits (0x400368fd00000000u), 3.141592653589793, 4.71238898038469, 6.283185307179586, 1.0e4, 1.0e6,
        std::nextafter (doubleFromBits (0x419921fb00000000u), 0.0), doubleFromBits (0x419921fb00000000u), 1.0e300, inf,
        // where the unfused formula rounds otherwise: small, from the table, near
        // pi/2 and reduced
        static_cast<double> (fromBits (0x3df7e15eu)), static_cast<double> (fromBits (0x3f00b7a1u)),
        static_cast<double> (fromBits (0x3f700ac3u)), static_cast<double> (fromBits (0x40202629u)),
        static_cast<double> (fromBits (0x4400097cu))
    };
    const size_t count = edges.size();
    for (size_t i = 0; i < count; ++i)
        edges.push_back (-edges[i]);
    edges.push_back (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (mismatchesAgainstLibrarySin (edges), 0);

    std::vector<double> inPlace = edges;
    sinDoubleBatch (inPlace.data(), inPlace.data(), static_cast<int> (inPlace.size()));
    for (size_t i = 0; i < inPlace.size(); ++i)
        ASSERT_TRUE (sameDouble (inPlace[i], std::sin (edges[i]))) << edges[i];
}

// On a processor with fused multiply-adds the C library computes sin with them, and the batch takes
// the four-at-once path; a library whose sin has changed turns that path off (still giving the
// library's results), which this reports.
TEST (SineDoubleBatch, FourAtOnceWhereTheLibraryFuses)
{
    if (! processorFuses())
        GTEST_SKIP() << "no AVX2 and FMA here: the C library does not fuse, and the batch calls it";
    EXPECT_TRUE (sinDoubleBatchIsVectorised());
}
