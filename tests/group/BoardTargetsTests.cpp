// The boards this one talks to and their rows: the address a board is
// added by, those announced on the network, those added by hand, and never
// this board itself.

#include "group/BoardTargets.h"

#include <gtest/gtest.h>

// Checks how typed text is split into host and port, with 8081 filled in where no port is given.
TEST (BoardTargets, AnAddedBoardsAddressIsAHostAndAPort)
{
    // The host and port are checked for refused texts too, so what splitAddress() leaves in its
    // outputs on failure is part of what is fixed here.
    struct Case { const char* text; bool ok; const char* host; int port; };
    // Spaces around the text are trimmed, but one inside the host refuses it, as do a slash and a
    // letter outside ASCII. A port must lie in 1 to 65535: 65536 is refused yet handed back
    // unclamped, while a port that is not a number comes back as 0. An IPv6 address needs brackets
    // to carry a port, since its own colons could not be told from the one before the port.
    const Case cases[] = {
        { "192.168.1.20",                 true,  "192.168.1.20",  8081 },
        { "192.168.1.20:9000",            true,  "192.168.1.20",  9000 },
        { "  board2.local:8082 ",         true,  "board2.local",  8082 },
        { "[fe80::1]:9000",               true,  "fe80::1",       9000 },
        { "[fe80::1]",                    true,  "fe80::1",       8081 },
        { "fe80::1",                      true,  "fe80::1",       8081 },     // an IPv6 address alone: no port in it
        { "board2:65535",                 true,  "board2",        65535 },
        { ":8081",                        false, "",              8081 },
        { "",                             false, "",              8081 },
        { "board2:0",                     false, "board2",        0 },
        { "board2:65536",                 false, "board2",        65536 },
        { "board2:port",                  false, "board2",        0 },
        { "[fe80::1]:x",                  false, "fe80::1",       0 },
        { "board 2",                      false, "board 2",       8081 },
        { "board2/veltra",                false, "board2/veltra", 8081 },
        { "b\xc3\xb6rd",                  false, "b\xc3\xb6rd",   8081 },
    };

    for (auto& c : cases)
    {
        juce::String host;
        // No case expects -1, so a call that leaves the port unwritten fails.
        int port = -1;
        SCOPED_TRACE (c.text);
        // fromUTF8 is needed for the case with bytes above 127, which a juce::String made straight
        // from a char pointer would not decode as UTF-8.
        EXPECT_EQ (boardtargets::splitAddress (juce::String::fromUTF8 (c.text), host, port, 8081), c.ok);
        EXPECT_EQ (host, juce::String::fromUTF8 (c.host));
        EXPECT_EQ (port, c.port);
    }

    juce::String host;
    int port = 0;
    // The longest host accepted is 253 characters; one more is refused.
    EXPECT_TRUE (boardtargets::splitAddress (juce::String::repeatedString ("a", 253), host, port, 8081));
    EXPECT_FALSE (boardtargets::splitAddress (juce::String::repeatedString ("a", 254), host, port, 8081));
}

namespace
{
    // This board as the cases see it: id aaaa, port 8081 and two addresses of its own. Out of a
    // group its group id is empty as well.
    boardtargets::ThisBoard thisBoard (bool inGroup)
    {
        return { "aaaa", inGroup ? "g1" : "", inGroup, 8081, { "10.0.0.1", "192.168.1.10" } };
    }

    // The announced port, 8080, differs from the group ports used in the cases, so a target built
    // from the wrong one of the two would not match.
    group::FoundBoard announced (const char* service, const char* address, const char* group, int groupPort, const char* id)
    {
        group::FoundBoard b;
        b.service = service;
        b.address = address;
        b.announced.name = juce::String (service) + " board";
        b.announced.port = 8080;
        b.announced.state = "idle";
        b.announced.inputs = 2;
        b.announced.group = group;
        b.announced.groupPort = groupPort;
        b.announced.id = id;
        return b;
    }
}

