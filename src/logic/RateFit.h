#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A device's real sample rate, as the slope of a line fitted by least
// squares through (time, frames) pairs taken over a take: the frames the
// device had delivered at each moment of the system's clock. One late block
// moves a ratio of two pairs a great deal; over a take, the line does not
// care. Adding a pair takes constant time and memory (running sums about the
// means), so a take of any length costs the same.
class RateFit
{
public:
    // The device had delivered `frames` frames `seconds` into the take (any
    // origin; pairs in the order they were taken).
    void add (double seconds, double frames) noexcept;

    int count() const noexcept                { return n; }
    double spanSeconds() const noexcept       { return n > 0 ? lastX - firstX : 0.0; }

    // Frames per second, once the pairs span at least minSpanSeconds.
    std::optional<double> rate (double minSpanSeconds = 1.0) const noexcept;

    // "48000.41 Hz, +8.5 ppm": the measured rate and how far it lies from the
    // device's nominal one.
    static juce::String describe (double measured, double nominal);
    static double ppm (double measured, double nominal) noexcept;

private:
    int n = 0;
    double firstX = 0.0, firstY = 0.0, lastX = 0.0;
    double meanX = 0.0, meanY = 0.0, sxx = 0.0, sxy = 0.0;   // about the first pair
};
