#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// Where a device's frames lie on the system's clock. Fed the moment of each
// block (the device's number of its first frame, and the clock when its
// callback began), it tells which frame the device takes in at a given
// moment: what a take needs that begins at one instant on several boards.
//
// A callback comes late, never early, by however long the scheduler kept it
// waiting: the earliest callbacks show the device's own timing. So the line
// has the slope of a least-squares fit over the moments kept (the device's
// rate against this clock) and passes through the earliest of the recent
// ones (the last second's, which a dropout further back does not move).
class DeviceClock
{
public:
    void add (juce::int64 frame, double seconds) noexcept;
    void reset() noexcept                     { count = 0; next = 0; }

    // The frame (with its fraction) that the device takes in at `seconds`
    // on the same clock, once the moments kept span minSpan seconds; a rate
    // fitted more than 1 % from the nominal one is not taken.
    std::optional<double> frameAt (double seconds, double nominalRate, double minSpan = minSpanSeconds) const;

    static constexpr int capacity = 1024;
    static constexpr double minSpanSeconds = 0.5;

    // For a device just opened by a program that has just started (a board
    // that joins its group's take again): its first callbacks come late
    // with the start's own work, so its timing is taken once it has run
    // this long.
    static constexpr double settledSpanSeconds = 3.0;
    static constexpr double recentSeconds = 1.0;

private:
    struct Moment { juce::int64 frame; double seconds; };
    std::array<Moment, capacity> moments {};
    int count = 0, next = 0;
};
