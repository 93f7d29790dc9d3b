/*
 * Checks how what is known of the boards becomes rows and lines of text: one row per id, rows
 * dropped once a board is long gone, a summary of the group, and a note on the boards still to be
 * stopped. Each test runs a table of cases through one function and prints the case's description
 * when it fails. Small helpers build the rows; they take a Board by value and return a changed
 * copy, so they can be nested inside a table. Times are plain numbers passed in, so no result
 * hangs on when the tests run.
 */
#include "group/BoardRows.h"

#include <gtest/gtest.h>

namespace
{
    using Board = RecorderStatus::Board;

    // A row marked as self answers whatever the caller passes. Each row starts out in the group; a
    // case that needs it elsewhere clears inGroup on its own copy.
    Board board (const char* id, const char* name, const char* state, bool answering, bool self = false)
    {
        Board b;
        b.id = id;
        b.name = name;
        b.state = state;
        b.answering = answering || self;
        b.self = self;
        b.inGroup = true;
        return b;
    }

    // The prefix is part of the contract with summary(): "record refused: No input is ticked." on
    // mon has to come out as "mon refused: No input is ticked."
    Board refused (Board b, const char* why)      { b.problem = juce::String ("record refused: ") + why; return b; }
    // The note leaves problem empty, so the board still counts as recording: foh and a late mon
    // give "2 of 2 recording", followed by the note.
    Board lateStart (Board b, const char* note)   { b.startNote = note; return b; }
    // For a problem without the refusal prefix. One that starts with "It did not join" is told
    // with the board's name in place of "It".
    Board withProblem (Board b, const char* why)  { b.problem = why; return b; }
    // The time is text and is shown as it stands. A silent idle board without one reads "not
    // reached yet" instead of "not seen since".
    Board seenAt (Board b, const char* time)      { b.lastSeen = time; return b; }

    // Puts order, names, ids and answering state into one string, so a single comparison checks
    // them all: "foh/aaaa old/cccc?" is two rows, the second not answering.
    juce::String namesOf (const std::vector<Board>& rows)
    {
        juce::StringArray names;

        for (auto& b : rows)
            names.add (b.name + "/" + b.id + (b.answering ? "" : "?"));

        return names.joinIntoString (" ");
    }
}

// One row per board id, whatever a board is called or how it was found.
TEST (BoardRows, OneRowPerBoardId)
{
    // Passed to merge() apart from the candidates and expected first in each case, even ahead of
    // "amp", which would sort before "foh".
    const auto self = board ("aaaa", "foh", "idle", true, true);

    struct Case
    {
        const char* what;
        std::vector<boardrows::Candidate> candidates;
        const char* rows;
    };

    // The number beside each row is when it was last seen, and only its size against the others
    // matters: 300 wins over 100 although both rows are silent. The two boards called mon go in as
    // dddd, bbbb and come out as bbbb, dddd, so the id settles equal names, not the order of
    // arrival.
    const std::vector<Case> cases {
        { "no other board", {}, "foh/aaaa" },
        { "this board's old self, from before a restart, is left out",
          { { board ("aaaa", "foh", "idle", false), 100 }, { board ("bbbb", "mon", "idle", true), 200 } }, "foh/aaaa mon/bbbb" },
        { "a renamed board: the row of its new name, which answers",
          { { board ("cccc", "board3", "idle", false), 100 }, { board ("cccc", "stage", "idle", true), 300 } }, "foh/aaaa stage/cccc" },
        { "of two rows that do not answer, the one seen last",
          { { board ("cccc", "old", "idle", false), 300 }, { board ("cccc", "older", "idle", false), 100 } }, "foh/aaaa old/cccc?" },
        { "two boards of one name stay two rows, by id",
          { { board ("dddd", "mon", "idle", true), 1 }, { board ("bbbb", "mon", "idle", true), 1 } }, "foh/aaaa mon/bbbb mon/dddd" },
        { "by name after this board",
          { { board ("eeee", "stage", "idle", true), 1 }, { board ("bbbb", "amp", "idle", false), 1 } }, "foh/aaaa amp/bbbb? stage/eeee" },
        { "a row with no id is not listed", { { board ("", "ghost", "idle", true), 1 } }, "foh/aaaa" },
    };

    for (auto& c : cases)
        EXPECT_EQ (namesOf (boardrows::merge (self, c.candidates)), juce::String (c.rows)) << c.what;
}

