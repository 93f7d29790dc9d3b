// The secret and the prefix rules of the remote control.

#include "remote/RemoteSecurity.h"

#include <gtest/gtest.h>

#include <set>

// Draws 64 secrets, checks the form of each and collects them in a set, which drops repeats.
TEST (RemoteSecret, FreshSecretsAre128RandomBitsInHex)
{
    std::set<std::string> seen;

    for (int i = 0; i < 64; ++i)
    {
        const auto s = remote::makeSecret();
        EXPECT_TRUE (remote::isWellFormedSecret (s)) << s;
        seen.insert (s);
    }

    // 64 draws form 2016 pairs, so with 128 random bits a chance repeat is negligible and a
    // smaller count points to the generator.
    EXPECT_EQ (seen.size(), 64u);
}

TEST (RemoteSecret, OnlyTheWholeSecretMatches)
{
    const std::string s = "0123456789abcdef0123456789abcdef";

    struct Case { std::string expected, given; bool match; };
    // Plain equality would fail the last row: two empty strings must not match. The other
    // mismatches have 31, 33 or no digits, or differ only in the last digit's case or the first
    // digit.
    for (auto& c : std::vector<Case> {
             { s, s, true },
             { s, s.substr (0, 31), false },
             { s, s + "0", false },
             { s, "", false },
             { s, "0123456789abcdef0123456789abcdeF", false },
             { s, "1123456789abcdef0123456789abcdef", false },
             { "", "", false } })
        EXPECT_EQ (remote::secretsMatch (c.expected, c.given), c.match) << "'" << c.given << "'";
}

TEST (RemotePrefix, SameRulesAsThePrefixEditor)
{
    struct Case { std::string prefix; bool valid; };
    // The length limit falls between 20 and 21. The explicit 3 keeps the NUL byte inside the
    // string; without it the constructor would stop there and test just "a".
    for (auto& c : std::vector<Case> {
             { "Track", true }, { "a-b_C9", true }, { std::string (20, 'x'), true },
             { std::string (21, 'x'), false }, { "", false }, { "..", false }, { "../up", false },
             { "a/b", false }, { "a\\b", false }, { "a b", false }, { std::string ("a\0b", 3), false },
             { "caf\xc3\xa9", false } })
        EXPECT_EQ (remote::isValidPrefix (c.prefix), c.valid) << "'" << c.prefix << "'";
}
