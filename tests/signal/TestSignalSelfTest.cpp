// The checker of recorded test-signal files must accept a faithful copy of
// any channel at any phase and reject every kind of damage a recording can
// suffer: a lost, doubled or swapped sample, a changed value, silence, or
// another channel's signal.
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
    // Each sample is computed from its absolute frame, start + i, so slices cut from different
    // starts agree wherever they overlap. A count of zero gives an empty vector.
    std::vector<float> makeSignal (int ch, uint64_t start, size_t count)
    {
        std::vector<float> s (count);

        for (size_t i = 0; i < count; ++i)
            s[i] = testsignal::value (ch, start + i);

        return s;
    }

    // What a 16-bit file gives back.
    void quantise16 (std::vector<float>& s)
    {
        // Rounding to the nearest 1/32768 moves a sample by at most half a step: 0.1 scales to
        // 3276.8, rounds to 3277 and comes back as about 0.100006. The double keeps the scaling
        // itself from adding error.
        for (auto& x : s)
            x = (float) (std::round ((double) x * 32768.0) / 32768.0);
    }
}

TEST (TestSignal, EveryChannelIsBoundedSteepAndOwnShape)
{
    const double lsb16 = 1.0 / 32768.0;

    for (int ch = 0; ch < testsignal::maxChannels; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        // Fifty 16-bit steps are about 0.0015, far above the half step that rounding can add and
        // the 3 LSB error that the damage test must find.
        EXPECT_GE (testsignal::step (ch), 50.0 * lsb16);
        EXPECT_LT (testsignal::amplitude (ch), 1.0);

        // Looking only at lower channels compares each pair once; channel 0 has nothing to compare
        // with.
        for (int other = 0; other < ch; ++other)
        {
            EXPECT_NE (testsignal::period (ch), testsignal::period (other));
            EXPECT_NE (testsignal::amplitude (ch), testsignal::amplitude (other));
        }

        // One whole period covers every value the channel can take. No value may be exactly zero,
        // since zero is what a silent sample holds.
        for (uint64_t n = 0; n < testsignal::period (ch); ++n)
        {
            const auto x = testsignal::value (ch, n);
            ASSERT_LT (std::abs (x), 1.0f);
            ASSERT_NE (x, 0.0f);
        }
    }

    // The signal depends on the absolute frame only: one period later it repeats.
    EXPECT_EQ (testsignal::value (5, 12345), testsignal::value (5, 12345 + testsignal::period (5)));
    // Without this a constant signal would pass the repeat check above.
    EXPECT_NE (testsignal::value (5, 12345), testsignal::value (5, 12346));
}

