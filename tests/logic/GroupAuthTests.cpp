// The group's key, its join code, and the signatures and replay guard that
// keep a board with another key (or a replayed message) from commanding it.
#include "logic/GroupAuth.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace groupauth;

namespace
{
    const std::string symbols = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    // The code's letters and digits, without its dashes.
    std::string bare (const std::string& code)
    {
        std::string s;

        for (char c : code)
            if (c != '-')
                s += c;

        return s;
    }

    // Lower case, spaces instead of dashes, O and I or L for 0 and 1.
    std::string asTyped (const std::string& code, bool withL)
    {
        std::string typed;

        for (char c : code)
            typed += c == '-' ? ' ' : c == '0' ? 'o' : c == '1' ? (withL ? 'l' : 'I') : (char) std::tolower (c);

        return typed;
    }
}

TEST (GroupAuth, AJoinCodeGivesBackItsKeyAndForgivesWhatPeopleTypeWrong)
{
    std::set<std::string> codes;

    // Random keys cover many bit patterns. The set at the end shows that no two of them shared a
    // code.
    for (int i = 0; i < 200; ++i)
    {
        const auto key = makeKey();
        ASSERT_EQ (key.size(), keyBytes);
        const auto code = joinCode (key);
        // 27 characters and 5 dashes: five groups of five and a last one of two.
        ASSERT_EQ (code.size(), 32u) << code;

        for (size_t dash : { 5, 11, 17, 23, 29 })
            EXPECT_EQ (code[dash], '-') << code;

        EXPECT_EQ (code.find_first_not_of (symbols + "-"), std::string::npos) << code;
        EXPECT_EQ (bare (code).size(), joinCodeCharacters);
        EXPECT_EQ (readJoinCode (code).key, key);
        EXPECT_EQ (readJoinCode (code).problem, "");
        codes.insert (code);

        for (const auto& typed : { asTyped (code, i % 2 == 0), bare (code), " " + code + " ", "\t" + asTyped (bare (code), true) })
            EXPECT_EQ (readJoinCode (typed).key, key) << typed;

        // The key file's text: the key alone, as earlier versions showed it.
        const auto stored = keyText (key);
        // 26 characters and 4 dashes. The dashes stand elsewhere than in the join code, so the two
        // texts are compared bare.
        EXPECT_EQ (stored.size(), 30u);
        EXPECT_EQ (bare (stored), bare (code).substr (0, keyCharacters));
        EXPECT_EQ (keyFromText (stored), key);
        EXPECT_EQ (keyFromText (asTyped (stored, true)), key);
        EXPECT_TRUE (keyFromText (code).empty()) << "a join code is not the key file's text";
    }

    EXPECT_EQ (codes.size(), 200u);
}

// Any one character typed wrong, and any two neighbours swapped, in every
// place of some codes (all zeros and all ones among them): refused, never
// taken for another group's key.
TEST (GroupAuth, EveryTypoOfOneCharacterAndEverySwapOfNeighboursIsRefused)
{
    // The length is passed with each fixed key because a Key holds raw bytes and may contain a
    // zero byte, where a plain C string would end.
    std::vector<Key> keys { Key (keyBytes, '\0'), Key (keyBytes, '\xff'), Key ("\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10", keyBytes) };

    for (int i = 0; i < 20; ++i)
        keys.push_back (makeKey());

    int substitutions = 0, swaps = 0;

    for (auto& key : keys)
    {
        // Without the dashes each index is a character that carries key or check bits, so no round
        // is spent on a separator.
        const auto code = bare (joinCode (key));
        ASSERT_EQ (readJoinCode (code).key, key);

        for (size_t at = 0; at < code.size(); ++at)
        {
            for (char other : symbols)
            {
                if (other == code[at])
                    continue;

                auto typo = code;
                typo[at] = other;
                const auto read = readJoinCode (typo);
                ASSERT_TRUE (read.key.empty()) << code << " read as a key with " << other << " at " << at;
                ASSERT_EQ (read.problem, typoText) << typo;
                ++substitutions;

                // As typed, in lower case with spaces: the same.
                ASSERT_TRUE (readJoinCode (asTyped (typo, true)).key.empty());
            }

            // Swapping two equal neighbours gives the same, valid code, so such pairs are left
            // out. The pair with the check character at the end is included.
            if (at + 1 < code.size() && code[at] != code[at + 1])
            {
                auto swapped = code;
                std::swap (swapped[at], swapped[at + 1]);
                const auto read = readJoinCode (swapped);
                ASSERT_TRUE (read.key.empty()) << code << " read as a key with " << at << " and " << at + 1 << " swapped";
                ASSERT_EQ (read.problem, typoText) << swapped;
                ++swaps;
            }
        }
    }

    // 27 places with 31 wrong symbols each make 837 typos a key, 19251 for the 23 keys. The count
    // proves that the loops skipped none.
    EXPECT_EQ (substitutions, (int) keys.size() * 27 * 31);
    // A code has 26 neighbouring pairs, but equal ones are skipped and the number depends on the
    // random keys, so only a lower bound can be asked for.
    EXPECT_GT (swaps, (int) keys.size() * 20);
}

