#pragma once

#include <cmath>

// Envelope follower of one input channel: fast attack (10 ms), slow release
// (1000 ms), in linear amplitude. Runs on the audio thread: no allocation,
// no calls out.
struct LevelFollower
{
    explicit LevelFollower (float sampleRate) noexcept
        : attackCoefficient (coefficientFor (sampleRate, 10.0f)),
          releaseCoefficient (coefficientFor (sampleRate, 1000.0f))
    {
    }

    // Per-sample factor with which a step is 99 % covered (or a decay has
    // fallen to 1 %, -40 dB) after the given time.
    static float coefficientFor (float sampleRate, float milliseconds) noexcept
    {
        return std::exp (-4.6051702f / (sampleRate * milliseconds * 0.001f));
    }

    void process (float x) noexcept
    {
        const float m = std::abs (x);
        lastMagnitude = m;
        const float c = m > envelope ? attackCoefficient : releaseCoefficient;
        envelope = m + (envelope - m) * c;
    }

    // The same for a block of samples; returns the largest |x| in it. Kept in
    // locals, so that nothing is stored back between samples.
    float processBlock (const float* x, int numSamples) noexcept
    {
        float e = envelope, largest = 0.0f, m = lastMagnitude;
        const float attack = attackCoefficient, release = releaseCoefficient;

        for (int i = 0; i < numSamples; ++i)
        {
            m = std::abs (x[i]);
            largest = largest > m ? largest : m;
            e = m + (e - m) * (m > e ? attack : release);
        }

        envelope = e;
        lastMagnitude = m;
        return largest;
    }

    // Several channels' blocks at once, each with its own follower; the
    // same figures as processBlock for each. One channel's envelope waits on
    // its last sample's, so a channel alone keeps the processor waiting;
    // side by side, the channels' steps overlap. Writes each block's
    // largest |x| to largest[k].
    static constexpr int groupSize = 8;

    static void processGroup (LevelFollower* const* followers, const float* const* x, int numSamples, float* largest) noexcept
    {
        float e[groupSize], big[groupSize], attack[groupSize], release[groupSize];

        for (int k = 0; k < groupSize; ++k)
        {
            e[k] = followers[k]->envelope;
            big[k] = 0.0f;
            attack[k] = followers[k]->attackCoefficient;
            release[k] = followers[k]->releaseCoefficient;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            for (int k = 0; k < groupSize; ++k)
            {
                const float m = std::abs (x[k][i]);
                big[k] = big[k] > m ? big[k] : m;
                e[k] = m + (e[k] - m) * (m > e[k] ? attack[k] : release[k]);
            }
        }

        for (int k = 0; k < groupSize; ++k)
        {
            followers[k]->envelope = e[k];

            if (numSamples > 0)
                followers[k]->lastMagnitude = std::abs (x[k][numSamples - 1]);

            largest[k] = big[k];
        }
    }

    float envelope = 0.0f;        // smoothed amplitude, 1.0 = full scale; not limited to 1
    float lastMagnitude = 0.0f;   // |x| of the last sample
    float attackCoefficient;
    float releaseCoefficient;
};