TEST (TestSignal, AcceptsFaithfulCopiesAtAnyPhase)
{
    struct Case { int ch; uint64_t start; bool sixteenBit; };
    // The large starts guard the frame arithmetic: 123456789 is beyond the whole numbers a float
    // holds exactly, and 1 << 40 does not fit in 32 bits.
    const Case cases[] = {
        { 0, 0, false }, { 0, 96, true }, { 1, 1000, false }, { 3, 123456789, true },
        { 31, 7, true }, { 63, 978, false }, { 63, 1ull << 40, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channel " + std::to_string (c.ch) + " from frame " + std::to_string (c.start));
        auto s = makeSignal (c.ch, c.start, 5000);

        if (c.sixteenBit)
            quantise16 (s);

        std::string why;
        // A phase left at -2 becomes a huge number in the unsigned cast below, so the comparison
        // fails if check() never sets it.
        long long phase = -2;
        const auto tolerance = testsignal::toleranceForBitDepth (c.sixteenBit ? 16 : 32);
        EXPECT_EQ (testsignal::check (c.ch, s.data(), s.size(), tolerance, &why, &phase), -1) << why;
        // Only the position within the period can be recovered from the samples, so the start is
        // reduced by the period before comparing.
        EXPECT_EQ ((uint64_t) phase, c.start % testsignal::period (c.ch));
    }
}

TEST (TestSignal, FindsDamageAtTheFirstBadSample)
{
    // The function edits the samples in place; firstBad is the index in the edited vector, not in
    // the original.
    struct Case
    {
        const char* what;
        std::function<void (std::vector<float>&)> damage;
        long long firstBad;
    };

    // After the erase, index 700 holds the old sample 701 and is wrong at once. After the insert,
    // index 700 still holds its own value and the copy pushed to 701 is the first wrong one.
    // Silence at the start must be reported at 0, although the phase can then only be found from
    // later samples.
    const Case cases[] = {
        { "dropped sample",   [] (auto& s) { s.erase (s.begin() + 700); },                    700 },
        { "doubled sample",   [] (auto& s) { s.insert (s.begin() + 700, s[700]); },           701 },
        { "swapped samples",  [] (auto& s) { std::swap (s[1000], s[1001]); },                 1000 },
        { "value off 3 LSB",  [] (auto& s) { s[2500] += 3.0f / 32768.0f; },                   2500 },
        { "silent block",     [] (auto& s) { std::fill (s.begin() + 512, s.begin() + 1024, 0.0f); }, 512 },
        { "silence at start", [] (auto& s) { std::fill (s.begin(), s.begin() + 10, 0.0f); },  0 },
        { "jump in time",     [] (auto& s) { for (size_t i = 3000; i < s.size(); ++i)
                                                 s[i] = testsignal::value (2, 55 + i + 512); }, 3000 },
    };

    for (int bits : { 16, 32 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + ", " + std::to_string (bits) + " bit");
            // Channel 2 and start 55 are repeated in the "jump in time" case, which recomputes its
            // samples from them; change them together. The length must stay above 3000, the
            // highest index a case starts from.
            auto s = makeSignal (2, 55, 4000);
            // Damage comes before rounding, as it would in a recording written to a 16-bit file.
            // An offset of 3 LSB is still about three steps afterwards.
            c.damage (s);

            if (bits == 16)
                quantise16 (s);

            std::string why;
            EXPECT_EQ (testsignal::check (2, s.data(), s.size(), testsignal::toleranceForBitDepth (bits), &why),
                       c.firstBad);
            EXPECT_FALSE (why.empty());
        }
}

TEST (TestSignal, RejectsEveryOtherChannelsSignal)
{
    const auto tolerance = testsignal::toleranceForBitDepth (16);

    for (int source = 0; source < testsignal::maxChannels; ++source)
    {
        // One recording per source is tried against all the other channels. The phase is unknown
        // to the checker, so a wrong channel must fail at every alignment it may try.
        auto s = makeSignal (source, 4242, 2000);
        quantise16 (s);

        for (int ch = 0; ch < testsignal::maxChannels; ++ch)
        {
            if (ch == source)
                continue;

            // Any index counts as a rejection, because where the best wrong alignment breaks down
            // is not fixed; only -1 would mean acceptance.
            std::string why;
            ASSERT_GE (testsignal::check (ch, s.data(), s.size(), tolerance, &why), 0)
                << "channel " << source << "'s signal passed as channel " << ch;
        }
    }
}

// Across xruns of the JACK server: whole periods left out, repeated or
// damaged pass only as often as the server had xruns; any other damage fails
// as it does without them.
TEST (TestSignal, AcceptsPeriodsDamagedByXrunsOnlyAsOftenAsTheServerHadThem)
{
    constexpr long long period = 1024;
    constexpr int ch = 1;

    // The frames of the signal that a file holds: 8 periods in a row,
    // then edited; -1 stands for a silent sample.
    auto framesAfter = [] (std::function<void (std::vector<long long>&)> edit)
    {
        // Edits work on frame numbers rather than samples, so a case can state exactly which part
        // of the signal is missing or repeated. Starting at 300 keeps the signal's frames out of
        // step with multiples of the period.
        std::vector<long long> frames;

        for (long long i = 0; i < 8 * period; ++i)
            frames.push_back (300 + i);

        edit (frames);
        return frames;
    };

    // Everything from the given index on is shifted. With from 2048 and by 4096, index 2047 holds
    // frame 2347 and index 2048 holds 6444. A negative shift goes back, so a period is heard
    // again.
    auto jump = [] (std::vector<long long>& f, long long from, long long by)
    {
        for (auto i = (size_t) from; i < f.size(); ++i)
            f[i] += by;
    };

    // A firstBad of -1 means accepted. The gaps are file indices where accepted damage begins, and
    // they are expected even when a later fault fails the check.
    struct Case { const char* what; std::vector<long long> frames; int xruns; long long firstBad; std::vector<long long> gaps; };
    // One xrun pays for one gap whatever its length, so four missing periods need just one. A
    // single lost sample fails even with three xruns, as 1 is not a multiple of 1024. With two
    // jumps and one xrun the first is accepted and the second, at 5120, is reported.
    const Case cases[] = {
        { "4 periods left out", framesAfter ([&] (auto& f) { jump (f, 2 * period, 4 * period); }),
          1, -1, { 2 * period } },
        { "4 periods left out, no xrun logged", framesAfter ([&] (auto& f) { jump (f, 2 * period, 4 * period); }),
          0, 2 * period, {} },
        { "a period delivered twice", framesAfter ([&] (auto& f) { jump (f, 3 * period, -period); }),
          1, -1, { 3 * period } },
        { "a period of silence, not at a period boundary",
          framesAfter ([&] (auto& f) { std::fill (f.begin() + 1500, f.begin() + 1500 + period, -1); }),
          1, -1, { 1500 } },
        { "one sample lost", framesAfter ([&] (auto& f) { f.erase (f.begin() + 1500); }),
          3, 1500, {} },
        { "two jumps, one xrun logged",
          framesAfter ([&] (auto& f) { jump (f, period, 2 * period); jump (f, 5 * period, period); }),
          1, 5 * period, { period } },
        { "two jumps, two xruns logged",
          framesAfter ([&] (auto& f) { jump (f, period, 2 * period); jump (f, 5 * period, period); }),
          2, -1, { period, 5 * period } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<float> s;

        // The -1 marker has to be tested before the cast, which would turn it into a huge frame
        // number.
        for (auto n : c.frames)
            s.push_back (n < 0 ? 0.0f : testsignal::value (ch, (uint64_t) n));

        quantise16 (s);

        std::string why;
        std::vector<long long> gaps;
        EXPECT_EQ (testsignal::checkAcrossXruns (ch, s.data(), s.size(), testsignal::toleranceForBitDepth (16),
                                                 period, c.xruns, &gaps, &why),
                   c.firstBad) << why;
        EXPECT_EQ (gaps, c.gaps);
        // The reason must be empty exactly when the file is accepted, so callers can rely on
        // either result.
        EXPECT_EQ (why.empty(), c.firstBad < 0) << why;
    }
}
