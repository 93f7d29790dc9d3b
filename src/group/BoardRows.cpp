/*
 * Turns what is known of each board into the rows a page shows and into the sentences about them.
 * takeAnswer fills a candidate from a peer's status, keepRows adds the remembered boards that have
 * gone silent, and hideRemoved takes out removed ones, which reaches the remembered rows only
 * after keepRows has run. merge then leaves one row per board with this board first, and summary
 * relies on that order. Some texts written here are also matched here, so their wording is part of
 * the logic.
 */
#include "group/BoardRows.h"

#include <algorithm>
#include <cmath>

namespace boardrows
{
    namespace
    {
        // This board counts even when it is in no group; summary checks for that itself.
        bool ofGroup (const RecorderStatus::Board& b)   { return b.self || b.inGroup; }

        // Which of two rows of one board says more of it now.
        bool better (const Candidate& x, const Candidate& y)
        {
            // Answering outweighs recency: a row that answers beats a silent one that was seen
            // later.
            if (x.row.answering != y.row.answering)
                return x.row.answering;

            return x.lastSeenMicros > y.lastSeenMicros;
        }

        // Must match what takeAnswer writes for a refused "record" command, as summary finds and
        // strips it by this prefix.
        const juce::String refusedRecord = "record refused: ";
    }

    // Puts this board first and then one row for each other id, the better one where several
    // candidates share it. Candidates without an id, or with this board's own, are left out.
    std::vector<RecorderStatus::Board> merge (const RecorderStatus::Board& self, const std::vector<Candidate>& candidates)
    {
        std::map<juce::String, Candidate> byId;
        std::vector<juce::String> order;

        for (auto& c : candidates)
        {
            const auto& id = c.row.id;

            if (id.isEmpty() || c.row.self || (self.id.isNotEmpty() && id == self.id))
                continue;

            // emplace leaves an existing entry alone, so on a duplicate the iterator points to the
            // earlier candidate. On a tie that one stays.
            auto [it, fresh] = byId.emplace (id, c);

            if (fresh)
                order.push_back (id);
            else if (better (c, it->second))
                it->second = c;
        }

        std::vector<RecorderStatus::Board> others;

        for (auto& id : order)
            others.push_back (byId[id].row);

        // The id decides between equal names, so such boards don't swap places from one refresh to
        // the next.
        std::sort (others.begin(), others.end(), [] (auto& x, auto& y) { return x.name != y.name ? x.name < y.name : x.id < y.id; });

        std::vector<RecorderStatus::Board> rows { self };
        rows.insert (rows.end(), others.begin(), others.end());
        return rows;
    }

    bool dropped (const Candidate& kept, int64_t nowMicros, bool recordingHere)
    {
        // A board that answers, or that has no time of a last answer to count from, is not
        // dropped.
        if (kept.row.answering || kept.lastSeenMicros <= 0)
            return false;

        // It was recording when last heard and may still be, so it stays in view as long as this
        // board records.
        if (kept.row.state == "recording" && recordingHere)
            return false;

        return nowMicros - kept.lastSeenMicros >= dropAfterMicros;
    }

    // Its clock against this board's, shown anew only when it moved.
    static void showClock (RecorderStatus::Board& row, const group::GroupPeers::Peer& p, const juce::var& st, ShownClocks& shownClocks)
    {
        // Has to be asked before the next line, which inserts an entry of zeros for a new id.
        const bool first = shownClocks.count (p.target.id) == 0;
        auto& shown = shownClocks[p.target.id];

        // The text shows tenths of a millisecond, so smaller moves are ignored to keep it steady.
        // With 1200 µs shown, 1260 changes nothing, while 1310 gives "+1.3 ms". Either value
        // moving renews both.
        if (first || std::abs (p.offsetMicros - shown.first) >= 100.0 || std::abs (p.delayMicros - shown.second) >= 100.0)
            shown = { p.offsetMicros, p.delayMicros };

        const double ms = shown.first / 1000.0;
        row.clockCheck = (ms >= 0 ? "+" : "") + juce::String (ms, 1) + " ms against this board (round trip "
                         + juce::String (shown.second / 1000.0, 1) + " ms)";
        // Judged by the shown offset, so text and warning agree. A status that does not say it is
        // synchronised also warns.
        row.clockWarning = std::abs (ms) > 1.0 || ! (bool) st["synchronised"];
    }

