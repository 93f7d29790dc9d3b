#pragma once

#include "group/GroupPeers.h"
#include "core/RecorderStatus.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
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

    // Each board's clock offset and round trip as its row shows them, by its target's id.
    using ShownClocks = std::map<std::string, std::pair<double, double>>;

    // A board of the group as its link last heard it: its row takes what
    // its last status (`status`, read) says, when it was last seen where
    // it does not answer, its clock against this board's (shown anew only
    // when it moved by a tenth of a millisecond: the status, and every page,
    // changes only with news), and why it does not answer, or what it
    // refused of the last command; its levels only while a page `looks`.
    // True where its answer to the last command was a refusal.
    bool takeAnswer (Candidate&, const group::GroupPeers::Peer&, const juce::var& status, bool looks, ShownClocks&);

    // The rows of the group's boards once seen (`kept`, by id) join this
    // time's `candidates`: those whose boards do not answer now as they were
    // last seen. One dropped() now goes from `kept`: those are returned.
    std::vector<Candidate> keepRows (std::map<juce::String, Candidate>& kept, std::vector<Candidate>& candidates,
                                     int64_t nowMicros, bool recordingHere);

    // The rows the user removed stay hidden while their boards do not answer.
    void hideRemoved (std::vector<Candidate>&, const std::set<juce::String>& removedIds);

    // The time of day of a moment on the wall clock: "14:03:27".
    juce::String timeOfDay (int64_t micros);

    // What the group's boards do, in one line for the top of the page:
    // empty where this board is in no group or alone in it.
    juce::String summary (const std::vector<RecorderStatus::Board>& rows);

    // After a group Stop: the boards that have not stopped yet, in a line;
    // empty when every board stopped.
    juce::String notYetStopped (const std::vector<RecorderStatus::Board>& rows);
}
