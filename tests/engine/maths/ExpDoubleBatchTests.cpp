#include <gtest/gtest.h>

#include "engine/maths/ExpDoubleBatch.h"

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
// Runs the values through expDoubleBatch in batches of every length from 1 to 9, so that the
// four-at-once steps meet every remainder, and counts the results that differ from the library's exp.
int64_t mismatchesAgainstLibraryExp (const std::vector<double>& x)
{
    std::vector<double> e (x.size());
    inRunsOfEveryLength (x.size(), 9,
                         [&] (size_t start, int count) { expDoubleBatch (x.data() + start, e.data() + start, count); });
    int64_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
        mismatches += sameDouble (std::exp (x[i]), e[i]) ? 0 : 1;
    return mismatches;
}
} // namespace

// The tool in bench/engine/maths/ExpDoubleBatchCheck.cpp checks every float widened and billions of
// doubles; here random bit patterns over all signs and exponents, a dense run through the log
// frequencies a voice asks for (log of 1 Hz to 30 kHz), the edges of the formula's range and inputs
// on which an unfused evaluation rounds otherwise.
TEST (ExpDoubleBatch, SameDoublesAsTheLibraryExp)
{
    std::mt19937_64 random (22);
    std::vector<double> doubles;
    for (int i = 0; i < 100000; ++i)
        doubles.push_back (doubleFromBits (random()));
    std::uniform_real_distribution<double> wide (-750.0, 750.0);
    for (int i = 0; i < 100000; ++i)
        doubles.push_back (wide (random));
    EXPECT_EQ (mismatchesAgainstLibraryExp (doubles), 0);

    std::vector<double> pitches;
    for (double x = 0.0; x < 10.4; x += 1.0e-5 * 3.7)
        pitches.push_back (x);
    EXPECT_EQ (mismatchesAgainstLibraryExp (pitches), 0);

    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> edges = { 0.0, 1.0e-310, std::nextafter (0x1p-54, 0.0), 0x1p-54, 1.0,
                                  std::nextafter (512.0, 0.0), 512.0, 709.78, 709.8, 745.2, 1.0e300, inf,
                                  // where the unfused formula rounds otherwise
                                  static_cast<double> (fromBits (0x40400ca7u)),
                                  static_cast<double> (fromBits (0x4110067fu)),
                                  static_cast<double> (fromBits (0x411004d4u)) };
    const size_t count = edges.size();
    for (size_t i = 0; i < count; ++i)
        edges.push_back (-edges[i]);
    edges.push_back (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (mismatchesAgainstLibraryExp (edges), 0);

    std::vector<double> inPlace = edges;
    expDoubleBatch (inPlace.data(), inPlace.data(), static_cast<int> (inPlace.size()));
    for (size_t i = 0; i < inPlace.size(); ++i)
        ASSERT_TRUE (sameDouble (inPlace[i], std::exp (edges[i]))) << edges[i];
}

// On a processor with fused multiply-adds the C library computes exp with them, and the batch takes
// the four-at-once path; a library whose exp has changed turns that path off (still giving the
// library's results), which this reports.
TEST (ExpDoubleBatch, FourAtOnceWhereTheLibraryFuses)
{
    if (! processorFuses())
        GTEST_SKIP() << "no AVX2 and FMA here: the C library does not fuse, and the batch calls it";
    EXPECT_TRUE (expDoubleBatchIsVectorised());
}
