#include "logic/FrameShortfall.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
    // A device's blocks as its callbacks see them: `seconds` of blocks of
    // `block` frames at `ppm` off the nominal 48000 Hz, each callback late
    // by 30-500 us with a spike to `spikeMs` now and then (the next callbacks
    // then come at once, as a device with a second period in hand does);
    // at each (second, frames) of `lost`, that many frames never come.
    struct Device
    {
        double seconds = 20.0;
        int block = 1024;
        double ppm = 0.0;
        double spikeMs = 8.0;
        std::vector<std::pair<double, juce::int64>> lost;
        std::vector<std::pair<double, int>> blockChanges;   // from this second on, blocks of this size
    };

    std::vector<FrameShortfall::Found> run (const Device& d)
    {
        FrameShortfall watch (48000.0);
        std::vector<FrameShortfall::Found> found;
        std::mt19937 random (7);
        std::uniform_real_distribution<double> jitter (30.0e-6, 500.0e-6);
        const double rate = 48000.0 * (1.0 + d.ppm * 1.0e-6);

        juce::int64 frame = 0;   // the device's own count of frames delivered
        juce::int64 time = 0;    // frames of real time passed
        size_t nextLoss = 0, nextChange = 0;
        int block = d.block;

        while ((double) time / rate < d.seconds)
        {
            const double now = (double) time / rate;

            if (nextChange < d.blockChanges.size() && now >= d.blockChanges[nextChange].first)
                block = d.blockChanges[nextChange++].second;

            if (nextLoss < d.lost.size() && now >= d.lost[nextLoss].first)
                time += d.lost[nextLoss++].second;   // time passed, the frames never came

            time += block;
            const double late = (random() % 97 == 0) ? d.spikeMs * 1.0e-3 : jitter (random);

            if (auto f = watch.add (frame, 100.0 + (double) time / rate + late))
                found.push_back (*f);

            frame += block;
        }

        return found;
    }
}

// Frames that never came are found, once each, at the first frame after
// them and with their length (to a few frames); late callbacks, a device off
// its nominal rate, and a change of the block size are none.
TEST (FrameShortfall, FindsTheFramesThatDidNotComeAndNothingElse)
{
    struct Case
    {
        const char* name;
        Device device;
        std::vector<juce::int64> missing;   // in the order found
    };

    const Case cases[] = {
        { "steady, with late callbacks", { 60.0, 1024, 0.0, 8.0, {}, {} }, {} },
        { "+120 ppm for ten minutes", { 600.0, 1024, 120.0, 8.0, {}, {} }, {} },
        { "-85 ppm for ten minutes", { 600.0, 256, -85.0, 8.0, {}, {} }, {} },
        { "late callbacks of 15 ms at 1024", { 30.0, 1024, 0.0, 15.0, {}, {} }, {} },
        { "blocks from 1024 to 256 and back", { 20.0, 1024, 0.0, 8.0, {}, { { 5.0, 256 }, { 12.0, 1024 } } }, {} },
        { "three stalls of 2048 frames", { 20.0, 1024, 0.0, 8.0, { { 3.0, 2048 }, { 8.0, 2048 }, { 13.0, 2048 } }, {} }, { 2048, 2048, 2048 } },
        { "one lost block of 256 at +60 ppm", { 20.0, 256, 60.0, 2.0, { { 10.0, 512 } }, {} }, { 512 } },
        { "one period lost at 1024", { 20.0, 1024, 0.0, 4.0, { { 7.0, 1024 } }, {} }, { 1024 } },
        { "a second lost", { 20.0, 512, 0.0, 8.0, { { 4.0, 48000 } }, {} }, { 48000 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = run (c.device);
        ASSERT_EQ (found.size(), c.missing.size());

        juce::int64 lostBefore = 0;

        for (size_t i = 0; i < found.size(); ++i)
        {
            EXPECT_NEAR ((double) found[i].missing, (double) c.missing[i], 40.0);
            // At the first block after the loss, in the device's own numbering
            // (behind the clock by the frames lost before).
            const auto at = (juce::int64) std::llround (c.device.lost[i].first * 48000.0 * (1.0 + c.device.ppm * 1.0e-6)) - lostBefore;
            EXPECT_NEAR ((double) found[i].frame, (double) at, c.device.block * 2.0);
            lostBefore += c.device.lost[i].second;
        }
    }
}
