// When the device watch finds the audio device lost, stopped between takes,
// worth looking for again, and back at its rate; the millisecond counter
// wraps around after 49 days, and a board runs that long.
#include "logic/DeviceWatchTiming.h"

#include <gtest/gtest.h>

namespace
{
    // wrap - n lies n + 1 ms before the counter reads 0, so a time written that way has an age of
    // now + n + 1. At now = 200, wrap - 255 is 200 + 256 = 456 ms old, an age that comes out right
    // only when the unsigned subtraction is left to wrap.
    constexpr juce::uint32 wrap = 0xffffffffu;   // the counter's last value before 0
}

// The two reasons for a loss have different edges: silence must exceed deviceSilenceMs, while a
// stop counts as soon as deviceStopGraceMs is reached.
TEST (DeviceWatchTiming, DuringATakeTheDeviceIsLostAfterItsSilenceOrOnceItStoppedPastTheGrace)
{
    using devicewatch::deviceSilenceMs, devicewatch::deviceStopGraceMs;

    // A stoppedSince of 0 means the device is not stopped. Read as a time, it would be 10000 ms
    // ago in the first rows and make a device whose blocks still come look lost.
    struct Case { const char* what; juce::uint32 now, lastBlock, stoppedSince; bool lost; };
    // The edge rows are built from the constants, so they stay on the edge when a limit is tuned.
    // The wrap rows use fixed ages and tie the limits down: silence of 456 ms must pass and 1224
    // ms must not, a stop of 66 ms must pass and 150 ms must not. Stopped rows have a block 10 ms
    // old, so silence cannot be what decides them.
    const Case cases[] = {
        { "blocks come",                         10000, 9900,                         0,                              false },
        { "silent for exactly the limit",        10000, 10000 - deviceSilenceMs,      0,                              false },
        { "silent past the limit",               10000, 10000 - deviceSilenceMs - 1,  0,                              true },
        { "stopped, still inside its grace",     10000, 9990,                         10000 - deviceStopGraceMs + 1,  false },
        { "stopped for the grace",               10000, 9990,                         10000 - deviceStopGraceMs,      true },
        { "stopped just now",                    10000, 9990,                         10000,                          false },
        { "blocks across the wrap",              200,   wrap - 255,                   0,                              false },   // 456 ms ago
        { "silent across the wrap",              200,   wrap - 1023,                  0,                              true },    // 1224 ms ago
        { "stopped across the wrap, in grace",   50,    40,                           wrap - 15,                      false },   // 66 ms ago
        { "stopped across the wrap, past grace", 50,    40,                           wrap - 99,                      true },    // 150 ms ago
    };

    for (auto& c : cases)
        EXPECT_EQ (devicewatch::lostDuringTake (c.now, c.lastBlock, c.stoppedSince), c.lost) << c.what;
}

TEST (DeviceWatchTiming, BetweenTakesAnOpenDeviceDeliversNothingOnlyPastItsStartGraceAndTheIdleSilence)
{
    using devicewatch::deviceStartGraceMs, devicewatch::idleSilenceMs;

    // An opened of 0 means no device is open, and then even a last block 50 s old is no reason to
    // report anything.
    struct Case { const char* what; juce::uint32 now, opened, lastBlock; bool nothing; };
    // Both conditions must hold, and both are strict. The third row has been silent for 10 s, and
    // only its age of exactly deviceStartGraceMs keeps it false. In the wrap rows the device was
    // opened 1000 + 10000 = 11000 ms ago, so its start grace is over and the silence alone
    // decides.
    const Case cases[] = {
        { "no device open",                           100000, 0,                            50000,                       false },
        { "opened a moment ago, no block yet",        100000, 99000,                        99000,                       false },
        { "silent, but inside its start grace",       100000, 100000 - deviceStartGraceMs,  90000,                       false },
        { "past the grace, silent for the limit",     100000, 50000,                        100000 - idleSilenceMs,      false },
        { "past the grace, silent past the limit",    100000, 50000,                        100000 - idleSilenceMs - 1,  true },
        { "opened long ago, no block since",          100000, 50000,                        50000,                       true },
        { "blocks across the wrap",                   1000,   wrap - 9999,                  wrap - 99,                   false },   // last 1100 ms ago
        { "silent across the wrap",                   1000,   wrap - 9999,                  wrap - 2999,                 true },    // 4000 ms ago
    };

    for (auto& c : cases)
        EXPECT_EQ (devicewatch::deliversNothing (c.now, c.opened, c.lastBlock), c.nothing) << c.what;
}

