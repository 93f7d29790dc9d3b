// The group's key, its join code, and the signatures and replay guard that
// keep a board with another key (or a replayed message) from commanding it.
#include "GroupAuth.h"

#include <gtest/gtest.h>

#include <set>

using namespace groupauth;

TEST (GroupAuth, AJoinCodeGivesBackItsKeyAndForgivesWhatPeopleTypeWrong)
{
    std::set<std::string> codes;

    for (int i = 0; i < 200; ++i)
    {
        const auto key = makeKey();
        ASSERT_EQ (key.size(), keyBytes);
        const auto code = joinCode (key);
        ASSERT_EQ (code.size(), 30u) << code;
        EXPECT_EQ (code[5], '-');
        EXPECT_EQ (code[23], '-');
        EXPECT_EQ (code.find_first_not_of ("0123456789ABCDEFGHJKMNPQRSTVWXYZ-"), std::string::npos) << code;
        EXPECT_EQ (keyFromJoinCode (code), key);
        codes.insert (code);

        // Lower case, spaces instead of dashes, O and I and L for 0 and 1.
        std::string typed;

        for (char c : code)
            typed += c == '-' ? ' ' : c == '0' ? 'o' : c == '1' ? (i % 2 ? 'I' : 'l') : (char) std::tolower (c);

        EXPECT_EQ (keyFromJoinCode (typed), key) << typed;
    }

    EXPECT_EQ (codes.size(), 200u);

    const auto code = joinCode (makeKey());
    struct Case { std::string text; const char* why; };
    const Case refused[] = {
        { "", "empty" },
        { code.substr (0, code.size() - 1), "a character short" },
        { code + "7", "a character too many" },
        { "U" + code.substr (1), "a letter the code never has" },
        { code.substr (0, code.size() - 1) + "Z", "spare bits set in the last character" },
    };

    for (auto& c : refused)
        EXPECT_TRUE (keyFromJoinCode (c.text).empty()) << c.why << ": " << c.text;
}

TEST (GroupAuth, TheGroupIdTellsGroupsApartAndHidesTheKey)
{
    const auto key = makeKey(), other = makeKey();
    const auto id = groupId (key);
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
    const auto signature = sign (key, request);
    ASSERT_EQ (signature.size(), 64u);
    EXPECT_TRUE (signatureMatches (signature, sign (key, request)));
    EXPECT_FALSE (signatureMatches (signature, sign (makeKey(), request))) << "another group's key";

    auto changed = [&] (auto change) { auto r = request; change (r); return sign (key, r); };
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.method = "GET"; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.path = "/veltra-group/1/stop"; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.sender = "a1b3"; })));
    EXPECT_FALSE (signatureMatches (signature, changed ([] (Request& r) { r.timeMicros += 1; })));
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
    EXPECT_FALSE (signatureMatches (answerSignature, changedAnswer ([] (Answer& a) { a.requestNonce = makeNonce(); })));

    EXPECT_FALSE (signatureMatches ({}, {})) << "no key, no signature";
    EXPECT_TRUE (sign (Key ("short"), request).empty());
}

TEST (GroupAuth, TheReplayGuardTakesEachNonceOnceWithinTheWindowOfTheClock)
{
    using V = ReplayGuard::Verdict;
    ReplayGuard guard;
    const int64_t now = 1'790'000'000'000'000, window = ReplayGuard::windowMicros;

    const auto n1 = makeNonce(), n2 = makeNonce();
    EXPECT_EQ (guard.check (now - 5000, n1, now), V::fresh);
    EXPECT_EQ (guard.check (now - 5000, n1, now + 1000), V::replayed);
    EXPECT_EQ (guard.check (now, n2, now), V::fresh);
    EXPECT_EQ (guard.check (now - window - 1, makeNonce(), now), V::tooOld);
    EXPECT_EQ (guard.check (now + window + 1, makeNonce(), now), V::tooNew);
    EXPECT_EQ (guard.check (now - window, makeNonce(), now), V::fresh) << "the window's edge";

    // Once the time check alone refuses a message, its nonce is forgotten.
    EXPECT_EQ (guard.check (now - 5000, n1, now - 5000 + window), V::replayed) << "the window's last moment";
    EXPECT_EQ (guard.check (now - 5000, n1, now - 5000 + window + 1), V::tooOld);

    // A flood fills it: it refuses rather than forget a nonce too early.
    ReplayGuard flooded;

    for (size_t i = 0; i < ReplayGuard::maxNonces; ++i)
        ASSERT_EQ (flooded.check (now, std::to_string (i), now), V::fresh);

    EXPECT_EQ (flooded.check (now, "one more", now), V::full);
    EXPECT_EQ (flooded.check (now + window + 1, "one more", now + window + 1), V::fresh) << "room again once they expired";

    for (auto v : { V::tooOld, V::tooNew, V::replayed, V::full })
        EXPECT_FALSE (verdictText (v).empty());
}
