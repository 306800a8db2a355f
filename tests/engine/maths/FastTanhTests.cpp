#include "engine/maths/FastTanh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// fastTanhBlock gives fastTanh's float for every value, whichever branch it takes: a spread of
// bit patterns over all signs and exponents, a dense run through both sides of the switch from
// the series to the exponential, and the edges, in blocks of every length from 1 to 13.
TEST (FastTanh, BlockGivesTheSameFloatsAsOneAtATime)
{
    std::vector<float> x;
    for (uint64_t bits = 0; bits < (UINT64_C (1) << 32); bits += 65521)
    {
        const auto u = static_cast<uint32_t> (bits);
        float v;
        std::memcpy (&v, &u, sizeof v);
        x.push_back (v);
    }
    for (float v = -12.0f; v <= 12.0f; v += 0.000377f)
        x.push_back (v);
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : { 0.0f, -0.0f, 0.25f, -0.25f, std::nextafter (0.25f, 0.0f), 9.0f, -9.0f, 1.0e-40f, inf, -inf,
                     std::numeric_limits<float>::quiet_NaN() })
        x.push_back (v);

    std::vector<float> t (x.size());
    int n = 1;
    for (size_t start = 0; start < x.size(); start += static_cast<size_t> (n), n = n % 13 + 1)
        qz::fastTanhBlock (x.data() + start, t.data() + start,
                           static_cast<int> (std::min (x.size() - start, static_cast<size_t> (n))));

    int64_t mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float one = qz::fastTanh (x[i]);
        const bool same = std::memcmp (&one, &t[i], sizeof one) == 0 || (std::isnan (one) && std::isnan (t[i]));
        mismatches += same ? 0 : 1;
    }
    EXPECT_EQ (mismatches, 0);
}
