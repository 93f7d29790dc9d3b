// A board of the group as its link last heard it: its row from its last
// status, its clock against this board's, why it does not answer or what it
// refused; and the rows of boards once seen that are gone now.

#include "group/BoardRows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace
{
    constexpr int64_t seen = 1700000000LL * 1000000;   // 22:13:20 UTC

    // The times of day in these tests are UTC's.
    struct BoardAnswer : ::testing::Test
    {
        void SetUp() override     { ::setenv ("TZ", "UTC", 1); ::tzset(); }
    };

    const char* const recordingStatus =
        R"({"id":"bbbb","name":"stage","state":"recording","device":"jack","elapsed":"0:12","take":"Track-2","dropouts":1,)"
        R"("gaps":"none","timeLeft":"3 h","clock":"synchronised","startNote":"began 0.2 s later","meters":[0.5,0.25],)"
        R"("synchronised":true,"joinProblem":""})";

    group::GroupPeers::Peer peer (bool answering, int64_t lastSeen, const char* status)
    {
        group::GroupPeers::Peer p;
        p.target = { "b2", "10.0.0.2", 8081 };
        p.answering = answering;
        p.lastSeenMicros = lastSeen;
        p.status = status;
        p.problem = "did not answer within 1 s";
        return p;
    }

    boardrows::Candidate announcedRow()
    {
        boardrows::Candidate c;
        c.row.id = "service b2";
        c.row.name = "board2";
        c.row.state = "idle";
        c.row.inGroup = true;
        return c;
    }
}

