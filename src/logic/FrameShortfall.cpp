#include "logic/FrameShortfall.h"

#include <cmath>
#include <limits>

// Each block is judged by when its last frame was in: once the next block
// says where it ended. A callback comes when its block's last frame has
// come, so a change of the block size moves nothing.
std::optional<FrameShortfall::Found> FrameShortfall::add (juce::int64 frame, double seconds) noexcept
{
    if (! started || frame <= lastFrame)
    {
        started = true;
        lastFrame = frame;
        lastSeconds = seconds;
        judged = false;
        period = longestThisSecond = 0.0;
        secondStart = seconds;
        earliestThisSecond = std::numeric_limits<double>::max();
        behind = false;
        return std::nullopt;
    }

    // The last block: its frames from lastFrame up to `frame`, whole when its callback began.
    const double block = (double) (frame - lastFrame) / rate;
    const double offset = lastSeconds - (double) frame / rate;
    const auto blockFrame = lastFrame;
    const auto blockSeconds = lastSeconds;
    lastFrame = frame;
    lastSeconds = seconds;

    // A new block size: the server has set itself up anew (PipeWire's
    // graph pauses a moment for it, its sources with it), and nothing of
    // what was being recorded went missing. The earliest callbacks are
    // looked for again from here.
    const bool newSize = std::abs (block - lastBlock) > 0.5 / rate;
    lastBlock = block;

    if (! judged || newSize)
    {
        judged = true;
        origin = offset;
        behind = false;
        period = longestThisSecond = block;
        earliestThisSecond = std::numeric_limits<double>::max();
        secondStart = blockSeconds;
        return std::nullopt;
    }

    longestThisSecond = juce::jmax (longestThisSecond, block);
    period = juce::jmax (period, block);

    double late = offset - origin;

    if (late < 0.0)
    {
        origin = offset;   // the earliest callback yet
        late = 0.0;
    }

    const auto found = judgeLateness (late, blockFrame, blockSeconds);
    followSecond (blockSeconds);
    return found;
}

// A block later than the earliest ones by more than most of a period: once
// that lasts confirmSeconds, the frames it lacks went missing.
std::optional<FrameShortfall::Found> FrameShortfall::judgeLateness (double late, juce::int64 blockFrame, double blockSeconds) noexcept
{
    std::optional<Found> found;

    if (late > behindFraction * period + marginSeconds)
    {
        if (! behind)
        {
            behind = true;
            behindFrame = blockFrame;
            behindSince = blockSeconds;
            leastBehind = late;
        }

        leastBehind = juce::jmin (leastBehind, late);

        if (blockSeconds - behindSince >= confirmSeconds)
        {
            found = Found { behindFrame, (juce::int64) std::llround (leastBehind * rate) };
            origin += leastBehind;
            behind = false;
            earliestThisSecond = std::numeric_limits<double>::max();
            secondStart = blockSeconds;
        }
    }
    else
    {
        behind = false;   // a late callback that the next ones caught up
        earliestThisSecond = juce::jmin (earliestThisSecond, late);
    }

    return found;
}

// Once a second: what the earliest callbacks of the second lag by is
// the device's own pace against the clock, not frames lost.
void FrameShortfall::followSecond (double blockSeconds) noexcept
{
    if (blockSeconds - secondStart >= 1.0)
    {
        if (earliestThisSecond != std::numeric_limits<double>::max())
            origin += earliestThisSecond;

        earliestThisSecond = std::numeric_limits<double>::max();
        secondStart = blockSeconds;
        period = longestThisSecond;
        longestThisSecond = 0.0;
    }
}
