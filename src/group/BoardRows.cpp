#include "BoardRows.h"

#include <algorithm>

namespace boardrows
{
    namespace
    {
        bool ofGroup (const RecorderStatus::Board& b)   { return b.self || b.inGroup; }

        // Which of two rows of one board says more of it now.
        bool better (const Candidate& x, const Candidate& y)
        {
            if (x.row.answering != y.row.answering)
                return x.row.answering;

            return x.lastSeenMicros > y.lastSeenMicros;
        }

        const juce::String refusedRecord = "record refused: ";
    }

    std::vector<RecorderStatus::Board> merge (const RecorderStatus::Board& self, const std::vector<Candidate>& candidates)
    {
        std::map<juce::String, Candidate> byId;
        std::vector<juce::String> order;

        for (auto& c : candidates)
        {
            const auto& id = c.row.id;

            if (id.isEmpty() || c.row.self || (self.id.isNotEmpty() && id == self.id))
                continue;

            auto [it, fresh] = byId.emplace (id, c);

            if (fresh)
                order.push_back (id);
            else if (better (c, it->second))
                it->second = c;
        }

        std::vector<RecorderStatus::Board> others;

        for (auto& id : order)
            others.push_back (byId[id].row);

        std::sort (others.begin(), others.end(), [] (auto& x, auto& y) { return x.name != y.name ? x.name < y.name : x.id < y.id; });

        std::vector<RecorderStatus::Board> rows { self };
        rows.insert (rows.end(), others.begin(), others.end());
        return rows;
    }

    bool dropped (const Candidate& kept, int64_t nowMicros, bool recordingHere)
    {
        if (kept.row.answering || kept.lastSeenMicros <= 0)
            return false;

        if (kept.row.state == "recording" && recordingHere)
            return false;

        return nowMicros - kept.lastSeenMicros >= dropAfterMicros;
    }

    juce::String summary (const std::vector<RecorderStatus::Board>& rows)
    {
        std::vector<const RecorderStatus::Board*> group;

        for (auto& b : rows)
            if (ofGroup (b))
                group.push_back (&b);

        if (group.size() < 2 || ! group.front()->self || ! group.front()->inGroup)
            return {};

        const auto n = juce::String ((int) group.size());
        const bool take = std::any_of (group.begin(), group.end(), [] (auto* b) { return b->state == "recording" && (b->self || b->answering); });
        juce::StringArray notes;
        int count = 0;

        for (auto* b : group)
        {
            const bool here = b->self || b->answering;

            if (take)
            {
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

        const auto head = take ? (notes.isEmpty() ? juce::String (count) + " of " + n + " boards recording"
                                                  : juce::String (count) + " of " + n + " recording")
                               : juce::String (count) + " of " + n + " boards answer";

        return notes.isEmpty() ? head : head + ": " + notes.joinIntoString ("; ");
    }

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