// What a row shows of a board: what it said last while it answers (its
// levels only while a page looks); what it said before, with since when,
// while it does not; its name and state as announced until it first answered.
TEST_F (BoardAnswer, ARowShowsWhatItsBoardSaidLast)
{
    struct Case
    {
        const char* what;
        group::GroupPeers::Peer peer;
        bool looks;
        const char *id, *name, *state, *elapsed, *startNote, *lastSeen, *problem;
        size_t meters;
    };

    const Case cases[] = {
        { "answering, a page looks",    peer (true,  seen, recordingStatus), true,  "bbbb", "stage", "recording", "0:12", "began 0.2 s later", "", "", 2 },
        { "answering, nobody looks",    peer (true,  seen, recordingStatus), false, "bbbb", "stage", "recording", "0:12", "began 0.2 s later", "", "", 0 },
        { "answering, a join refused",  peer (true,  seen, R"({"id":"bbbb","state":"idle","joinProblem":"It did not join"})"), true,
                                        "bbbb", "board2", "idle", "", "", "", "It did not join", 0 },
        { "gone while recording",       peer (false, seen, recordingStatus), true,  "bbbb", "stage", "recording", "", "began 0.2 s later",
                                        "22:13:20", "It did not answer within 1 s.", 0 },
        { "never answered",             peer (false, 0, ""),                 true,  "service b2", "board2", "idle", "", "", "never",
                                        "It did not answer within 1 s.", 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto row = announcedRow();
        boardrows::ShownClocks clocks;
        const auto status = juce::JSON::parse (juce::String (c.peer.status));
        EXPECT_FALSE (boardrows::takeAnswer (row, c.peer, status, c.looks, clocks));
        EXPECT_EQ (row.row.id, c.id);
        EXPECT_EQ (row.row.name, c.name);
        EXPECT_EQ (row.row.state, c.state);
        EXPECT_EQ (row.row.elapsed, c.elapsed);
        EXPECT_EQ (row.row.startNote, c.startNote);
        EXPECT_EQ (row.row.lastSeen, c.lastSeen);
        EXPECT_EQ (row.row.problem, c.problem);
        EXPECT_EQ (row.row.meters.size(), c.meters);
        EXPECT_EQ (row.row.answering, c.peer.answering);
        EXPECT_EQ (row.lastSeenMicros, c.peer.lastSeenMicros);
        EXPECT_TRUE (row.row.clockCheck.isEmpty());
    }
}

// A refusal of the last command is what the row says, answering or not.
TEST_F (BoardAnswer, ARefusedCommandIsTheRowsProblem)
{
    for (const bool answering : { true, false })
    {
        auto p = peer (answering, seen, recordingStatus);
        p.lastCommand = "record";
        p.lastAnswer = R"({"refused":"No input is ticked."})";
        auto row = announcedRow();
        boardrows::ShownClocks clocks;
        EXPECT_TRUE (boardrows::takeAnswer (row, p, juce::JSON::parse (juce::String (p.status)), true, clocks));
        EXPECT_EQ (row.row.problem, "record refused: No input is ticked.");

        p.lastAnswer = R"({"accepted":true})";
        EXPECT_FALSE (boardrows::takeAnswer (row, p, juce::JSON::parse (juce::String (p.status)), true, clocks));
    }
}

// A board's clock against this one's is shown anew only when it moved by a
// tenth of a millisecond (every page changes only with news), and warns
// past a millisecond or where the board's clock is not synchronised.
TEST_F (BoardAnswer, AClockCheckMovesOnlyByATenthOfAMillisecond)
{
    struct Step { double offset, delay; bool synchronised; const char* shown; bool warning; };
    const Step steps[] = {
        { 210.0,   800.0, true,  "+0.2 ms against this board (round trip 0.8 ms)", false },
        { 290.0,   850.0, true,  "+0.2 ms against this board (round trip 0.8 ms)", false },   // moved by less
        { 320.0,   800.0, true,  "+0.3 ms against this board (round trip 0.8 ms)", false },
        { 320.0,   950.0, true,  "+0.3 ms against this board (round trip 0.9 ms)", false },   // the round trip moved
        { -1500.0, 900.0, true,  "-1.5 ms against this board (round trip 0.9 ms)", true },
        { 100.0,   900.0, false, "+0.1 ms against this board (round trip 0.9 ms)", true },
    };

    boardrows::ShownClocks clocks;
    auto row = announcedRow();

    for (auto& s : steps)
    {
        auto p = peer (true, seen, s.synchronised ? R"({"synchronised":true})" : R"({"synchronised":false})");
        p.clockKnown = true;
        p.offsetMicros = s.offset;
        p.delayMicros = s.delay;
        boardrows::takeAnswer (row, p, juce::JSON::parse (juce::String (p.status)), true, clocks);
        EXPECT_EQ (row.row.clockCheck, s.shown) << s.offset << " " << s.delay;
        EXPECT_EQ (row.row.clockWarning, s.warning) << s.offset << " " << s.delay;
    }
}

// The rows of boards once seen: one that answers now is this time's row;
// one that does not stays as last seen, with no levels or running time,
// until its time is over (not while it and this board record).
TEST_F (BoardAnswer, ARowOnceSeenStaysAsLastSeenUntilItsTime)
{
    constexpr int64_t minute = 60 * 1000000LL, now = seen + 5 * minute;

    auto keptRow = [] (const char* id, const char* state, int64_t lastSeen, const char* lastSeenText)
    {
        boardrows::Candidate k;
        k.row.id = id;
        k.row.name = id;
        k.row.state = state;
        k.row.inGroup = true;
        k.row.answering = true;
        k.row.elapsed = "0:40";
        k.row.meters = { 0.5f };
        k.row.lastSeen = lastSeenText;
        k.lastSeenMicros = lastSeen;
        return k;
    };

    std::map<juce::String, boardrows::Candidate> kept {
        { "bbbb", keptRow ("bbbb", "idle", now, "") },
        { "cccc", keptRow ("cccc", "idle", seen, "") },
        { "dddd", keptRow ("dddd", "idle", now - 11 * minute, "21:00:00") },
        { "eeee", keptRow ("eeee", "recording", now - 11 * minute, "never") },
    };

    std::vector<boardrows::Candidate> candidates { keptRow ("bbbb", "idle", now, "") };
    const auto gone = boardrows::keepRows (kept, candidates, now, true);

    ASSERT_EQ (gone.size(), 1u);
    EXPECT_EQ (gone[0].row.id, "dddd");
    EXPECT_EQ (kept.count ("dddd"), 0u);
    ASSERT_EQ (candidates.size(), 4u);

    struct Expected { const char* id; bool answering; const char* lastSeen; const char* problem; size_t meters; };
    const Expected expected[] = {
        { "bbbb", true,  "",         "",                     1 },   // this time's row
        { "bbbb", true,  "",         "",                     1 },   // and its kept one, as it answers
        { "cccc", false, "22:13:20", "It does not answer.",  0 },
        { "eeee", false, "22:07:20", "It does not answer.",  0 },   // recording, as this board is: kept
    };

    for (size_t k = 0; k < candidates.size(); ++k)
    {
        SCOPED_TRACE (expected[k].id);
        EXPECT_EQ (candidates[k].row.id, expected[k].id);
        EXPECT_EQ (candidates[k].row.answering, expected[k].answering);
        EXPECT_EQ (candidates[k].row.lastSeen, expected[k].lastSeen);
        EXPECT_EQ (candidates[k].row.problem, expected[k].problem);
        EXPECT_EQ (candidates[k].row.meters.size(), expected[k].meters);
        EXPECT_EQ (candidates[k].row.elapsed.isEmpty(), ! expected[k].answering);
    }

    // A board the user removed stays hidden while it does not answer.
    boardrows::hideRemoved (candidates, { "bbbb", "cccc" });
    ASSERT_EQ (candidates.size(), 3u);
    EXPECT_EQ (candidates[2].row.id, "eeee");
}
