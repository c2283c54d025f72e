#pragma once

#include <cmath>
#include <cstdint>

// Rounds to the nearest whole number, halves to the even neighbour (0.5 -> 0, 1.5 -> 2,
// 2.5 -> 2), independent of the floating-point environment's rounding mode.
inline std::int64_t roundHalfEven(double x)
{
    const double floor = std::floor(x);
    const double diff = x - floor;
    double result;
    if (diff < 0.5)
        result = floor;
    else if (diff > 0.5)
        result = floor + 1.0;
    else
        result = std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    return static_cast<std::int64_t>(result);
}
