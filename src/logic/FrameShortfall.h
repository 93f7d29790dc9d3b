#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Dropouts that no device reports, found by the clock: a device's blocks
// come with its frame count and the system's clock at their callbacks; when
// fewer frames came than time passed, by about a period or more, frames went
// missing. Each block's lateness is how much later its callback came than
// its frames say, against the earliest callbacks seen (callbacks come late,
// never early); a late callback is followed by quick ones that catch up,
// frames lost are not, so only a lateness that stays past most of a period for
// confirmSeconds is a dropout, of the frames it stays behind by. The
// earliest lateness of each second is taken as the new origin, so that a
// device a little faster or slower than its nominal rate never adds up to
// one. Where the block size changes (the server set itself up anew) it
// starts again.
class FrameShortfall
{
public:
    explicit FrameShortfall (double nominalRate = 48000.0) noexcept : rate (nominalRate) {}

    struct Found
    {
        juce::int64 frame = 0;      // the first frame after the missing ones (the device's numbering)
        juce::int64 missing = 0;    // how many did not come
    };

    // A block whose first frame is `frame`, its callback begun at `seconds`
    // on the system's clock; in the order they came. Says so once a dropout
    // before one of them is sure.
    std::optional<Found> add (juce::int64 frame, double seconds) noexcept;

    static constexpr double confirmSeconds = 0.25;
    static constexpr double behindFraction = 0.75;   // of the longest block lately: a period lost is found
    static constexpr double marginSeconds = 0.003;

private:
    std::optional<Found> judgeLateness (double late, juce::int64 blockFrame, double blockSeconds) noexcept;
    void followSecond (double blockSeconds) noexcept;

    double rate;
    bool started = false;
    juce::int64 lastFrame = 0;
    double lastSeconds = 0.0, lastBlock = 0.0;
    bool judged = false;
    double origin = 0.0;                 // seconds - frame / rate of the earliest callbacks
    double period = 0.0;                 // the longest block lately, in seconds
    double longestThisSecond = 0.0;
    double secondStart = 0.0, earliestThisSecond = 0.0;
    bool behind = false;
    juce::int64 behindFrame = 0;
    double behindSince = 0.0, leastBehind = 0.0;
};