    // Fills the row from the peer's last status and returns true when the peer refused the last
    // command. Values missing from the status become empty or zero.
    bool takeAnswer (Candidate& c, const group::GroupPeers::Peer& p, const juce::var& st, bool looks, ShownClocks& shownClocks)
    {
        auto& row = c.row;
        row.answering = p.answering;
        c.lastSeenMicros = p.lastSeenMicros;

        // The id the board states itself replaces the one the row came with, and merge goes by it.
        if (const auto said = st["id"].toString(); said.isNotEmpty())
            row.id = said;

        if (p.lastSeenMicros > 0)
        {
            row.name = st["name"].toString().isNotEmpty() ? st["name"].toString() : row.name;
            row.state = st["state"].toString();
            row.device = st["device"].toString();
            // A silent board keeps its last known state, but its elapsed time would stand still
            // and is left out.
            row.elapsed = p.answering && row.state == "recording" ? st["elapsed"].toString() : juce::String();
            row.take = st["take"].toString();
            row.dropouts = (int) st["dropouts"];
            row.gaps = st["gaps"].toString();
            row.timeLeft = st["timeLeft"].toString();
            row.clock = st["clock"].toString();
            row.startNote = row.state == "recording" ? st["startNote"].toString() : juce::String();

            // Its levels while a page looks (unseen otherwise, and seconds old).
            if (p.answering && looks)
                if (auto* meters = st["meters"].getArray())
                    for (auto& m : *meters)
                        row.meters.push_back ((float) (double) m);
        }

        // keepRows and summary compare with the word "never", so it can't be changed here alone.
        if (! p.answering)
            row.lastSeen = p.lastSeenMicros > 0 ? timeOfDay (p.lastSeenMicros) : juce::String ("never");

        if (p.clockKnown)
            showClock (row, p, st, shownClocks);

        row.problem = p.answering ? juce::String() : juce::String ("It " + p.problem + ".");

        if (p.answering && p.lastSeenMicros > 0)
            row.problem = st["joinProblem"].toString();

        // What it answered to the last command, where it refused or never got it.
        const auto answer = juce::JSON::parse (juce::String::fromUTF8 (p.lastAnswer.c_str()));

        // An empty or unreadable answer has no such value and counts as no refusal. A real one
        // replaces the problem set above.
        if (answer["refused"].toString().isEmpty())
            return false;

        row.problem = juce::String (p.lastCommand) + " refused: " + answer["refused"].toString();
        return true;
    }

    // Adds the remembered boards to the candidates and returns those given up, which are erased
    // from kept. A board that also answers now is added all the same; merge picks the better row.
    std::vector<Candidate> keepRows (std::map<juce::String, Candidate>& kept, std::vector<Candidate>& candidates,
                                     int64_t nowMicros, bool recordingHere)
    {
        std::vector<Candidate> gone;

        for (auto it = kept.begin(); it != kept.end();)
        {
            auto& k = it->second;
            const bool live = std::any_of (candidates.begin(), candidates.end(), [&] (auto& c) { return c.row.id == it->first && c.row.answering; });

            if (! live)
            {
                // The state is left as it was: "recording" here is what lets summary and
                // notYetStopped say that the board records on.
                k.row.answering = false;
                k.row.meters.clear();
                k.row.elapsed = {};

                // The change is made in kept itself, so the time is set once and does not creep
                // forward with each call.
                if (k.row.lastSeen.isEmpty() || k.row.lastSeen == "never")
                    k.row.lastSeen = timeOfDay (k.lastSeenMicros > 0 ? k.lastSeenMicros : nowMicros);

                if (k.row.problem.isEmpty())
                    k.row.problem = "It does not answer.";
            }

            if (dropped (k, nowMicros, recordingHere))
            {
                gone.push_back (k);
                it = kept.erase (it);
                continue;
            }

            candidates.push_back (k);
            ++it;
        }

        return gone;
    }