TEST (GroupAuth, WhatIsNotAJoinCodeIsToldWhy)
{
    // A key whose check character has a spare bit set: without a character
    // of its middle it is no code of earlier versions.
    const Key key ("\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10", keyBytes);
    const auto code = joinCode (key);
    // The exact text is pinned because boards exchange these codes: a change to the encoding or
    // the check would make one board refuse another's code. The last 6 is the check character.
    ASSERT_EQ (code, "04HMA-SW9NF-6YZZP-WQAC7-CN1J2-06");
    const auto earlier = keyText (key);   // the join code of earlier versions
    const std::string earlierText = "This is a join code of an earlier version, with no check in it: make the code again on the board "
                                    "that made the group (its page or window shows the new code, of 27 letters and digits).";

    struct Case { std::string text, problem; };
    // An earlier code has 26 characters, and so has a new one with a character missing, so length
    // alone cannot tell them apart. 26 characters carry 130 bits for a key of 128, and the last
    // two must be 0. With the fourth character dropped the text ends in 6, binary 00110, whose
    // spare bits are set, so it is told its length. With the check left out it ends in 0 and is
    // taken for an earlier code. The two-byte letter counts as one character and is named whole.
    const Case refused[] = {
        { "", "Type the join code that the board that made the group shows." },
        { " - -", "Type the join code that the board that made the group shows." },
        { code.substr (0, 3) + code.substr (4), "A join code has 27 letters and digits; this one has 26." },
        { code.substr (0, code.size() - 4), "A join code has 27 letters and digits; this one has 24." },
        { code + "7", "A join code has 27 letters and digits; this one has 28." },
        { code + code, "A join code has 27 letters and digits; this one has 54." },
        { "7", "A join code has 27 letters and digits; this one has 1." },
        { earlier, earlierText },
        { code.substr (0, code.size() - 1), earlierText },   // its check left out: the earlier code, whose sentence says 27
        { asTyped (earlier, true), earlierText },
        { bare (earlier), earlierText },
        { "U" + code.substr (1), "This code has a typo (U is in no join code): check it against the board that made it." },
        { code.substr (0, 12) + "*" + code.substr (13), "This code has a typo (* is in no join code): check it against the board that made it." },
        { "\xc3\x9c" + code.substr (1), "This code has a typo (\xc3\x9c is in no join code): check it against the board that made it." },
        { code.substr (0, code.size() - 1) + (code.back() == 'Z' ? "Y" : "Z"), typoText },
    };

    for (auto& c : refused)
    {
        const auto read = readJoinCode (c.text);
        EXPECT_TRUE (read.key.empty()) << c.text;
        EXPECT_EQ (read.problem, c.problem) << c.text;
    }

    // The key file's text refuses what is not a key.
    for (const auto& text : { std::string(), code, earlier.substr (0, earlier.size() - 1), earlier + "0", "U" + earlier.substr (1),
                              earlier.substr (0, earlier.size() - 1) + "Z" /* spare bits set */ })
        EXPECT_TRUE (keyFromText (text).empty()) << text;

    // A key of the wrong length gives an empty text rather than a code that could not be read
    // back.
    EXPECT_EQ (joinCode ("short"), "");
    EXPECT_EQ (keyText ("short"), "");
}

