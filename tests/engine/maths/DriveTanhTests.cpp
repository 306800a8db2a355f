#include <gtest/gtest.h>

#include "engine/maths/DriveTanh.h"

#include "LibraryFloats.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace qz;
using namespace qz::floats;

namespace
{
// Runs the values through the drive's tanh in blocks of every length up to the largest, with the
// plain block function, the wide one (the voices' path), the wide one in place and four lanes wide
// (the same as the wide one where the CPU has no wider).
int64_t mismatchesAgainstLibraryTanh (const std::vector<float>& x)
{
    int64_t mismatches = 0;
    for (int way = 0; way < 4; ++way)
    {
        std::vector<float> t (x);
        inRunsOfEveryLength (x.size(), kDriveTanhBlock, [&] (size_t start, int count) {
            if (way == 0)
                driveTanhBlock (x.data() + start, t.data() + start, count);
            else if (way == 3)
                driveTanhBlockLanes (x.data() + start, t.data() + start, count, 4);
            else
                driveTanhBlockWide (way == 1 ? x.data() + start : t.data() + start, t.data() + start, count);
        });
        for (size_t i = 0; i < x.size(); ++i)
            mismatches += sameFloat (t[i], tanhRounded (x[i])) ? 0 : 1;
    }
    return mismatches;
}
} // namespace

// The drive's own tanh against the library-based one. Every float is checked by the tool in
// bench/engine/maths/DriveTanhCheck.cpp; here a spread of bit patterns over all signs and
// exponents, a dense run through the range where the exp is used, and the edges of each case.
TEST (DriveTanh, SameFloatAsTheLibraryBasedTanh)
{
    std::vector<float> spread;
    for (uint64_t bits = 0; bits < (UINT64_C (1) << 32); bits += 4093)
        spread.push_back (fromBits (static_cast<uint32_t> (bits)));
    EXPECT_EQ (mismatchesAgainstLibraryTanh (spread), 0);

    std::vector<float> dense;
    for (uint32_t bits = 0x39800000u; bits <= 0x41200000u; bits += 797) // 2^-12 .. 10
    {
        dense.push_back (fromBits (bits));
        dense.push_back (-fromBits (bits));
    }
    EXPECT_EQ (mismatchesAgainstLibraryTanh (dense), 0);

    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> edges = { 0.0f, 1.0e-40f, 0x1p-12f, std::nextafter (0x1p-12f, 0.0f), 0.5f,    0.34657359f,
                                 1.0f, 9.0f,     10.0f,    std::nextafter (10.0f, 11.0f),   1.0e30f, inf };
    const size_t count = edges.size();
    for (size_t i = 0; i < count; ++i)
        edges.push_back (-edges[i]);
    edges.push_back (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (mismatchesAgainstLibraryTanh (edges), 0);
}

// The two-lane exp gives the one-lane exp's double, and both stay within a unit in the last place
// of the library's.
TEST (DriveTanh, ExpOfTwiceFollowsTheLibraryExp)
{
    std::vector<float> x;
    for (float v = -10.0f; v <= 10.0f; v += 0.000731f)
        x.push_back (v);
    std::vector<double> e (x.size());
    expOfTwiceBlock (x.data(), e.data(), static_cast<int> (x.size()));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double library = std::exp (2.0 * static_cast<double> (x[i]));
        ASSERT_EQ (e[i], expOfTwice (x[i])) << x[i];
        ASSERT_LE (std::fabs (e[i] - library), std::fabs (std::nextafter (library, 1.0e300) - library)) << x[i];
    }
}

// The reference itself: the double-precision tanh rounded to float, its shortcuts included.
TEST (DriveTanh, ReferenceIsTheRoundedDoublePrecisionTanh)
{
    int mismatches = 0;
    for (int i = -200000; i <= 200000; ++i)
    {
        const float x = static_cast<float> (i) * 7.3e-5f;
        mismatches += qz::tanhRounded (x) != static_cast<float> (std::tanh (static_cast<double> (x))) ? 1 : 0;
    }
    EXPECT_EQ (mismatches, 0);
    const float edges[] = { 0.0f, -0.0f, 1.0e-30f, 0x1p-12f, 9.5f, 10.5f, -10.5f, 1.0e30f };
    for (float x : edges)
        EXPECT_EQ (qz::tanhRounded (x), static_cast<float> (std::tanh (static_cast<double> (x)))) << x;
    EXPECT_TRUE (std::isnan (qz::tanhRounded (std::numeric_limits<float>::quiet_NaN())));
}
