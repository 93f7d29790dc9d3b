/*
 * Compares moments and frame counts with the limits in the header, keeping no state, so the caller
 * holds every moment and passes it in.
 */
#include "logic/DeviceWatchTiming.h"

namespace devicewatch
{
    // Differences of the counter, never comparisons of its values: they hold
    // across its wrap-around.
    bool lostDuringTake (juce::uint32 now, juce::uint32 lastBlock, juce::uint32 stoppedSince)
    {
        return stopGraceOver (now, stoppedSince) || now - lastBlock > deviceSilenceMs;
    }

    bool stopGraceOver (juce::uint32 now, juce::uint32 since)
    {
        // Zero must be ruled out first, or a device that never stopped would seem long stopped.
        // Across the wrap, since = 0xFFFFFFF0 and now = 0x60 still give 112 ms.
        return since != 0 && now - since >= deviceStopGraceMs;
    }

    bool deliversNothing (juce::uint32 now, juce::uint32 opened, juce::uint32 lastBlock)
    {
        return opened != 0 && now - opened > deviceStartGraceMs && now - lastBlock > idleSilenceMs;
    }

    bool timeToLookAgain (juce::uint32 now, juce::uint32 lastLook)
    {
        return now - lastLook >= reopenIntervalMs;
    }

    std::optional<double> deliveredRate (juce::int64 firstFrames, double firstSeconds,
                                         juce::int64 lastFrames, double lastSeconds)
    {
        const auto span = lastSeconds - firstSeconds;

        // A negative first frame gives no rate; the least span also keeps the division away from
        // zero.
        if (firstFrames < 0 || span < resumeSpanSeconds)
            return std::nullopt;

        return (double) (lastFrames - firstFrames) / span;
    }

    bool atItsRate (double delivered, double rate)
    {
        // At 48000, 45600 to 50400 pass, both ends included.
        return std::abs (delivered - rate) <= rate * rateTolerance;
    }
}
