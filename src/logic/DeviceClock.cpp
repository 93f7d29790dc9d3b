#include "logic/DeviceClock.h"

#include <cmath>
#include <limits>

void DeviceClock::add (juce::int64 frame, double seconds) noexcept
{
    // A device that started counting again (opened anew) starts a new line.
    if (count > 0)
    {
        const auto& last = moments[(size_t) ((next + capacity - 1) % capacity)];

        if (frame < last.frame || seconds < last.seconds)
            reset();
    }

    moments[(size_t) next] = { frame, seconds };
    next = (next + 1) % capacity;
    count = juce::jmin (count + 1, capacity);
}

std::optional<double> DeviceClock::frameAt (double seconds, double nominalRate, double minSpan) const
{
    if (count < 2 || nominalRate <= 0.0)
        return std::nullopt;

    const int first = (next - count + capacity) % capacity;
    const auto& origin = moments[(size_t) first];
    const auto& newest = moments[(size_t) ((next + capacity - 1) % capacity)];

    if (newest.seconds - origin.seconds < minSpan)
        return std::nullopt;

    // The slope: frames per second, by least squares about the oldest moment.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& m = moments[(size_t) ((first + i) % capacity)];
        const double x = m.seconds - origin.seconds, y = (double) (m.frame - origin.frame);
        sx += x; sy += y; sxx += x * x; sxy += x * y;
    }

    const double n = count;
    const double varX = sxx - sx * sx / n;
    double rate = varX > 0.0 ? (sxy - sx * sy / n) / varX : nominalRate;

    if (! std::isfinite (rate) || std::abs (rate - nominalRate) > nominalRate * 0.01)
        rate = nominalRate;

    // The line through the earliest of the last second's moments: the
    // smallest lateness, seconds - frames / rate, about the oldest moment.
    double earliest = std::numeric_limits<double>::max();

    for (int i = 0; i < count; ++i)
    {
        const auto& m = moments[(size_t) ((first + i) % capacity)];

        if (newest.seconds - m.seconds <= recentSeconds)
            earliest = juce::jmin (earliest, (m.seconds - origin.seconds) - (double) (m.frame - origin.frame) / rate);
    }

    return (double) origin.frame + ((seconds - origin.seconds) - earliest) * rate;
}
