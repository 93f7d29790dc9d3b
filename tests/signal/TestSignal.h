/*
 * The test signal played by veltra-test-signal and checked in recorded files.
 *
 * Every channel carries its own sawtooth that depends only on the absolute
 * frame counter n of the generating client:
 *
 *     k    = (n + 7 * ch) mod P(ch)
 *     x    = A(ch) * (2 * k / P(ch) - 1)
 *     P(ch) = 97 + 14 * ch           (odd, distinct: 97, 111, 125 ... 979)
 *     A(ch) = 0.25 + 0.6 * ch / 64   (0.25 ... 0.840625)
 *
 * Within one period the signal rises strictly, by 2A/P per frame: at least
 * 56 LSB of 16-bit audio (channel 63), 169 LSB on channel 0. So a dropped,
 * doubled or swapped sample, or another channel's signal, never matches.
 * |x| <= A < 1, and because P is odd the signal is never exactly zero.
 *
 * The C part (veltra_ts_*) is plain C99 so the JACK client uses the very same
 * computation; the C++ part (namespace testsignal) adds the checker used by
 * the tests on recorded WAV files.
 */
#ifndef VELTRA_TESTS_TEST_SIGNAL_H
#define VELTRA_TESTS_TEST_SIGNAL_H

#include <stdint.h>

#define VELTRA_TS_MAX_CHANNELS 160

static inline uint64_t veltra_ts_period (int ch)
{
    if (ch < 64)
        return (uint64_t) (97 + 14 * ch);

    /* Past the first 64 channels: the odd periods from 99 up that none of
       those has (97 + 14k is 13 modulo 14), six in every fourteen. */
    const int j = ch - 64;
    return (uint64_t) (99 + 14 * (j / 6) + 2 * (j % 6));
}

static inline double veltra_ts_amplitude (int ch)
{
    if (ch < 64)
        return 0.25 + 0.6 * (double) ch / 64.0;

    return 0.251 + 0.006 * (double) (ch - 64);   /* never one of the first 64's */
}

/* Value of channel ch (0-based) at absolute frame n. */
static inline float veltra_ts_value (int ch, uint64_t n)
{
    const uint64_t p = veltra_ts_period (ch);
    const uint64_t k = (n + 7u * (uint64_t) ch) % p;
    return (float) (veltra_ts_amplitude (ch) * (2.0 * (double) k / (double) p - 1.0));
}