TEST (DeviceWatchTiming, AStoppedDeviceIsLetGoAfterItsGraceAndOneWaitedForIsLookedForAtItsInterval)
{
    using devicewatch::deviceStopGraceMs, devicewatch::reopenIntervalMs;

    // A since of 0 is again "not stopped", not a stop 5000 ms ago.
    struct Case { const char* what; juce::uint32 now, since; bool graceOver; };
    const Case graces[] = {
        { "not stopped",           5000, 0,                              false },
        { "stopped inside grace",  5000, 5000 - deviceStopGraceMs + 1,   false },
        { "stopped for the grace", 5000, 5000 - deviceStopGraceMs,       true },
        { "across the wrap",       20,   wrap - 199,                     true },
    };

    for (auto& c : graces)
        EXPECT_EQ (devicewatch::stopGraceOver (c.now, c.since), c.graceOver) << c.what;

    // Here the interval is inclusive: a look exactly reopenIntervalMs old is due again. The wrap
    // rows need an interval above 1500 ms and no longer than 2000 ms.
    struct Look { const char* what; juce::uint32 now, lastLook; bool again; };
    const Look looks[] = {
        { "just looked",                 5000, 5000,                         false },
        { "a moment before the interval", 5000, 5000 - reopenIntervalMs + 1, false },
        { "the interval passed",         5000, 5000 - reopenIntervalMs,      true },
        { "across the wrap, too soon",   500,  wrap - 999,                   false },   // 1500 ms ago
        { "across the wrap, in time",    500,  wrap - 1499,                  true },    // 2000 ms ago
    };

    for (auto& c : looks)
        EXPECT_EQ (devicewatch::timeToLookAgain (c.now, c.lastLook), c.again) << c.what;
}

TEST (DeviceWatchTiming, ADeviceBackIsMeasuredOverHalfASecondAndGoesOnOnlyNearItsRate)
{
    // A rate of -1: none measured yet.
    struct Span { const char* what; juce::int64 firstFrames; double firstSeconds; juce::int64 lastFrames; double lastSeconds; double rate; };
    // The shorter span holds 19200 frames in 0.4 s, which is also 48000 a second, so it is refused
    // for its length and not for its rate. The half second gives (28800 - 4800) / 0.5 = 48000. A
    // first count of -1 marks that no block has come.
    const Span spans[] = {
        { "no block yet",         -1,   0.0,  0,     0.0,  -1.0 },
        { "a shorter span",       0,    10.0, 19200, 10.4, -1.0 },
        { "half a second",        4800, 10.0, 28800, 10.5, 48000.0 },
        { "a device that spins",  9600, 10.0, 9600,  11.0, 0.0 },
    };

    for (auto& c : spans)
    {
        const auto rate = devicewatch::deliveredRate (c.firstFrames, c.firstSeconds, c.lastFrames, c.lastSeconds);
        // A device that spins delivers 0 frames in a second, and that is a measured rate of 0.0,
        // not a missing one. That is why the test is >= 0 and not > 0.
        ASSERT_EQ (rate.has_value(), c.rate >= 0.0) << c.what;

        if (rate)
        {
            EXPECT_DOUBLE_EQ (*rate, c.rate) << c.what;
        }
    }

    struct Rate { double delivered, rate; bool atItsRate; };
    // 5 % of 48000 is 2400, so 45600 and 50400 are the last rates accepted and one frame a second
    // further is refused. A device back at 44100 is about 8 % low and must not carry on a 48000
    // take.
    const Rate rates[] = {
        { 48000, 48000, true }, { 45600, 48000, true }, { 50400, 48000, true },   // within 5 %
        { 45599, 48000, false }, { 50401, 48000, false },
        { 44100, 48000, false }, { 96000, 48000, false }, { 0, 48000, false },
    };

    for (auto& c : rates)
        EXPECT_EQ (devicewatch::atItsRate (c.delivered, c.rate), c.atItsRate) << c.delivered << " for " << c.rate;
}
