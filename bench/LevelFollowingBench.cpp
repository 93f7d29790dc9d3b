// What following the inputs' levels costs the audio thread per block: the
// capture callback's level part as it is (LevelFollower::processGroup, a
// group of channels as vector lanes, no choice per sample) beside the
// earlier form kept here (eight channels side by side in scalar steps that
// choose the attack's or the release's factor per sample, the rest one by
// one), at 8, 32 and 64 channels, in blocks of 256 frames of noise whose
// level moves from block to block.
//
//   cmake --build build --target veltra_level_following_bench
//   taskset -c 13 build/bench/veltra_level_following_bench
//
// Each line reports the time per block; the table at the end gives the
// medians per channel-sample, their ratio (earlier / now), and whether both
// forms ended with the same envelopes and block peaks, to the last bit.

#include "logic/LevelFollower.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
    constexpr int blockSize = 256;
    constexpr int blocksOfNoise = 64;
    constexpr float sampleRate = 48000.0f;

    // The earlier follower's steps, as they were.
    struct EarlierFollower
    {
        explicit EarlierFollower (float rate)
            : attack (LevelFollower::coefficientFor (rate, 10.0f)), release (LevelFollower::coefficientFor (rate, 1000.0f)) {}

        float processBlock (const float* x, int numSamples) noexcept
        {
            float e = envelope, largest = 0.0f;

            for (int i = 0; i < numSamples; ++i)
            {
                const float m = std::abs (x[i]);
                largest = largest > m ? largest : m;
                e = m + (e - m) * (m > e ? attack : release);
            }

            envelope = e;
            return largest;
        }

        static constexpr int groupSize = 8;

        static void processGroup (EarlierFollower* const* f, const float* const* x, int numSamples, float* largest) noexcept
        {
            float e[groupSize], big[groupSize], a[groupSize], r[groupSize];

            for (int k = 0; k < groupSize; ++k)
            {
                e[k] = f[k]->envelope;
                big[k] = 0.0f;
                a[k] = f[k]->attack;
                r[k] = f[k]->release;
            }

            for (int i = 0; i < numSamples; ++i)
            {
                for (int k = 0; k < groupSize; ++k)
                {
                    const float m = std::abs (x[k][i]);
                    big[k] = big[k] > m ? big[k] : m;
                    e[k] = m + (e[k] - m) * (m > e[k] ? a[k] : r[k]);
                }
            }

            for (int k = 0; k < groupSize; ++k)
            {
                f[k]->envelope = e[k];
                largest[k] = big[k];
            }
        }

        float envelope = 0.0f, attack, release;
    };

    // Blocks of noise, each at a level of its own, as moving meters see them.
    struct Noise
    {
        explicit Noise (int channels) : samples ((size_t) blocksOfNoise, std::vector<std::vector<float>> ((size_t) channels))
        {
            std::mt19937 random (3);
            std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

            for (auto& block : samples)
            {
                for (auto& channel : block)
                {
                    const float level = std::pow (10.0f, -3.0f * std::abs (uniform (random)));
                    channel.resize ((size_t) blockSize);

                    for (auto& x : channel)
                        x = uniform (random) * level;
                }
            }

            for (auto& block : samples)
                for (auto& channel : block)
                    pointers.push_back (channel.data());
        }

        const float* const* block (int b) const { return pointers.data() + (size_t) b * samples[0].size(); }

        std::vector<std::vector<std::vector<float>>> samples;
        std::vector<const float*> pointers;
    };

    void followEarlier (const float* const* x, std::vector<EarlierFollower>& followers, std::vector<float>& peaks)
    {
        constexpr int group = EarlierFollower::groupSize;
        const int channels = (int) followers.size();
        EarlierFollower* f[group];
        int ch = 0;

        for (; ch + group <= channels; ch += group)
        {
            for (int k = 0; k < group; ++k)
                f[k] = &followers[(size_t) (ch + k)];

            EarlierFollower::processGroup (f, x + ch, blockSize, peaks.data() + ch);
        }

        for (; ch < channels; ++ch)
            peaks[(size_t) ch] = followers[(size_t) ch].processBlock (x[ch], blockSize);
    }

    void followNow (const float* const* x, std::vector<LevelFollower>& followers, std::vector<float>& peaks)
    {
        constexpr int group = LevelFollower::groupSize;
        const int channels = (int) followers.size();
        LevelFollower* f[group];

        for (int ch = 0; ch < channels; ch += group)
        {
            const int count = std::min (group, channels - ch);

            for (int k = 0; k < count; ++k)
                f[k] = &followers[(size_t) (ch + k)];

            LevelFollower::processGroup (f, x + ch, count, blockSize, peaks.data() + ch);
        }
    }

    void earlier (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const Noise noise (channels);
        std::vector<EarlierFollower> followers ((size_t) channels, EarlierFollower (sampleRate));
        std::vector<float> peaks ((size_t) channels);
        int b = 0;

        for (auto _ : state)
        {
            followEarlier (noise.block (b), followers, peaks);
            benchmark::DoNotOptimize (peaks.data());
            b = (b + 1) % blocksOfNoise;
        }
    }

    void now (benchmark::State& state)
    {
        const int channels = (int) state.range (0);
        const Noise noise (channels);
        std::vector<LevelFollower> followers ((size_t) channels, LevelFollower (sampleRate));
        std::vector<float> peaks ((size_t) channels);
        int b = 0;

        for (auto _ : state)
        {
            followNow (noise.block (b), followers, peaks);
            benchmark::DoNotOptimize (peaks.data());
            b = (b + 1) % blocksOfNoise;
        }
    }

    // Both forms over the same blocks: the same envelopes and peaks?
    bool bothAgree (int channels)
    {
        const Noise noise (channels);
        std::vector<EarlierFollower> before ((size_t) channels, EarlierFollower (sampleRate));
        std::vector<LevelFollower> after ((size_t) channels, LevelFollower (sampleRate));
        std::vector<float> peaksBefore ((size_t) channels), peaksAfter ((size_t) channels);
        bool same = true;

        for (int b = 0; b < 20 * blocksOfNoise; ++b)
        {
            followEarlier (noise.block (b % blocksOfNoise), before, peaksBefore);
            followNow (noise.block (b % blocksOfNoise), after, peaksAfter);

            for (int ch = 0; ch < channels; ++ch)
                same = same && before[(size_t) ch].envelope == after[(size_t) ch].envelope
                            && peaksBefore[(size_t) ch] == peaksAfter[(size_t) ch];
        }

        return same;
    }
}

BENCHMARK (earlier)->Arg (8)->Arg (32)->Arg (64)->ArgName ("channels")
    ->Repetitions (5)->ReportAggregatesOnly (false)->DisplayAggregatesOnly (true);
BENCHMARK (now)->Arg (8)->Arg (32)->Arg (64)->ArgName ("channels")
    ->Repetitions (5)->ReportAggregatesOnly (false)->DisplayAggregatesOnly (true);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    MedianReporter reporter;

    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\n%-9s %22s %22s %8s %14s\n", "channels", "earlier ns/ch-sample", "now ns/ch-sample", "ratio", "same figures");
    const int counts[] = { 8, 32, 64 };

    for (size_t i = 0; i < 3; ++i)
    {
        if (i >= reporter.byFunction["earlier"].size() || i >= reporter.byFunction["now"].size())
            break;

        const double perSample = (double) counts[i] * blockSize;
        const double before = reporter.byFunction["earlier"][i] / perSample, after = reporter.byFunction["now"][i] / perSample;
        std::printf ("%-9d %22.3f %22.3f %8.2f %14s\n", counts[i], before, after, before / after, bothAgree (counts[i]) ? "yes" : "NO");
    }

    benchmark::Shutdown();
    return 0;
}
