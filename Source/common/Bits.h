#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Bit scans on 64-bit words in plain C++ (no compiler builtins), by De Bruijn multiplication.
namespace qz
{
namespace detail
{
// A De Bruijn sequence B(2, 6): every 6-bit pattern occurs once among its top-6-bit windows.
constexpr std::uint64_t kDeBruijn64 = 0x03f79d71b4cb0a89ull;

constexpr std::array<std::uint8_t, 64> makeDeBruijnIndex() noexcept
{
    std::array<std::uint8_t, 64> index {};
    for (int bit = 0; bit < 64; ++bit)
        index[(std::size_t) (((std::uint64_t { 1 } << bit) * kDeBruijn64) >> 58)] = (std::uint8_t) bit;
    return index;
}
constexpr auto kDeBruijnIndex64 = makeDeBruijnIndex();
} // namespace detail

// Index of the lowest set bit; `bits` must not be 0.
constexpr int lowestBit (std::uint64_t bits) noexcept
{
    return detail::kDeBruijnIndex64[(std::size_t) (((bits & (~bits + 1)) * detail::kDeBruijn64) >> 58)];
}

// Index of the highest set bit; `bits` must not be 0.
constexpr int highestBit (std::uint64_t bits) noexcept
{
    // Keep only the top bit: smear it downwards, then drop everything below it.
    bits |= bits >> 1;
    bits |= bits >> 2;
    bits |= bits >> 4;
    bits |= bits >> 8;
    bits |= bits >> 16;
    bits |= bits >> 32;
    return lowestBit (bits ^ (bits >> 1));
}
} // namespace qz
