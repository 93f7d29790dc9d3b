// The frame a device takes in at a given moment, from the moments of its
// blocks: callbacks come late by the scheduler's whims, never early.
#include "logic/DeviceClock.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    // Blocks of `period` frames from a device `ppm` off its nominal rate,
    // each callback `lateness()` seconds after its block came in; the
    // device's frame 0 came in at `start` on the clock.
    template <typename Lateness>
    double feed (DeviceClock& clock, double seconds, double nominal, double ppm, int period, double start,
                 juce::int64 firstFrame, Lateness lateness)
    {
        const double rate = nominal * (1.0 + ppm * 1.0e-6);
        juce::int64 frame = firstFrame;

        for (; (double) (frame - firstFrame) / rate < seconds; frame += period)
            clock.add (frame, start + (double) frame / rate + lateness());

        return start + (double) frame / rate;   // when the next block comes in
    }
}

TEST (DeviceClock, TellsTheFrameAtAMomentWithinAFewFramesWhateverTheCallbacksLateness)
{
    // Most callbacks a little late, now and then one very late.
    struct Case { double ppm; int period; double lateMin, typicalLate, spikes, lateMax; };
    const Case cases[] = {
        { 0.0, 256, 20e-6, 50e-6, 0.01, 400e-6 },
        { 85.0, 1024, 30e-6, 200e-6, 0.05, 2e-3 },
        { -120.0, 64, 10e-6, 30e-6, 0.01, 300e-6 },
        { 8.5, 512, 50e-6, 500e-6, 0.2, 8e-3 },      // a loaded machine: a fifth up to 8 ms late
    };

    std::mt19937 random (7);

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ppm << " ppm, blocks of " << c.period);
        std::exponential_distribution<double> typical (1.0 / c.typicalLate);
        std::uniform_real_distribution<double> spike (0.0, c.lateMax), chance (0.0, 1.0);
        auto late = [&] (std::mt19937& r) { return c.lateMin + (chance (r) < c.spikes ? spike (r) : typical (r)); };
        DeviceClock clock;
        const double nominal = 48000.0, rate = nominal * (1.0 + c.ppm * 1.0e-6), start = 81234.5;
        EXPECT_FALSE (clock.frameAt (start, nominal)) << "nothing known yet";

        const double now = feed (clock, 6.0, nominal, c.ppm, c.period, start, 0, [&] { return late (random); });

        // A moment just past, and one a little ahead: the frame the device took in then.
        for (double at : { now - 0.7, now - 0.05, now + 0.25 })
        {
            const auto frame = clock.frameAt (at, nominal);
            ASSERT_TRUE (frame);
            // The earliest callbacks are lateMin late: the line is that much off.
            EXPECT_NEAR (*frame, (at - start) * rate - c.lateMin * rate, 3.0) << at - now;
        }
    }
}

TEST (DeviceClock, ADropoutPastTheLastSecondAndAReopenedDeviceLeaveNoMark)
{
    const double nominal = 44100.0, start = 500.0;
    DeviceClock clock;
    auto onTime = [] { return 50e-6; };

    // 3 s, then a block the callback never got (the device's frames run
    // on, the count of delivered ones does not), then 2 s more.
    double next = feed (clock, 3.0, nominal, 0.0, 441, start, 0, onTime);
    const auto delivered = (juce::int64) std::llround ((next - start) * nominal);
    const double restart = next + 441.0 / nominal;   // one block later
    next = feed (clock, 2.0, nominal, 0.0, 441, restart - (double) delivered / nominal, delivered, onTime);

    // On the counted frames, the line follows the blocks since the dropout.
    const auto frame = clock.frameAt (next, nominal);
    ASSERT_TRUE (frame);
    EXPECT_NEAR (*frame, (next - (restart - (double) delivered / nominal)) * nominal - 50e-6 * nominal, 2.0);

    // A device opened again counts from 0: only its own moments count.
    DeviceClock reopened = clock;
    feed (reopened, 0.2, nominal, 0.0, 441, next + 10.0, 0, onTime);
    EXPECT_FALSE (reopened.frameAt (next + 10.1, nominal)) << "its moments span too little yet";
    feed (reopened, 1.0, nominal, 0.0, 441, next + 10.0, 0, onTime);
    const auto again = reopened.frameAt (next + 10.5, nominal);
    ASSERT_TRUE (again);
    EXPECT_NEAR (*again, 0.5 * nominal - 50e-6 * nominal, 1.0);

    // A join asks for a device that has run longer: not yet after 1.2 s.
    EXPECT_FALSE (reopened.frameAt (next + 10.5, nominal, DeviceClock::settledSpanSeconds));
    feed (reopened, DeviceClock::settledSpanSeconds + 0.1, nominal, 0.0, 441, next + 10.0, 0, onTime);
    EXPECT_TRUE (reopened.frameAt (next + 13.0, nominal, DeviceClock::settledSpanSeconds));
}
