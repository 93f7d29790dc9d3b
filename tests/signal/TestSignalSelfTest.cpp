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
        EXPECT_GE (testsignal::step (ch), 50.0 * lsb16);
        EXPECT_LT (testsignal::amplitude (ch), 1.0);

        for (int other = 0; other < ch; ++other)
        {
            EXPECT_NE (testsignal::period (ch), testsignal::period (other));
            EXPECT_NE (testsignal::amplitude (ch), testsignal::amplitude (other));
        }

        for (uint64_t n = 0; n < testsignal::period (ch); ++n)
        {
            const auto x = testsignal::value (ch, n);
            ASSERT_LT (std::abs (x), 1.0f);
            ASSERT_NE (x, 0.0f);
        }
    }

    // The signal depends on the absolute frame only: one period later it repeats.
    EXPECT_EQ (testsignal::value (5, 12345), testsignal::value (5, 12345 + testsignal::period (5)));
    EXPECT_NE (testsignal::value (5, 12345), testsignal::value (5, 12346));
}

TEST (TestSignal, AcceptsFaithfulCopiesAtAnyPhase)
{
    struct Case { int ch; uint64_t start; bool sixteenBit; };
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
        long long phase = -2;
        const auto tolerance = testsignal::toleranceForBitDepth (c.sixteenBit ? 16 : 32);
        EXPECT_EQ (testsignal::check (c.ch, s.data(), s.size(), tolerance, &why, &phase), -1) << why;
        EXPECT_EQ ((uint64_t) phase, c.start % testsignal::period (c.ch));
    }
}

TEST (TestSignal, FindsDamageAtTheFirstBadSample)
{
    struct Case
    {
        const char* what;
        std::function<void (std::vector<float>&)> damage;
        long long firstBad;
    };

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
            auto s = makeSignal (2, 55, 4000);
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
        auto s = makeSignal (source, 4242, 2000);
        quantise16 (s);

        for (int ch = 0; ch < testsignal::maxChannels; ++ch)
        {
            if (ch == source)
                continue;

            std::string why;
            ASSERT_GE (testsignal::check (ch, s.data(), s.size(), tolerance, &why), 0)
                << "channel " << source << "'s signal passed as channel " << ch;
        }
    }
}