TEST (GroupAuth, TheGroupIdTellsGroupsApartAndHidesTheKey)
{
    const auto key = makeKey(), other = makeKey();
    const auto id = groupId (key);
    // 16 lower-case hex digits, the same each time for one key, so boards can compare groups by it
    // without showing the key.
    EXPECT_EQ (id.size(), 16u);
    EXPECT_EQ (id.find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_EQ (groupId (key), id);
    EXPECT_NE (groupId (other), id);
    EXPECT_EQ (joinCode (key).find (id), std::string::npos);
}

TEST (GroupAuth, ASignatureCoversEveryPartOfTheMessageAndTheKey)
{
    const auto key = makeKey();
    const Request request { "POST", "/veltra-group/1/record", "a1b2", 1'790'000'000'000'000, makeNonce(), R"({"take":3})" };
    // Signing is repeatable: the receiver signs the message it got with its own key and compares,
    // so the same key and fields must give the same 64 characters.
    const auto signature = sign (key, request);
    ASSERT_EQ (signature.size(), 64u);
    EXPECT_TRUE (signatureMatches (signature, sign (key, request)));
    EXPECT_FALSE (signatureMatches (signature, sign (makeKey(), request))) << "another group's key";

    // Each call changes a copy of the request and signs it with the same key, so a mismatch can
    // come only from the field that was changed.
    auto changed = [&] (auto change) { auto r = request; change (r); return sign (key, r); };
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.method = "GET"; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.path = "/veltra-group/1/stop"; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.sender = "a1b3"; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.timeMicros += 1; })));
    // Choosing between a and b makes sure that the random nonce really changes, whatever it starts
    // with.
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.nonce[0] = r.nonce[0] == 'a' ? 'b' : 'a'; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.body = R"({"take":4})"; })));
    // A field's end cannot move into the next one.
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.path += "\na1b2"; r.sender = ""; })));

    const Answer answer { request.nonce, 200, 5, 6, R"({"accepted":true})" };
    const auto answerSignature = sign (key, answer);
    EXPECT_NE (answerSignature, signature);
    auto changedAnswer = [&] (auto change) { auto a = answer; change (a); return sign (key, a); };
    EXPECT_FALSE (signatureMatches (answerSignature, changedAnswer ([] (Answer& a) { a.status = 403; })));
    EXPECT_FALSE (signatureMatches (answerSignature, changedAnswer ([] (Answer& a) { a.receivedMicros = 4; })));
    EXPECT_FALSE (signatureMatches (answerSignature, changedAnswer ([] (Answer& a) { a.body = "{}"; })));
    // The request's nonce is signed into the answer, so an answer to one request cannot pass as
    // the answer to another.
    EXPECT_FALSE (signatureMatches (answerSignature, changedAnswer ([] (Answer& a) { a.requestNonce = makeNonce(); })));

    // sign returns an empty text for a key of the wrong length. If two empty texts matched, two
    // boards without a usable key would accept each other's messages.
    EXPECT_FALSE (signatureMatches ({}, {})) << "no key, no signature";
    EXPECT_TRUE (sign (Key ("short"), request).empty());
}

TEST (GroupAuth, TheReplayGuardTakesEachNonceOnceWithinTheWindowOfTheClock)
{
    using V = ReplayGuard::Verdict;
    ReplayGuard guard;
    // check takes the message's own time, its nonce and then the receiver's clock, in
    // microseconds. The clock is passed in, so the test can move it without waiting.
    const int64_t now = 1'790'000'000'000'000, window = ReplayGuard::windowMicros;

    const auto n1 = makeNonce(), n2 = makeNonce();
    EXPECT_EQ (guard.check (now - 5000, n1, now), V::fresh);
    EXPECT_EQ (guard.check (now - 5000, n1, now + 1000), V::replayed);
    EXPECT_EQ (guard.check (now, n2, now), V::fresh);
    // The window reaches equally far both ways and includes its edges: one microsecond past it is
    // refused, and a message exactly one window old is still fresh.
    EXPECT_EQ (guard.check (now - window - 1, makeNonce(), now), V::tooOld);
    EXPECT_EQ (guard.check (now + window + 1, makeNonce(), now), V::tooNew);
    EXPECT_EQ (guard.check (now - window, makeNonce(), now), V::fresh) << "the window's edge";

    // Once the time check alone refuses a message, its nonce is forgotten.
    EXPECT_EQ (guard.check (now - 5000, n1, now - 5000 + window), V::replayed) << "the window's last moment";
    // Here the verdict changes from replayed to tooOld. A nonce has to be kept up to the window's
    // last moment, since until then nothing but the guard's memory stops the message from passing
    // again.
    EXPECT_EQ (guard.check (now - 5000, n1, now - 5000 + window + 1), V::tooOld);

    // A flood fills it: it refuses rather than forget a nonce too early.
    ReplayGuard flooded;

    // The loop index makes each nonce different, and the shared time makes them all expire at the
    // same moment.
    for (size_t i = 0; i < ReplayGuard::maxNonces; ++i)
        ASSERT_EQ (flooded.check (now, std::to_string (i), now), V::fresh);

    EXPECT_EQ (flooded.check (now, "one more", now), V::full);
    // At this clock the stored messages are one microsecond too old, so their places are free. The
    // nonce refused as full before is fresh now, so a refusal must not record it.
    EXPECT_EQ (flooded.check (now + window + 1, "one more", now + window + 1), V::fresh) << "room again once they expired";

    // Each refusal needs words for the caller. fresh is left out, as it refuses nothing.
    for (auto v : { V::tooOld, V::tooNew, V::replayed, V::full })
        EXPECT_FALSE (verdictText (v).empty());
}