// Announced boards: those of this board's group are talked to, by their ids;
// the others are listed, as of another group, never commanded; this board's
// own announcement (its id, from before a restart) and, in a group, one at
// its own address are this board.
TEST (BoardTargets, TheAnnouncedBoardsOfThisGroupAreTalkedToAndThisBoardNever)
{
    // A board can be listed without being a target, but no case has a target that is not listed.
    struct Case
    {
        const char* what;
        group::FoundBoard board;
        bool inGroup;
        bool listed, target;
        const char* id;
        bool otherGroup;
    };

    const Case cases[] = {
        { "a board of the group",                    announced ("b2", "10.0.0.2", "g1", 8081, "bbbb"), true,  true,  true,  "bbbb",       false },
        { "a board of the group that gives no id",   announced ("b3", "10.0.0.3", "g1", 8081, ""),     true,  true,  true,  "service b3", false },
        { "a board of the group with no group port", announced ("b4", "10.0.0.4", "g1", 0,    "dddd"), true,  true,  false, "service b4", true },
        { "a board of another group",                announced ("b5", "10.0.0.5", "g2", 8081, "eeee"), true,  true,  false, "service b5", true },
        { "a board in no group",                     announced ("b6", "10.0.0.6", "",   0,    ""),     true,  true,  false, "service b6", true },
        { "this board's own old announcement",       announced ("b7", "10.0.0.7", "g1", 8081, "aaaa"), true,  false, false, "",           false },
        { "a board at this board's own address",     announced ("b8", "192.168.1.10", "g1", 8081, "ffff"), true, false, false, "",        false },
        { "a board at a loopback address",           announced ("b9", "127.0.1.1", "g1", 8081, "ffff"), true,  false, false, "",          false },
        { "this board's address, another port",      announced ("ba", "10.0.0.1", "g1", 9000, "ffff"), true,  true,  true,  "ffff",       false },
        { "out of a group: a board of a group",      announced ("b2", "10.0.0.2", "g1", 8081, "bbbb"), false, true,  false, "service b2", true },
        { "out of a group: a board in none",         announced ("b6", "10.0.0.6", "",   0,    ""),     false, true,  false, "service b6", false },
        { "out of a group: one at its own address",  announced ("b8", "10.0.0.1", "g1", 8081, "ffff"), false, true,  false, "service b8", true },
        { "out of a group: its own announcement",    announced ("b7", "10.0.0.7", "",   0,    "aaaa"), false, false, false, "",           false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto found = boardtargets::fromDiscovery ({ c.board }, thisBoard (c.inGroup));
        // ASSERT rather than EXPECT, because the first elements are read below and would not exist
        // if the count were wrong.
        ASSERT_EQ (found.candidates.size(), c.listed ? 1u : 0u);
        ASSERT_EQ (found.targets.size(), c.target ? 1u : 0u);

        if (! c.listed)
            continue;

        const auto& row = found.candidates[0].row;
        EXPECT_EQ (row.id, c.id);
        EXPECT_EQ (row.name, c.board.announced.name);
        EXPECT_EQ (row.address, c.board.address);
        // In each listed case, being in the group and being talked to are one and the same.
        EXPECT_EQ (row.inGroup, c.target);
        EXPECT_EQ (row.otherGroup, c.otherGroup);

        if (c.target)
        {
            // The target's id is the service name, not the board's id: b2 here, while the row is
            // bbbb. The port is the group port.
            EXPECT_EQ (found.targets[0], (group::GroupPeers::Target { c.board.service.toStdString(), c.board.address.toStdString(), c.board.announced.groupPort }));
            // byTarget leads from a target's id to the index of its row among the candidates,
            // which is how the two lists stay tied together.
            EXPECT_EQ (found.byTarget.at (found.targets[0].id), 0u);
        }
    }
}

// Boards added by hand: one announced already at that address is that
// board's one row, marked as added; one that answered here before keeps the
// row of its id; this board itself, by any of its addresses, and an address
// that is none are left out.
TEST (BoardTargets, ABoardAddedByHandIsTalkedToOnceAndThisBoardNever)
{
    const auto self = thisBoard (true);
    std::map<juce::String, boardrows::Candidate> kept;
    kept["cccc"].row.address = "10.0.0.9";
    kept["cccc"].row.name = "stage";

    struct Case
    {
        const char* what;
        const char* added;
        const char* target;      // host:port of a new target; "" for none
        const char* id;          // of the row it makes or marks; "" for none
        const char* name;
    };

    const Case cases[] = {
        { "a board announced already, by its address",  "10.0.0.2",        "",              "bbbb",                    "b2 board" },
        { "the same, with its port",                    "10.0.0.2:8081",    "",              "bbbb",                    "b2 board" },
        { "that address on another port",               "10.0.0.2:9000",    "10.0.0.2:9000", "address 10.0.0.2:9000",   "10.0.0.2:9000" },
        { "a board not announced",                      "board5.lan",       "board5.lan:8081", "address board5.lan",    "board5.lan" },
        { "a board that answered here before",          "10.0.0.9",         "10.0.0.9:8081", "cccc",                    "stage" },
        { "this board by its own address",              "192.168.1.10",     "",              "",                        "" },
        { "this board at a loopback address",           "127.0.0.1:8081",   "",              "",                        "" },
        { "a loopback address on another port",         "127.0.0.1:9000",   "127.0.0.1:9000", "address 127.0.0.1:9000", "127.0.0.1:9000" },
        { "no address",                                 "board 5",          "",              "",                        "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built anew for each case, because addByHand() changes it in place.
        auto found = boardtargets::fromDiscovery ({ announced ("b2", "10.0.0.2", "g1", 8081, "bbbb") }, self);
        boardtargets::addByHand (found, { c.added }, kept, self, 8081);

        const bool newTarget = juce::String (c.target).isNotEmpty();
        // The announced b2 is there in each case, so the count is 1 when nothing is added and 2
        // when a target is.
        ASSERT_EQ (found.targets.size(), newTarget ? 2u : 1u);
        ASSERT_EQ (found.candidates.size(), newTarget ? 2u : 1u);

        if (newTarget)
        {
            EXPECT_EQ (found.targets[1].host + ":" + std::to_string (found.targets[1].port), c.target);
            EXPECT_EQ (found.byTarget.at (found.targets[1].id), 1u);
        }

        // A new row is appended, so it is the last; with no new target the last row is the
        // announced one, the only row that could have been marked.
        const auto& marked = found.candidates.back().row;

        if (juce::String (c.id).isEmpty())
        {
            // An address left out must not mark the announced board either.
            EXPECT_TRUE (marked.addedAs.isEmpty());
            continue;
        }

        EXPECT_EQ (marked.id, c.id);
        EXPECT_EQ (marked.name, c.name);
        // Kept exactly as typed, with or without its port.
        EXPECT_EQ (marked.addedAs, c.added);
        EXPECT_TRUE (marked.inGroup);
    }
}

TEST (BoardTargets, ATargetThatAnsweredWithThisBoardsIdIsLeftOut)
{
    // The second and third share a host and differ in port, so comparing hosts alone would remove
    // one too many.
    std::vector<group::GroupPeers::Target> targets { { "b2", "10.0.0.2", 8081 }, { "address 10.0.0.1", "10.0.0.1", 8081 }, { "b3", "10.0.0.1", 9000 } };
    // Each entry is host and port as one string. The targets that remain keep their order.
    boardtargets::leaveOutThisBoard (targets, { "10.0.0.1:8081" });
    ASSERT_EQ (targets.size(), 2u);
    EXPECT_EQ (targets[0].id, "b2");
    EXPECT_EQ (targets[1].id, "b3");
}