#ifdef __cplusplus

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace testsignal
{
    constexpr int maxChannels = VELTRA_TS_MAX_CHANNELS;

    inline uint64_t period (int ch)                { return veltra_ts_period (ch); }
    inline double amplitude (int ch)               { return veltra_ts_amplitude (ch); }
    inline float value (int ch, uint64_t n)        { return veltra_ts_value (ch, n); }

    /** Smallest difference between two adjacent samples of a channel. */
    inline double step (int ch)                    { return 2.0 * amplitude (ch) / (double) period (ch); }

    /** Tolerance for a file of the given bit depth (1.5 LSB); 32 means float. */
    inline double toleranceForBitDepth (int bits)
    {
        if (bits >= 32)
            return 1.0e-6;

        return 1.5 / std::ldexp (1.0, bits - 1);
    }

    /** Finds the frame n0 in [0, period(ch)) at which the first samples match
        the channel's signal, looking at up to 3 samples. Returns -1 if none. */
    inline long long findPhase (int ch, const float* samples, size_t count, double tolerance)
    {
        if (ch < 0 || ch >= maxChannels || count == 0)
            return -1;

        const size_t probe = count < 3 ? count : 3;
        const auto p = period (ch);

        for (uint64_t n0 = 0; n0 < p; ++n0)
        {
            bool ok = true;

            for (size_t i = 0; i < probe && ok; ++i)
                ok = std::abs ((double) samples[i] - (double) value (ch, n0 + i)) <= tolerance;

            if (ok)
                return (long long) n0;
        }

        return -1;
    }

    /** Checks that every sample equals the signal of channel ch, starting at
        whatever phase the first samples show. Returns -1 when all match,
        otherwise the index of the first bad sample, explained in *why.
        If phase is given, it receives the phase found (or -1). */
    inline long long check (int ch, const float* samples, size_t count, double tolerance,
                            std::string* why, long long* phase = nullptr)
    {
        auto fail = [&] (long long index, const std::string& text)
        {
            if (why != nullptr)
                *why = text;

            return index;
        };

        if (phase != nullptr)
            *phase = -1;

        if (why != nullptr)
            why->clear();

        if (ch < 0 || ch >= maxChannels)
            return fail (0, "channel " + std::to_string (ch) + " is out of range");

        if (count == 0)
            return fail (0, "no samples");

        const auto n0 = findPhase (ch, samples, count, tolerance);

        if (n0 < 0)
        {
            std::ostringstream s;
            s << "the first samples (" << samples[0];

            if (count > 1) s << ", " << samples[1];
            if (count > 2) s << ", " << samples[2];

            s << ") are not the signal of channel " << ch << " at any phase";
            return fail (0, s.str());
        }

        if (phase != nullptr)
            *phase = n0;

        for (size_t i = 0; i < count; ++i)
        {
            const auto expected = value (ch, (uint64_t) n0 + i);
            const auto diff = std::abs ((double) samples[i] - (double) expected);

            if (! (diff <= tolerance))
            {
                std::ostringstream s;
                s.precision (9);
                s << "channel " << ch << ", sample " << i << " of " << count
                  << ": got " << samples[i] << ", expected " << expected
                  << " (phase " << n0 << ", difference " << diff
                  << ", tolerance " << tolerance << ")";
                return fail ((long long) i, s.str());
            }
        }

        return -1;
    }

    /** Like check(), for audio that came through a JACK server which had
        xruns. An xrun (a period the server could not finish in time) can
        leave out, repeat or damage whole periods of what a client receives.
        Up to allowedGaps such places are accepted: within two periods of a
        bad sample the signal must resume exactly, a whole number of periods
        off (up to 16 periods left out, one or two delivered twice, or the
        same phase after damaged samples). Where each such place begins goes
        to *gaps; every other sample must match. Returns -1 when all match,
        otherwise the index of the first bad sample, explained in *why. */
    inline long long checkAcrossXruns (int ch, const float* samples, size_t count, double tolerance,
                                       long long period, int allowedGaps,
                                       std::vector<long long>* gaps, std::string* why)
    {
        if (gaps != nullptr)
            gaps->clear();

        long long offset = -1;
        const auto first = check (ch, samples, count, tolerance, why, &offset);

        if (first < 0 || offset < 0 || period <= 0)
            return first;

        const auto n = (long long) count;
        auto matches = [&] (long long i, long long frame)
        {
            return std::abs ((double) samples[i] - (double) value (ch, (uint64_t) frame)) <= tolerance;
        };

        int used = 0;

        for (long long i = first; i < n; ++i)
        {
            if (matches (i, offset + i))
                continue;

            bool resynced = false;

            for (long long j = i; used < allowedGaps && ! resynced && j <= i + 2 * period && j + 3 <= n; ++j)
            {
                for (long long k = -2; k <= 16 && ! resynced; ++k)
                {
                    const auto candidate = offset + k * period;

                    if ((k == 0 && j == i) || candidate + j < 0)
                        continue;

                    if (matches (j, candidate + j) && matches (j + 1, candidate + j + 1) && matches (j + 2, candidate + j + 2))
                    {
                        if (gaps != nullptr)
                            gaps->push_back (i);

                        offset = candidate;
                        ++used;
                        i = j;
                        resynced = true;
                    }
                }
            }

            if (resynced)
                continue;

            if (why != nullptr)
            {
                std::ostringstream s;
                s.precision (9);
                s << "channel " << ch << ", sample " << i << " of " << count << ": got " << samples[i]
                  << ", expected " << value (ch, (uint64_t) (offset + i)) << " (" << allowedGaps
                  << " xruns logged by the JACK server, " << used << " periods damaged by them before this one)";
                *why = s.str();
            }

            return i;
        }

        if (why != nullptr)
            why->clear();

        return -1;
    }
}

#endif /* __cplusplus */

#endif /* VELTRA_TESTS_TEST_SIGNAL_H */
