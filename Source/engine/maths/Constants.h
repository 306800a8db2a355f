#pragma once

namespace qz
{
// pi and 2 pi as the nearest double, and as the float nearest to that (which is also the float
// nearest to the exact value). Code that works in float takes the F forms: a double constant would
// turn a float product into a double one and round differently.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi; // exact: doubling only moves the exponent
constexpr float kPiF = static_cast<float> (kPi);
constexpr float kTwoPiF = static_cast<float> (kTwoPi);
} // namespace qz
