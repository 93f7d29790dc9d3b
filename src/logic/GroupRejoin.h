#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A board that starts while its group records a take: whether it joins
// that take, and where in the take its files then begin.
namespace grouprejoin
{
    // What one board of the group said of itself in its last status.
    struct Board
    {
        bool heard = false;          // it answered since this board started
        juce::String name, state;    // "recording", "finalising", "idle"
        juce::String prefix;         // of the group's take it records
        int takeNumber = 0;          // 0: it records no group's take
        juce::int64 instantMicros = 0;   // that take's first instant on the wall clock
    };

    struct Take
    {
        juce::String prefix;
        int takeNumber = 0;
        juce::int64 instantMicros = 0;
        juce::String toldBy;         // the board it was learnt from
    };

    enum class Choice
    {
        wait,       // no board of the group answered yet
        join,       // a group's take runs: this board records on in it
        none        // none runs, or this board's part of it was stopped: it stays as it is
    };

    struct Decision
    {
        Choice choice = Choice::wait;
        Take take;
    };

    // It waits while no board answered yet, and, with `waitForUnheard`, while
    // one has not answered and none that did records the group's take: the
    // one that records may be the last to answer.
    // When a board does NOT join:
    // - no board of the group that answered records a group's take (they
    //   are idle, or the take ended before this board came back): it waits
    //   for the group's next Record like any board;
    // - its own part of that take ended with a Stop (`ownEnding`, as its log
    //   of that take says, empty when it has none): someone stopped it on
    //   purpose, and starting the program again does not undo that.
    // A part that ended because the program ended, was killed, or lost its
    // device or disk is taken up again. Of several takes (boards that did not
    // hear one Stop), the one that began last.
    Decision decide (const std::vector<Board>& boards, const juce::String& ownEnding, bool waitForUnheard = false);

    // Whether a take's log says the take was stopped on purpose.
    bool endedByStop (const juce::String& ending);

    // The sample of the group's take (from its first instant, at `rate`) that
    // a file beginning at `firstMicros` on the wall clock begins with.
    juce::int64 positionOf (juce::int64 firstMicros, juce::int64 groupInstantMicros, double rate);
}
