/*
 * Turns the job clock's milliseconds and the total progress into the whole seconds the timer
 * shows. Both figures are rounded with roundHalfEven and then pass through clampToInt, so a value
 * beyond the int range saturates at its bounds instead of overflowing.
 */
#include "app/TimerText.h"

#include "common/Numbers.h"

#include <cstdint>
#include <limits>

namespace {

int clampToInt(std::int64_t value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

int elapsedJobSeconds(qint64 clockMs)
{
    if (clockMs <= 0)
        return 0;
    return clampToInt(roundHalfEven(static_cast<double>(clockMs) / 1000.0));
}

int estimateRemainingSeconds(int elapsedSeconds, int totalPercent, int lastEstimate)
{
    if (totalPercent <= 0)
        return lastEstimate;
    const double elapsed = elapsedSeconds;
    // For example, 30 seconds elapsed at 25 % gives 30 / 0.25 - 30 = 90 seconds still needed.
    const double estimate = elapsed / (totalPercent / 100.0) - elapsed;
    // Far beyond any time text; keeps the conversion to a whole number defined.
    constexpr double limit = std::numeric_limits<int>::max();
    if (estimate >= limit)
        return std::numeric_limits<int>::max();
    if (estimate <= -limit)
        return std::numeric_limits<int>::min();
    return clampToInt(roundHalfEven(estimate));
}
