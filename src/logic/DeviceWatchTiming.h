#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// When the recorder's device watch decides that the audio device is lost,
// that it has stopped between takes, that it is time to look for it again,
// and that a device back delivers audio at its rate: pure functions of the
// moments on the system's millisecond counter (which wraps around).
namespace devicewatch
{
    // No block for this long while a take runs means the device is lost.
    inline constexpr juce::uint32 deviceSilenceMs = 750;

    // A device that says it stopped is let go only this much later: a JACK
    // server that shuts down tells so from the device's own thread, which is
    // still inside the device for a moment after.
    inline constexpr juce::uint32 deviceStopGraceMs = 100;

    // A device open this long that has delivered no block of audio for
    // idleSilenceMs has stopped: it is let go and looked for again, and
    // Record is refused on it meanwhile. (Longer than the meters hold their
    // clip marks: what a source showed before it went stays readable.)
    inline constexpr juce::uint32 deviceStartGraceMs = 2000;
    inline constexpr juce::uint32 idleSilenceMs = 3500;

    // A device waited for is looked for this often.
    inline constexpr juce::uint32 reopenIntervalMs = 2000;

    // A device back is measured over this span before the take goes on; it
    // delivers at its rate within rateTolerance of it. One that does not
    // for resumeWaitToldMs is said to be waited for.
    inline constexpr double resumeSpanSeconds = 0.5;
    inline constexpr double rateTolerance = 0.05;
    inline constexpr juce::uint32 resumeWaitToldMs = 3000;

    // During a take: the device is lost when its last block is older than
    // deviceSilenceMs, or when it said it stopped (at stoppedSince; 0: it
    // did not) at least deviceStopGraceMs ago.
    bool lostDuringTake (juce::uint32 now, juce::uint32 lastBlock, juce::uint32 stoppedSince);

    // Whether what stopped at `since` (0: nothing did) did so at least
    // deviceStopGraceMs ago.
    bool stopGraceOver (juce::uint32 now, juce::uint32 since);

    // A device opened at `opened` (0: none is) delivers nothing when it is
    // past its start grace and its last block is older than idleSilenceMs.
    bool deliversNothing (juce::uint32 now, juce::uint32 opened, juce::uint32 lastBlock);

    // Whether the device waited for may be looked for again, last looked for at `lastLook`.
    bool timeToLookAgain (juce::uint32 now, juce::uint32 lastLook);

    // The frames a device delivers a second, between two blocks (their first
    // frames and moments in seconds); none before they span resumeSpanSeconds.
    std::optional<double> deliveredRate (juce::int64 firstFrames, double firstSeconds,
                                         juce::int64 lastFrames, double lastSeconds);

    bool atItsRate (double delivered, double rate);
}
