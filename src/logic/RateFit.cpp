#include "logic/RateFit.h"

#include <cmath>

void RateFit::add (double seconds, double frames) noexcept
{
    if (n == 0)
    {
        firstX = seconds;
        firstY = frames;
    }

    // About the first pair: a take's frame count runs to billions, and its
    // square would lose the fractions of a frame that make a ppm.
    const double x = seconds - firstX, y = frames - firstY;
    ++n;
    lastX = seconds;

    const double dx = x - meanX;
    meanX += dx / n;
    meanY += (y - meanY) / n;
    sxx += dx * (x - meanX);
    sxy += dx * (y - meanY);
}

std::optional<double> RateFit::rate (double minSpanSeconds) const noexcept
{
    if (n < 2 || spanSeconds() < minSpanSeconds || sxx <= 0.0)
        return std::nullopt;

    return sxy / sxx;
}

double RateFit::ppm (double measured, double nominal) noexcept
{
    return nominal > 0.0 ? (measured / nominal - 1.0) * 1.0e6 : 0.0;
}

juce::String RateFit::describe (double measured, double nominal)
{
    const auto offset = ppm (measured, nominal);
    const auto shown = std::abs (offset) < 0.05 ? 0.0 : offset;   // never "-0.0 ppm"
    return juce::String (measured, 2) + " Hz, " + (shown >= 0.0 ? "+" : "") + juce::String (shown, 1) + " ppm";
}