    // A removed board that still answers stays visible; only its silent rows go.
    void hideRemoved (std::vector<Candidate>& candidates, const std::set<juce::String>& removedIds)
    {
        candidates.erase (std::remove_if (candidates.begin(), candidates.end(),
                                          [&] (auto& c) { return ! c.row.answering && removedIds.count (c.row.id) > 0; }),
                          candidates.end());
    }

    // Takes microseconds since 1970 and gives local time, cut to whole seconds.
    juce::String timeOfDay (int64_t micros)
    {
        return juce::Time ((juce::int64) (micros / 1000)).formatted ("%H:%M:%S");
    }

    // Gives one line on the group, or nothing while this board is in no group or alone in it. For
    // example, with A recording, B idle and C silent since it recorded: "1 of 3 recording: B does
    // not record (idle); C not reached: it records on and stops when it is back".
    juce::String summary (const std::vector<RecorderStatus::Board>& rows)
    {
        std::vector<const RecorderStatus::Board*> group;

        for (auto& b : rows)
            if (ofGroup (b))
                group.push_back (&b);

        if (group.size() < 2 || ! group.front()->self || ! group.front()->inGroup)
            return {};

        const auto n = juce::String ((int) group.size());
        // A silent board's last known "recording" does not make a take; one that can be heard must
        // be recording.
        const bool take = std::any_of (group.begin(), group.end(), [] (auto* b) { return b->state == "recording" && (b->self || b->answering); });
        juce::StringArray notes;
        int count = 0;

        for (auto* b : group)
        {
            const bool here = b->self || b->answering;

            if (take)
            {
                // The order of these cases matters: a silent board's problem begins with "It "
                // too, so silence is handled before the problem texts are looked at.
                if (here && b->state == "recording")
                {
                    ++count;

                    if (b->startNote.isNotEmpty())
                        notes.add (b->name + " " + b->startNote);
                }
                else if (! here)
                    notes.add (b->name + (b->state == "recording" ? " not reached: it records on and stops when it is back"
                                                                  : " not reached: it does not answer"));
                else if (b->problem.startsWith (refusedRecord))
                    notes.add (b->name + " refused: " + b->problem.substring (refusedRecord.length()));
                else if (b->problem.startsWith ("It "))
                    notes.add (b->name + b->problem.substring (2));   // "It did not join the group's take ...: why"
                else
                    notes.add (b->name + " does not record (" + (b->state.isNotEmpty() ? b->state : juce::String ("idle")) + ")");
            }
            else
            {
                if (here)
                    ++count;
                else
                    notes.add (b->name + (b->lastSeen.isNotEmpty() && b->lastSeen != "never" ? " not seen since " + b->lastSeen
                                                                                             : " not reached yet"));
            }
        }

        // The count is of recording boards during a take and of answering ones otherwise, this
        // board included.
        const auto head = take ? (notes.isEmpty() ? juce::String (count) + " of " + n + " boards recording"
                                                  : juce::String (count) + " of " + n + " recording")
                               : juce::String (count) + " of " + n + " boards answer";

        return notes.isEmpty() ? head : head + ": " + notes.joinIntoString ("; ");
    }

    // One line for each group board whose last known state is "recording", or an empty string. The
    // rows don't tell whether a Stop was given, so the text fits only after one.
    juce::String notYetStopped (const std::vector<RecorderStatus::Board>& rows)
    {
        juce::StringArray lines;

        for (auto& b : rows)
        {
            if (! ofGroup (b) || b.state != "recording")
                continue;

            if (b.self)
                lines.add (b.name + " not yet stopped");
            else if (! b.answering)
                lines.add (b.name + " not yet stopped: it does not answer; it stops at the Stop's instant when it is back");
            else
                lines.add (b.name + " not yet stopped: its Stop is on its way");
        }

        return lines.joinIntoString ("\n");
    }
}
