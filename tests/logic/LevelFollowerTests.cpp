#include "logic/LevelFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST (LevelFollower, CoefficientsAt48k)
{
    const LevelFollower f (48000.0f);

    // The share of the old envelope kept per sample: 0.01 to the power 1/480 for a 10 ms attack,
    // and 0.01 to the power 1/48000 for a 1 s release.
    EXPECT_NEAR (f.attackCoefficient, 0.990452f, 1.0e-6f);
    EXPECT_NEAR (f.releaseCoefficient, 0.999904f, 1.0e-6f);
    EXPECT_EQ (f.envelope, 0.0f);
    EXPECT_EQ (f.lastMagnitude, 0.0f);
}

TEST (LevelFollower, AttackReaches99PercentIn10msAndReleaseFallsTo1PercentIn1s)
{
    LevelFollower f (48000.0f);

    for (int i = 0; i < 480; ++i)
        f.process (i % 2 == 0 ? 1.0f : -1.0f);   // full scale, either sign

    // After 480 samples the distance to full scale has shrunk to 0.01, which leaves 0.99.
    EXPECT_NEAR (f.envelope, 0.99f, 1.0e-4f);
    EXPECT_EQ (f.lastMagnitude, 1.0f);

    const float peak = f.envelope;

    for (int i = 0; i < 48000; ++i)
        f.process (0.0f);

    // The fall starts from about 0.99, not 1, so it is measured against the peak.
    EXPECT_NEAR (f.envelope / peak, 0.01f, 0.0002f);
    EXPECT_EQ (f.lastMagnitude, 0.0f);
}

TEST (LevelFollower, EqualSampleKeepsEnvelopeAndOverloadExceedsFullScale)
{
    LevelFollower f (44100.0f);

    for (int i = 0; i < 100; ++i)
        f.process (0.5f);

    const float held = f.envelope;
    // A magnitude equal to the envelope must not move it by even a rounding step, hence the exact
    // comparison.
    f.process (-held);
    EXPECT_EQ (f.envelope, held);
    EXPECT_EQ (f.lastMagnitude, held);

    // This is 100 ms, ten attack times, so the envelope comes close to 1.5 without passing it;
    // nothing clips it at 1.
    for (int i = 0; i < 4410; ++i)
        f.process (1.5f);

    EXPECT_GT (f.envelope, 1.0f);
    EXPECT_LE (f.envelope, 1.5f);
}

// A step moves the envelope by the attack's factor when the sample's
// magnitude is above it and by the release's otherwise, as the defining
// e' = m + (e - m) * c gives it: to the last bit where the compiler keeps
// the multiply and the add apart, within a few units in the last place
// where it fuses one of them and not the other (arm64).
TEST (LevelFollower, AStepIsTheAttacksAboveTheEnvelopeAndTheReleasesElsewhere)
{
    const LevelFollower f (48000.0f);
    const float a = f.attackCoefficient, r = f.releaseCoefficient;

    struct Case { float envelope, sample; };

    for (const auto c : { Case { 0.0f, 0.5f }, Case { 0.5f, -0.5f }, Case { 0.5f, 0.25f }, Case { 0.25f, -0.75f },
                          Case { 1.2f, 0.0f }, Case { 0.0f, 0.0f }, Case { 0.3f, 1.7f }, Case { 1.0e-20f, -1.0e-19f } })
    {
        const float m = std::abs (c.sample);
        const float defined = m + (c.envelope - m) * (m > c.envelope ? a : r);
        EXPECT_FLOAT_EQ (LevelFollower::step (c.envelope, m, a, r), defined) << c.envelope << " " << c.sample;
    }
}

// The block form follows exactly as the sample form does, and gives the
// block's largest magnitude, whatever the block's length.
TEST (LevelFollower, ABlockFollowsAsItsSamplesDo)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    LevelFollower bySample (48000.0f), byBlock (48000.0f);

    // Both followers keep their state from one length to the next. The empty block must leave it
    // untouched and give 0 as its largest magnitude.
    for (int n : { 1, 7, 64, 256, 1000, 0, 4096 })
    {
        std::vector<float> block ((size_t) n);

        // About one sample in four is drawn from a wider range, so the envelope has both rises and
        // falls to follow.
        for (auto& x : block)
            x = uniform (random) * (random() % 4 == 0 ? 1.2f : 0.3f);

        float largest = 0.0f;

        for (auto x : block)
        {
            bySample.process (x);
            largest = std::max (largest, std::abs (x));
        }

        EXPECT_EQ (byBlock.processBlock (block.data(), n), largest) << n;
        // The envelope may differ by a few float steps; the magnitudes must match exactly.
        EXPECT_FLOAT_EQ (byBlock.envelope, bySample.envelope) << n;
        EXPECT_EQ (byBlock.lastMagnitude, bySample.lastMagnitude) << n;
    }
}

// Channels followed side by side give each channel the figures it gets alone,
// whatever the block's length (within a tile, across tiles, not a whole
// number of them), however different the channels are, and however many
// of the group's lanes are in use.
TEST (LevelFollower, AGroupFollowsAsEachChannelAlone)
{
    constexpr int group = LevelFollower::groupSize;
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (int count : { group, 1, group / 2 + 3 })
    {
        std::vector<LevelFollower> alone, together;

        for (int k = 0; k < count; ++k)
        {
            const float rate = k % 2 == 0 ? 48000.0f : 44100.0f;
            alone.emplace_back (rate);
            together.emplace_back (rate);
        }

        for (int n : { 1, 7, 512, 0, 33, 4096 })
        {
            std::vector<std::vector<float>> blocks ((size_t) count, std::vector<float> ((size_t) n));
            const float* x[group];
            LevelFollower* followers[group];
            float largest[group];

            for (int k = 0; k < count; ++k)
            {
                for (auto& v : blocks[(size_t) k])
                    v = uniform (random) * (k == 0 ? 0.0f : k == 1 ? 1.3f : 0.1f * (float) k);

                x[k] = blocks[(size_t) k].data();
                followers[k] = &together[(size_t) k];
            }

            LevelFollower::processGroup (followers, x, count, n, largest);

            for (int k = 0; k < count; ++k)
            {
                EXPECT_EQ (largest[k], alone[(size_t) k].processBlock (x[k], n)) << count << " " << n << " " << k;
                EXPECT_EQ (together[(size_t) k].envelope, alone[(size_t) k].envelope) << count << " " << n << " " << k;
                EXPECT_EQ (together[(size_t) k].lastMagnitude, alone[(size_t) k].lastMagnitude) << count << " " << n << " " << k;
            }
        }
    }
}
