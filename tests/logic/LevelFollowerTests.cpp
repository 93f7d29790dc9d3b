#include "LevelFollower.h"

#include <gtest/gtest.h>

TEST (LevelFollower, CoefficientsAt48k)
{
    const LevelFollower f (48000.0f);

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

    EXPECT_NEAR (f.envelope, 0.99f, 1.0e-4f);
    EXPECT_EQ (f.lastMagnitude, 1.0f);

    const float peak = f.envelope;

    for (int i = 0; i < 48000; ++i)
        f.process (0.0f);

    EXPECT_NEAR (f.envelope / peak, 0.01f, 0.0002f);
    EXPECT_EQ (f.lastMagnitude, 0.0f);
}

TEST (LevelFollower, EqualSampleKeepsEnvelopeAndOverloadExceedsFullScale)
{
    LevelFollower f (44100.0f);

    for (int i = 0; i < 100; ++i)
        f.process (0.5f);

    const float held = f.envelope;
    f.process (-held);
    EXPECT_EQ (f.envelope, held);
    EXPECT_EQ (f.lastMagnitude, held);

    for (int i = 0; i < 4410; ++i)
        f.process (1.5f);

    EXPECT_GT (f.envelope, 1.0f);
    EXPECT_LE (f.envelope, 1.5f);
}
