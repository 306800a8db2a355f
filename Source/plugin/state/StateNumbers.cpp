#include "plugin/state/StateNumbers.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qz
{
int64_t parseInteger (const char* p, const char* end) noexcept
{
    constexpr int64_t limit = int64_t { 1 } << 62;
    while (p < end && isAsciiSpace (*p))
        ++p;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    int64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        v = v >= limit / 10 ? limit : v * 10 + (*p - '0');
    return negative ? -v : v;
}

std::optional<float> parseFloat (const char* p, const char* end)
{
    // The framework's own reader accumulates the exponent in an int without a limit, which
    // overflows on a long run of exponent digits; this follows its syntax with a saturated exponent.
    while (p < end && isAsciiSpace (*p))
        ++p;
    std::string literal;
    if (p < end && (*p == '-' || *p == '+'))
    {
        if (*p == '-')
            literal += '-';
        ++p;
    }
    auto startsWith = [&] (const char* word) {
        for (int i = 0; i < 3; ++i)
            if (p + i >= end || (p[i] | 0x20) != word[i])
                return false;
        return true;
    };
    if (startsWith ("nan") || startsWith ("inf"))
        return std::nullopt;

    // The digits go into `literal` without the point, and the point's place into the exponent:
    // the C library's reader then sees no locale-dependent character at all.
    bool anyDigit = false;
    bool point = false;
    int64_t fractionDigits = 0;
    for (; p < end; ++p)
    {
        if (*p >= '0' && *p <= '9')
        {
            anyDigit = true;
            if (point)
                ++fractionDigits;
            literal += *p;
        }
        else if (*p == '.' && ! point)
            point = true;
        else
            break;
    }
    if (! anyDigit)
        return 0.0f;

    int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E'))
    {
        const char* q = p + 1;
        const bool negativeExponent = q < end && *q == '-';
        if (q < end && (*q == '-' || *q == '+'))
            ++q;
        if (q < end && *q >= '0' && *q <= '9')
        {
            for (; q < end && *q >= '0' && *q <= '9'; ++q)
                exponent = exponent > 1000000 ? exponent : exponent * 10 + (*q - '0');
            exponent = negativeExponent ? -exponent : exponent;
        }
    }
    literal += 'e';
    literal += std::to_string (exponent - fractionDigits);

    // strtod rounds correctly; a result too small for a double reads as (positive) zero, as the
    // framework's reader gives, and one too large is not finite.
    errno = 0;
    double d = std::strtod (literal.c_str(), nullptr);
    if (errno == ERANGE && d == 0.0)
        d = 0.0;
    if (! std::isfinite (d) || std::abs (d) > static_cast<double> (FLT_MAX))
        return std::nullopt;
    return static_cast<float> (d);
}

namespace
{
const char* endOf (const juce::String& s) noexcept { return s.toRawUTF8() + s.getNumBytesAsUTF8(); }
} // namespace

int64_t integerOf (const juce::var& value, int64_t fallback)
{
    if (value.isVoid())
        return fallback;
    if (value.isString())
    {
        const auto& s = value.toString();
        return parseInteger (s.toRawUTF8(), endOf (s));
    }
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64> (value);
    const double d = static_cast<double> (value);
    if (! std::isfinite (d))
        return 0;
    constexpr double limit = 4.6e18;
    return static_cast<int64_t> (d < -limit ? -limit : (d > limit ? limit : d));
}

std::optional<float> floatOf (const juce::var& value, float fallback)
{
    if (value.isVoid())
        return fallback;
    if (value.isString())
    {
        const auto& s = value.toString();
        return parseFloat (s.toRawUTF8(), endOf (s));
    }
    const double d = static_cast<double> (value);
    if (! std::isfinite (d) || std::abs (d) > static_cast<double> (FLT_MAX))
        return std::nullopt;
    return static_cast<float> (d);
}

bool switchOf (const juce::var& value, bool fallback)
{
    if (value.isVoid())
        return fallback;
    if (! value.isString())
        return integerOf (value, 0) != 0;
    const auto& s = value.toString();
    if (parseInteger (s.toRawUTF8(), endOf (s)) != 0)
        return true;
    const auto t = s.trim();
    return t.equalsIgnoreCase ("true") || t.equalsIgnoreCase ("yes");
}

void appendFixed (std::string& out, double value, int decimals)
{
    // A value that is not finite would make the whole state unreadable; write it as 0.
    if (! std::isfinite (value))
        value = 0.0;
    // The C library's formatting is exact; only its decimal point follows the locale, so any
    // character that is not a digit or the sign is the point.
    char buffer[400]; // enough for any finite double in fixed notation with a few decimals
    const int length = std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    if (length <= 0 || length >= (int) sizeof (buffer))
    {
        out += '0';
        return;
    }
    for (int i = 0; i < length; ++i)
        out += (buffer[i] >= '0' && buffer[i] <= '9') || buffer[i] == '-' ? buffer[i] : '.';
}

juce::String fixedText (double value, int decimals)
{
    std::string s;
    appendFixed (s, value, decimals);
    return juce::String (s);
}
} // namespace qz
