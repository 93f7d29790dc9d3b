// The device's real rate fitted over a take: from pairs as the audio thread
// takes them (the frames delivered at each block, and the system's clock
// read a little late by however long the thread took to wake).

#include "logic/RateFit.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    // A device whose clock runs `ppm` apart from the system's, delivering
    // blocks of `block` frames for `seconds`; each pair is read between 50 and
    // 400 us after its block ended, and the take began at `startFrames`
    // frames and `startSeconds` on the clock.
    RateFit fitOf (double nominal, double ppm, int block, double seconds,
                   double startSeconds = 0.0, double startFrames = 0.0)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<double> wake (50.0e-6, 400.0e-6);
        const double trueRate = nominal * (1.0 + ppm * 1.0e-6);

        RateFit fit;

        for (double frames = block; frames / trueRate <= seconds; frames += block)
            fit.add (startSeconds + frames / trueRate + wake (random), startFrames + frames);

        return fit;
    }
}

TEST (RateFit, FindsTheDevicesRateWithinAFractionOfAPpmDespiteLateWakeUps)
{
    struct Case { double nominal, ppm; int block; double seconds, startSeconds, startFrames; };

    for (const auto c : { Case { 48000.0, 0.0, 256, 60.0, 0.0, 0.0 },
                          Case { 48000.0, 8.5, 256, 60.0, 0.0, 0.0 },
                          Case { 48000.0, -25.0, 1024, 60.0, 0.0, 0.0 },
                          Case { 96000.0, 100.0, 64, 30.0, 0.0, 0.0 },
                          Case { 44100.0, -3.2, 512, 600.0, 0.0, 0.0 },
                          // Days into the clock, billions of frames in: no precision lost.
                          Case { 48000.0, 8.5, 256, 60.0, 1.7e9, 4.0e11 } })
    {
        SCOPED_TRACE (juce::String (c.nominal) + " Hz, " + juce::String (c.ppm) + " ppm, blocks of " + juce::String (c.block));
        const auto fit = fitOf (c.nominal, c.ppm, c.block, c.seconds, c.startSeconds, c.startFrames);
        const auto rate = fit.rate();
        ASSERT_TRUE (rate.has_value());
        EXPECT_NEAR (RateFit::ppm (*rate, c.nominal), c.ppm, 0.3);
        EXPECT_NEAR (fit.spanSeconds(), c.seconds, 0.1);
    }
}

// A ratio of the first and last pairs is as wrong as the wake-ups are late;
// the line is not (the reason for fitting one).
TEST (RateFit, TheLineBeatsTheRatioOfTwoPairs)
{
    RateFit fit;
    const double rate = 48000.0;

    // Every pair on time but the last, read 20 ms late (a busy machine).
    for (int k = 1; k <= 1000; ++k)
        fit.add (k * 256 / rate + (k == 1000 ? 0.020 : 0.0), k * 256.0);

    const double ratio = (1000 * 256.0 - 256.0) / (1000 * 256 / rate + 0.020 - 256 / rate);
    EXPECT_GT (std::abs (RateFit::ppm (ratio, rate)), 3000.0);
    EXPECT_LT (std::abs (RateFit::ppm (*fit.rate(), rate)), 100.0);
}

TEST (RateFit, NoRateUntilThePairsSpanLongEnough)
{
    RateFit fit;
    EXPECT_FALSE (fit.rate().has_value());

    fit.add (10.0, 0.0);
    EXPECT_FALSE (fit.rate().has_value());

    fit.add (10.5, 24000.0);
    EXPECT_FALSE (fit.rate().has_value()) << "half a second is not enough by default";
    EXPECT_NEAR (*fit.rate (0.5), 48000.0, 1.0e-6);

    // The same moment twice says nothing of a rate.
    RateFit still;
    still.add (1.0, 0.0);
    still.add (1.0, 256.0);
    EXPECT_FALSE (still.rate (0.0).has_value());
}

TEST (RateFit, DescribesTheRateAndItsOffset)
{
    struct Case { double measured, nominal; const char* text; };

    for (const auto c : { Case { 48000.408, 48000.0, "48000.41 Hz, +8.5 ppm" },
                          Case { 47998.8, 48000.0, "47998.80 Hz, -25.0 ppm" },
                          Case { 48000.0, 48000.0, "48000.00 Hz, +0.0 ppm" },
                          Case { 47999.999, 48000.0, "48000.00 Hz, +0.0 ppm" },
                          Case { 48010.0, 48010.0, "48010.00 Hz, +0.0 ppm" },
                          Case { 96009.6, 96000.0, "96009.60 Hz, +100.0 ppm" } })
        EXPECT_EQ (RateFit::describe (c.measured, c.nominal), juce::String (c.text));
}