TEST (BoardRows, AGoneBoardIsDroppedAfterItsTime)
{
    // Times are in microseconds, so a minute is 60,000,000. With now at 1000 minutes, going back
    // 30 stays well above 0, the value that stands for never seen.
    constexpr int64_t minute = 60 * 1000000LL, now = 1000 * minute;

    struct Case
    {
        const char* what;
        Board row;
        int64_t lastSeen;
        bool recordingHere, dropped;
    };

    // The limit itself counts as gone: 9 minutes keeps the row, 10 drops it. A silent board last
    // known to be recording is kept past the limit, here at 30 minutes, as long as this board
    // records; an idle one is not. A lastSeen of 0 must not be read as 1000 minutes ago, so that
    // row stays.
    const std::vector<Case> cases {
        { "answers", board ("b", "mon", "idle", true), now - 20 * minute, false, false },
        { "idle, gone for 9 minutes", board ("b", "mon", "idle", false), now - 9 * minute, false, false },
        { "idle, gone for 10 minutes", board ("b", "mon", "idle", false), now - 10 * minute, false, true },
        { "gone while recording, this board records too", board ("b", "mon", "recording", false), now - 30 * minute, true, false },
        { "gone while recording, this board stopped", board ("b", "mon", "recording", false), now - 30 * minute, false, true },
        { "idle, gone, this board records", board ("b", "mon", "idle", false), now - 10 * minute, true, true },
        { "never seen: not a kept row", board ("b", "mon", "idle", false), 0, false, false },
    };

    // The inner braces pair the row with its time as one candidate.
    for (auto& c : cases)
        EXPECT_EQ (boardrows::dropped ({ c.row, c.lastSeen }, now, c.recordingHere), c.dropped) << c.what;
}

TEST (BoardRows, TheGroupsStateInALine)
{
    // This board's own state picks the wording in these cases: recording gives a count of boards
    // recording, idle a count of boards that answer.
    const auto foh = board ("a", "foh", "recording", true, true);
    const auto fohIdle = board ("a", "foh", "idle", true, true);

    struct Case
    {
        const char* what;
        std::vector<Board> rows;
        const char* summary;
    };

    // Answers and is idle, yet must change neither number: beside two recording boards the line
    // stays "2 of 2".
    auto other = board ("x", "elsewhere", "idle", true);
    other.inGroup = false;
    other.otherGroup = true;
    // A copy, so foh itself stays in the group. With this board outside a group the summary is
    // empty, even though the other row is marked as in it.
    auto alone = foh;
    alone.inGroup = false;

    // A board counts as recording only if it answers and records: a silent stage last seen
    // recording gives "2 of 3", and its reason follows the colon. Several reasons are joined by ";
    // ", as with mon and stage in the last case.
    const std::vector<Case> cases {
        { "alone", { foh }, "" },
        { "in no group", { alone, board ("b", "mon", "idle", true) }, "" },
        { "every board records", { foh, board ("b", "mon", "recording", true), board ("c", "stage", "recording", true) },
          "3 of 3 boards recording" },
        { "a board of another group does not count", { foh, board ("b", "mon", "recording", true), other }, "2 of 2 boards recording" },
        { "a board refused", { foh, refused (board ("b", "mon", "idle", true), "No input is ticked."), board ("c", "stage", "recording", true) },
          "2 of 3 recording: mon refused: No input is ticked." },
        { "a board not reached records on", { foh, board ("b", "mon", "recording", true), board ("c", "stage", "recording", false) },
          "2 of 3 recording: stage not reached: it records on and stops when it is back" },
        { "a board not reached that was idle", { foh, board ("c", "stage", "idle", false) },
          "1 of 2 recording: stage not reached: it does not answer" },
        { "a board that began late", { foh, lateStart (board ("b", "mon", "recording", true), "began 1.500 s after the take's instant (its ring held no more)") },
          "2 of 2 recording: mon began 1.500 s after the take's instant (its ring held no more)" },
        { "a board that came back could not join",
          { foh, withProblem (board ("b", "mon", "idle", true), "It did not join the group's take Track-3: No input is ticked.") },
          "1 of 2 recording: mon did not join the group's take Track-3: No input is ticked." },
        { "idle, every board answers", { fohIdle, board ("b", "mon", "idle", true) }, "2 of 2 boards answer" },
        { "idle, one gone", { fohIdle, seenAt (board ("b", "mon", "idle", false), "04:06:59"), board ("c", "stage", "idle", false) },
          "1 of 3 boards answer: mon not seen since 04:06:59; stage not reached yet" },
    };

    for (auto& c : cases)
        EXPECT_EQ (boardrows::summary (c.rows), juce::String (c.summary)) << c.what;
}

TEST (BoardRows, TheBoardsNotYetStopped)
{
    // This board has ended its own take and is finishing the file, the moment at which the others
    // may still have to stop.
    const auto foh = board ("a", "foh", "finalising", true, true);

    struct Case
    {
        const char* what;
        std::vector<Board> rows;
        const char* note;
    };

    // The last known state decides whether a board is named, and answering decides the words:
    // recording and answering means its Stop is on its way, recording and silent means it stops
    // once it is back. An idle board is left out either way.
    const std::vector<Case> cases {
        { "every board stopped", { foh, board ("b", "mon", "idle", true) }, "" },
        { "cut off while recording", { foh, board ("b", "mon", "idle", true), board ("c", "stage", "recording", false) },
          "stage not yet stopped: it does not answer; it stops at the Stop's instant when it is back" },
        { "its Stop on its way", { foh, board ("b", "mon", "recording", true) }, "mon not yet stopped: its Stop is on its way" },
        { "gone while idle is not a take to stop", { foh, board ("c", "stage", "idle", false) }, "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (boardrows::notYetStopped (c.rows), juce::String (c.note)) << c.what;
}
