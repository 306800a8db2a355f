/*
 * Checks qz::lowestBit and qz::highestBit against plain bit-by-bit scans, first on every
 * single-bit word and its runs of ones, then on 100000 random words of many widths.
 */
#include "common/Bits.h"

#include <gtest/gtest.h>

#include <random>

TEST (Bits, ScansMatchAPlainLoopOnEverySingleBitAndRandomWords)
{
    const auto plainLowest = [] (std::uint64_t x) {
        int i = 0;
        // Only called with nonzero x; for zero it would shift past bit 63.
        while (! ((x >> i) & 1u))
            ++i;
        return i;
    };
    const auto plainHighest = [] (std::uint64_t x) {
        int i = 63;
        while (! ((x >> i) & 1u))
            --i;
        return i;
    };
    for (int bit = 0; bit < 64; ++bit)
    {
        const auto x = std::uint64_t { 1 } << bit;
        EXPECT_EQ (qz::lowestBit (x), bit);
        EXPECT_EQ (qz::highestBit (x), bit);
        // Ones from bit upward have their lowest at bit; ones up to 63 - bit have their highest
        // there.
        EXPECT_EQ (qz::lowestBit (~std::uint64_t { 0 } << bit), bit);
        EXPECT_EQ (qz::highestBit (~std::uint64_t { 0 } >> bit), 63 - bit);
    }
    std::mt19937_64 random (7);
    for (int i = 0; i < 100000; ++i)
    {
        // A random right shift of 0..63 spreads the highest set bit over the whole word.
        const auto x = random() >> (random() % 64);
        if (x == 0)
            continue;
        ASSERT_EQ (qz::lowestBit (x), plainLowest (x)) << x;
        ASSERT_EQ (qz::highestBit (x), plainHighest (x)) << x;
    }
}
