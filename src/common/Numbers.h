#pragma once

#include <cmath>

// Rounds to the nearest whole number, halves to the even neighbour (0.5 -> 0, 1.5 -> 2,
// 2.5 -> 2, -0.5 -> 0), independent of the floating-point environment's rounding mode.
// Infinities and NaN come back as they are; there is no negative zero.
inline double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double below = std::floor(value);
    const double fraction = value - below;
    double result = below;
    if (fraction > 0.5)
        result = below + 1.0;
    else if (fraction == 0.5)
        result = std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
    return result == 0.0 ? 0.0 : result;
}
