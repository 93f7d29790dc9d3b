#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

// Envelope follower of one input channel: fast attack (10 ms), slow release
// (1000 ms), in linear amplitude. Runs on the audio thread: no allocation,
// no calls out.
//
// A step moves the envelope e towards the sample's magnitude m by
// e' = m + (e - m) * c, with the attack's c when m > e and the release's
// otherwise. As the attack's c is the smaller, the step it gives is always
// the larger of the two: e' = m + max ((e - m) * attack, (e - m) * release),
// the same figure, rounded the same, with no choice to make per sample.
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

    static float step (float e, float m, float attack, float release) noexcept
    {
        const float d = e - m;
        const float byAttack = d * attack, byRelease = d * release;
        return m + (byAttack > byRelease ? byAttack : byRelease);
    }

    void process (float x) noexcept
    {
        lastMagnitude = std::abs (x);
        envelope = step (envelope, lastMagnitude, attackCoefficient, releaseCoefficient);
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
            e = step (e, m, attack, release);
        }

        envelope = e;
        lastMagnitude = m;
        return largest;
    }

    // Up to groupSize channels' blocks at once, each with its own follower;
    // the same figures as processBlock for each. One channel's envelope waits
    // on its last sample's, so a channel alone keeps the processor waiting;
    // side by side, a step is a few vector operations over all the channels.
    // The samples are taken a tile at a time into a table with the channels
    // side by side (unused lanes silent), which the steps then read in
    // order. Writes each block's largest |x| to largest[k], k < count.
    static constexpr int groupSize = 16;

    static void processGroup (LevelFollower* const* followers, const float* const* x, int count,
                              int numSamples, float* largest) noexcept
    {
        count = std::clamp (count, 0, groupSize);

        if (count == 0)
            return;

        alignas (16) float e[groupSize] {}, big[groupSize] {}, attack[groupSize] {}, release[groupSize] {};

        for (int k = 0; k < count; ++k)
        {
            e[k] = followers[k]->envelope;
            attack[k] = followers[k]->attackCoefficient;
            release[k] = followers[k]->releaseCoefficient;
        }

        SideBySide lanes (e, attack, release);
        alignas (16) float tile[tileLength][groupSize] {};

        for (int start = 0; start < numSamples; start += tileLength)
        {
            const int length = std::min (tileLength, numSamples - start);

            for (int k = 0; k < count; ++k)
                for (int i = 0; i < length; ++i)
                    tile[i][k] = x[k][start + i];

            lanes.follow (tile, length);
        }

        lanes.store (e, big);

        for (int k = 0; k < count; ++k)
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

private:
    static constexpr int tileLength = 32;

    // The group's followers as vectors of four lanes (GCC's and Clang's
    // vector types: SSE on x86-64, NEON on ARM), held in registers over the
    // block.
    class SideBySide
    {
    public:
        SideBySide (const float* e, const float* attack, const float* release) noexcept
        {
            for (int v = 0; v < vectors; ++v)
            {
                envelope[v] = load (e + v * width);
                attackBy[v] = load (attack + v * width);
                releaseBy[v] = load (release + v * width);
                largest[v] = Lanes {};
            }
        }

        void follow (const float (*tile)[groupSize], int length) noexcept
        {
            for (int i = 0; i < length; ++i)
            {
#pragma GCC unroll 4
                for (int v = 0; v < vectors; ++v)
                {
                    const Lanes x = load (tile[i] + v * width);
                    const Lanes m = x > -x ? x : -x;
                    largest[v] = largest[v] > m ? largest[v] : m;
                    const Lanes d = envelope[v] - m;
                    const Lanes byAttack = d * attackBy[v], byRelease = d * releaseBy[v];
                    envelope[v] = m + (byAttack > byRelease ? byAttack : byRelease);
                }
            }
        }

        void store (float* e, float* big) const noexcept
        {
            for (int v = 0; v < vectors; ++v)
            {
                std::memcpy (e + v * width, &envelope[v], sizeof (Lanes));
                std::memcpy (big + v * width, &largest[v], sizeof (Lanes));
            }
        }

    private:
        using Lanes = float __attribute__ ((vector_size (16)));
        static constexpr int width = (int) (sizeof (Lanes) / sizeof (float));
        static constexpr int vectors = groupSize / width;

        static Lanes load (const float* p) noexcept
        {
            Lanes l;
            std::memcpy (&l, p, sizeof (Lanes));
            return l;
        }

        Lanes envelope[vectors], attackBy[vectors], releaseBy[vectors], largest[vectors];
    };
};
