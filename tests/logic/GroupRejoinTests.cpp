// Whether a board that starts while its group records joins the take, and
// where in the take its files begin.

#include "logic/GroupRejoin.h"

#include <gtest/gtest.h>

// Each case hands decide a list of boards and the ending of this board's own part, then checks the
// choice and the take that came with it. A heard board in a group's take leads to join, unless the
// part here ended with "Stop was pressed"; other endings, such as a lost device, still allow it.
TEST (GroupRejoin, ABoardThatStartsJoinsTheRunningGroupTakeUnlessItWasStoppedThere)
{
    using grouprejoin::Board;
    using grouprejoin::Choice;
    const juce::int64 t = 1'700'000'000'000'000;
    const Board idle { true, "board1", "idle", {}, 0, 0 };
    const Board recording { true, "board1", "recording", "Track", 3, t };
    const Board later { true, "board3", "recording", "Take", 4, t + 5'000'000 };
    // The figures are those of a running take, but the first field is false, so they must not
    // count: alone, this board gives wait with take 0.
    const Board notHeard { false, "board2", "recording", "Track", 3, t };
    const Board recordingAlone { true, "board2", "recording", {}, 0, 0 };   // a take of its own, not the group's
    const Board finalising { true, "board1", "finalising", "Track", 3, t };

    // waitForUnheard matters once some board has been heard: with an idle board beside a silent
    // one, true gives wait and false gives none. With no board heard at all the answer is wait
    // even when it is false.
    struct Case { const char* what; std::vector<Board> boards; const char* ownEnding; Choice expected; int take; juce::int64 instant; bool waitForUnheard = false; };
    const Case cases[] = {
        { "no board answered yet",                         {},                          "", Choice::wait, 0, 0 },
        { "only a board not heard since the start",        { notHeard },                "", Choice::wait, 0, 0 },
        { "the others are idle",                           { idle },                    "", Choice::none, 0, 0 },
        { "one idle, one still to answer",                 { idle, notHeard },          "", Choice::wait, 0, 0, true },
        { "one idle, one that no longer may answer",       { idle, notHeard },          "", Choice::none, 0, 0, false },
        { "a take found needs no other answer",            { recording, notHeard },     "", Choice::join, 3, t, true },
        { "the take ended before it came back",            { finalising, idle },        "", Choice::none, 0, 0 },
        { "a board records a take of its own",             { recordingAlone },          "", Choice::none, 0, 0 },
        { "a group's take runs, this board had no part",   { idle, recording },         "", Choice::join, 3, t },
        { "after a kill and its repair",                   { recording },               "the recorder stopped unexpectedly", Choice::join, 3, t },
        { "after the program was ended",                   { recording },               "the recorder was ended", Choice::join, 3, t },
        { "after its device was lost",                     { recording },               "the audio device stopped", Choice::join, 3, t },
        { "its part was stopped here",                     { recording },               "Stop was pressed", Choice::none, 3, t },
        { "of two takes, the one that began last",         { recording, later },        "", Choice::join, 4, t + 5'000'000 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto d = grouprejoin::decide (c.boards, c.ownEnding, c.waitForUnheard);
        EXPECT_EQ (d.choice, c.expected);
        // The take is checked whatever the choice. After "Stop was pressed" the choice is none,
        // yet take 3 and its instant are still reported.
        EXPECT_EQ (d.take.takeNumber, c.take);
        EXPECT_EQ (d.take.instantMicros, c.instant);
    }

    EXPECT_EQ (grouprejoin::decide ({ later }, "").take.prefix, "Take");
    EXPECT_EQ (grouprejoin::decide ({ later }, "").take.toldBy, "board3");
    // An empty prefix alone does not make a recording the board's own: with take 2 and an instant
    // it is given as "Track", while recordingAlone has zeros there too and is not joined.
    EXPECT_EQ (grouprejoin::decide ({ Board { true, "b", "recording", {}, 2, t } }, "").take.prefix, "Track");
}

// The position is the microseconds from instant to first, times the rate, over a million, rounded
// to the nearest sample. 5'000'011 us at 48000 Hz is 240000.528 samples, hence 240001. The result
// is signed, so a file that begins a second early gets -48000.
TEST (GroupRejoin, TheSampleOfTheGroupsTakeAFileBeginsWith)
{
    struct Case { juce::int64 first, instant; double rate; juce::int64 expected; };
    const Case cases[] = {
        { 5'000'000, 0, 48000.0, 240000 },
        { 5'000'010, 0, 48000.0, 240000 },     // 0.48 of a sample: the nearest
        { 5'000'011, 0, 48000.0, 240001 },
        { 1'700'000'012'345'678, 1'700'000'000'000'000, 44100.0, 544444 },
        { 1'000, 1'000, 96000.0, 0 },
        { 0, 1'000'000, 48000.0, -48000 },     // before the take's first instant
    };

    for (auto& c : cases)
        EXPECT_EQ (grouprejoin::positionOf (c.first, c.instant, c.rate), c.expected) << c.first;
}
