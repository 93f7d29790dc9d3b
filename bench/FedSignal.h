#pragma once

// What the test client (tests/signal/veltra-test-signal) fed a recording,
// regenerated here so that recorded files can be checked sample by sample:
// the sawtooth of TestSignal.h, or the noise of its --music mode.
//
// The noise is the client's own computation, step by step: per channel a
// xorshift32 generator seeded 0x9e3779b9 * (ch + 1), notes that start at a
// level drawn from it and decay by the factor 1 - 6.9 / rate each frame, a
// new note after a drawn number of frames. It depends only on the channel,
// the sample rate and the number of frames the client has played since it
// started, so the frame at a file's first sample is found by playing the
// channel from its start until the file's first samples come up.

#include "TestSignal.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace fedsignal
{
    enum class Kind { sawtooth, music };

    // The noise of one channel, frame after frame, as the client plays it.
    class Music
    {
    public:
        Music (int ch, std::uint32_t sampleRate)
            : noise (0x9e3779b9u * (std::uint32_t) (ch + 1)),
              rate (sampleRate),
              decay (1.0f - 6.9f / (float) sampleRate)
        {
        }

        float next()
        {
            if (nextNote == 0)
            {
                const std::uint32_t r = random();
                const float u = 0.1f + 0.9f * (float) (r >> 8) / 16777216.0f;
                level = 0.95f * u * u * u;
                nextNote = rate / 10 + (random() % (rate / 2));
            }

            --nextNote;
            const float n = (float) (std::int32_t) random() / 2147483648.0f;
            const float out = level * n;
            level *= decay;
            return out;
        }

    private:
        std::uint32_t random()
        {
            std::uint32_t x = noise;
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            noise = x;
            return x;
        }

        std::uint32_t noise;
        std::uint32_t rate;
        float decay;
        float level = 0.0f;
        std::uint32_t nextNote = 0;
    };

    struct Result
    {
        long long firstBad = -1;   // -1: every sample is the signal
        long long frame = -1;      // the client's frame at the first sample, -1 when not found
        std::string why;           // the first bad sample, explained
    };

    // Channel ch of the music against the samples, from the frame `hint` on if
    // it is given and matches, else from the first frame (below maxFrame)
    // whose samples match the file's first ones.
    inline Result checkMusic (int ch, std::uint32_t rate, const float* samples, size_t count,
                              double tolerance, long long hint, long long maxFrame)
    {
        Result result;

        if (count == 0)
        {
            result.firstBad = 0;
            result.why = "no samples";
            return result;
        }

        auto near = [tolerance] (float a, float b) { return std::abs ((double) a - (double) b) <= tolerance; };
        const size_t probe = count < 64 ? count : 64;

        // The client's samples from frame `from` on, checked against the file;
        // returns the first sample that differs, or -1.
        auto compareFrom = [&] (long long from, std::vector<float>* expectedAt) -> long long
        {
            Music music (ch, rate);

            for (long long f = 0; f < from; ++f)
                music.next();

            for (size_t i = 0; i < count; ++i)
            {
                const float expected = music.next();

                if (! near (samples[i], expected))
                {
                    if (expectedAt != nullptr)
                        expectedAt->assign (1, expected);

                    return (long long) i;
                }
            }

            return -1;
        };

        long long bestBad = -1, bestFrame = -1;
        float bestExpected = 0.0f;

        // True when every sample is the client's from frame `from` on; else
        // keeps the candidate that matched longest for the explanation.
        auto matchesFrom = [&] (long long from)
        {
            std::vector<float> expected;
            const auto bad = compareFrom (from, &expected);

            if (bad < 0)
                return true;

            if (bad > bestBad)
            {
                bestBad = bad;
                bestFrame = from;
                bestExpected = expected.empty() ? 0.0f : expected.front();
            }

            return false;
        };

        if (hint >= 0 && matchesFrom (hint))
        {
            result.frame = hint;
            return result;
        }

        // Every frame where the first samples match, until one holds for the whole file.
        Music music (ch, rate);
        std::vector<float> window (probe);
        int tried = 0;

        for (size_t i = 0; i < probe; ++i)
            window[i] = music.next();

        for (long long f = 0; f < maxFrame && tried < 8; ++f)
        {
            const size_t at = (size_t) (f % (long long) probe);
            bool ok = true;

            for (size_t i = 0; i < probe && ok; ++i)
                ok = near (samples[i], window[(at + i) % probe]);

            if (ok && f != hint)
            {
                ++tried;

                if (matchesFrom (f))
                {
                    result.frame = f;
                    return result;
                }
            }

            window[at] = music.next();
        }

        std::ostringstream s;
        s.precision (9);

        if (bestFrame < 0)
        {
            s << "the first samples (" << samples[0];
            if (count > 1) s << ", " << samples[1];
            s << ", ...) are not channel " << ch << "'s noise at any of its first " << maxFrame << " frames";
            result.firstBad = 0;
        }
        else
        {
            s << "channel " << ch << ", sample " << bestBad << " of " << count << ": got " << samples[bestBad]
              << ", expected " << bestExpected << " (the noise from its frame " << bestFrame
              << ", tolerance " << tolerance << ")";
            result.firstBad = bestBad;
            result.frame = bestFrame;
        }

        result.why = s.str();
        return result;
    }

    inline Result check (Kind kind, int ch, std::uint32_t rate, const float* samples, size_t count,
                         double tolerance, long long hint, long long maxFrame)
    {
        if (kind == Kind::music)
            return checkMusic (ch, rate, samples, count, tolerance, hint, maxFrame);

        Result result;
        long long phase = -1;
        result.firstBad = testsignal::check (ch, samples, count, tolerance, &result.why, &phase);
        result.frame = phase;
        return result;
    }
}
