#include "group/BoardTargets.h"

#include <algorithm>

namespace boardtargets
{
    bool splitAddress (const juce::String& text, juce::String& host, int& port, int defaultPort)
    {
        auto t = text.trim();
        port = defaultPort;

        if (t.startsWithChar ('['))   // [IPv6]:port
        {
            host = t.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
            const auto rest = t.fromFirstOccurrenceOf ("]", false, false);

            if (rest.startsWithChar (':'))
                port = rest.substring (1).getIntValue();
        }
        else if (t.containsChar (':') && t.indexOfChar (':') == t.lastIndexOfChar (':'))
        {
            host = t.upToFirstOccurrenceOf (":", false, false);
            port = t.fromFirstOccurrenceOf (":", false, false).getIntValue();
        }
        else
        {
            host = t;
        }

        return host.isNotEmpty() && host.length() <= 253 && port > 0 && port < 65536
            && host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:");
    }

    bool ThisBoard::isAt (const juce::String& host, int port) const
    {
        return port == groupPort && (addresses.contains (host) || host == "localhost" || host.startsWith ("127."));
    }

    Found fromDiscovery (const std::vector<group::FoundBoard>& boards, const ThisBoard& self)
    {
        Found found;

        for (auto& b : boards)
        {
            if ((self.id.isNotEmpty() && b.announced.id == self.id) || (self.inGroup && self.isAt (b.address, b.announced.groupPort)))
                continue;

            boardrows::Candidate c;
            auto& row = c.row;
            row.name = b.announced.name;
            row.address = b.address;
            row.port = b.announced.port;
            row.state = b.announced.state;
            row.inputs = b.announced.inputs;

            if (self.inGroup && b.announced.group == self.groupId && b.announced.groupPort > 0)
            {
                row.inGroup = true;
                row.id = b.announced.id.isNotEmpty() ? b.announced.id : "service " + b.service;
                found.targets.push_back ({ b.service.toStdString(), b.address.toStdString(), b.announced.groupPort });
                found.byTarget[found.targets.back().id] = found.candidates.size();
            }
            else
            {
                row.otherGroup = self.inGroup || b.announced.group.isNotEmpty();
                row.id = "service " + b.service;
            }

            found.candidates.push_back (c);
        }

        return found;
    }

    void addByHand (Found& found, const juce::StringArray& added, const std::map<juce::String, boardrows::Candidate>& kept,
                    const ThisBoard& self, int defaultPort)
    {
        for (auto& address : added)
        {
            juce::String host;
            int port = 0;

            if (! splitAddress (address, host, port, defaultPort) || self.isAt (host, port))
                continue;

            const auto same = std::find_if (found.targets.begin(), found.targets.end(),
                                            [&] (auto& t) { return t.host == host.toStdString() && t.port == port; });

            if (same != found.targets.end())
            {
                found.candidates[found.byTarget[same->id]].row.addedAs = address;
                continue;
            }

            found.targets.push_back ({ "address " + address.toStdString(), host.toStdString(), port });
            boardrows::Candidate c;
            c.row.id = "address " + address;
            c.row.name = address;
            c.row.address = host;
            c.row.inGroup = true;
            c.row.addedAs = address;

            for (auto& [id, k] : kept)
                if (k.row.address == host)
                    c.row.id = id, c.row.name = k.row.name;

            found.byTarget[found.targets.back().id] = found.candidates.size();
            found.candidates.push_back (c);
        }
    }

    void leaveOutThisBoard (std::vector<group::GroupPeers::Target>& targets, const std::set<std::string>& selfTargets)
    {
        targets.erase (std::remove_if (targets.begin(), targets.end(),
                                       [&] (auto& t) { return selfTargets.count (t.host + ":" + std::to_string (t.port)) > 0; }),
                       targets.end());
    }
}
