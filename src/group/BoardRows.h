#pragma once

#include "RecorderStatus.h"

#include <cstdint>
#include <map>
#include <vector>

// The list of boards as the group client shows it: one row per board, by
// its board id, and the lines that sum up what the group's boards do.
// Pure logic: no network, no clock of its own.
namespace boardrows
{
    // A row of a board of the group that does not answer goes this long
    // after its last answer, unless it was recording when last seen while
    // this board records too.
    static constexpr int64_t dropAfterMicros = 10LL * 60 * 1000000;

    // A row as found this time (of the discovery, of a link to a board, of
    // the rows kept from earlier), with when its board last answered (0:
    // never, or not a board of the group).
    struct Candidate
    {
        RecorderStatus::Board row;
        int64_t lastSeenMicros = 0;
    };

    // One row per id: this board's own first; a row that carries this
    // board's id (its own old self, from before a restart) is left out; of
    // the others with one id the one that answers, else the one seen last.
    // Then by name, and by id where two boards share a name.
    std::vector<RecorderStatus::Board> merge (const RecorderStatus::Board& self, const std::vector<Candidate>& candidates);

    // Whether a kept row of a board that does not answer goes from the list now.
    bool dropped (const Candidate& kept, int64_t nowMicros, bool recordingHere);

    // What the group's boards do, in one line for the top of the page:
    // empty where this board is in no group or alone in it.
    juce::String summary (const std::vector<RecorderStatus::Board>& rows);

    // After a group Stop: the boards that have not stopped yet, in a line;
    // empty when every board stopped.
    juce::String notYetStopped (const std::vector<RecorderStatus::Board>& rows);
}
