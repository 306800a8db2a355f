#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

// Number reading and writing for saved states. A saved state is outside input, so these avoid the
// framework's own conversions where they misbehave on extreme text: its integer reader overflows a
// signed integer on "-2147483648" and wraps larger values, and its float conversion of a double
// beyond the float range is undefined behaviour.
namespace qz
{
// True for the ASCII white-space characters the framework's number readers skip.
constexpr bool isAsciiSpace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads an integer as the framework's text conversion does (leading white space, an optional minus
// sign, then the digits up to the first other character; no digits gives 0) but saturates at
// +-2^62 instead of wrapping.
int64_t parseInteger (const char* text, const char* end) noexcept;

// Reads a decimal number as the framework's text conversion does; nullopt when the result is not
// a finite single-precision value ("nan", "inf", "1e39" and the like).
std::optional<float> parseFloat (const char* text, const char* end);

// The same for property values: a void value gives `fallback`; text is parsed as above; a number
// or switch value converts directly.
int64_t integerOf (const juce::var& value, int64_t fallback);
std::optional<float> floatOf (const juce::var& value, float fallback);
bool switchOf (const juce::var& value, bool fallback);

inline int integerOf (const juce::var& value, int fallback, int lo, int hi)
{
    const int64_t v = integerOf (value, static_cast<int64_t> (fallback));
    return static_cast<int> (v < lo ? lo : (v > hi ? hi : v));
}

// Appends `value` with exactly `decimals` decimals, locale-independent and correctly rounded.
void appendFixed (std::string& out, double value, int decimals);
juce::String fixedText (double value, int decimals);
} // namespace qz
