#pragma once

#include "group/BoardDiscovery.h"
#include "group/BoardRows.h"
#include "group/GroupPeers.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// The boards this one talks to, and a row for each board found: those that
// announce themselves on the network and those the user added by hand by
// their addresses. Never this board itself. Pure logic: no network.
namespace boardtargets
{
    // A board added by hand: a host name or numeric address, and a port
    // ("host", "host:port", "[IPv6]:port", or an IPv6 address alone, on
    // `defaultPort` where it gives none). False where the text is none of
    // these, or its port is out of range.
    bool splitAddress (const juce::String& text, juce::String& host, int& port, int defaultPort);

    // Where this board itself is.
    struct ThisBoard
    {
        juce::String id;                  // its id in a group (kept when it leaves one); may be empty
        juce::String groupId;             // of its group; empty: in none
        bool inGroup = false;             // its links to the group's boards run
        int groupPort = 0;
        juce::StringArray addresses;      // its own, numeric

        // Whether a board at that address would be this one: its group's
        // port at one of its own addresses, or at a loopback one.
        bool isAt (const juce::String& host, int port) const;
    };

    // The boards to talk to, with a row for each board listed.
    struct Found
    {
        std::vector<group::GroupPeers::Target> targets;
        std::vector<boardrows::Candidate> candidates;
        std::map<std::string, size_t> byTarget;   // a target's id -> its candidate
    };

    // The boards announced: those of this board's group it talks to, the
    // others listed as of another group (or of none); never this board
    // itself (its own announcement from before a restart, with its id, or
    // one at its own address).
    Found fromDiscovery (const std::vector<group::FoundBoard>& boards, const ThisBoard&);

    // And, in a group, those added by hand: one announced already at that
    // address is that board's row, marked as added; one known by its id
    // already (it answered here before, `kept` by its id) has the one row
    // of that id.
    void addByHand (Found&, const juce::StringArray& added, const std::map<juce::String, boardrows::Candidate>& kept,
                    const ThisBoard&, int defaultPort);

    // Targets that answered with this board's own id (`selfTargets`,
    // "host:port") are this board: not talked to.
    void leaveOutThisBoard (std::vector<group::GroupPeers::Target>&, const std::set<std::string>& selfTargets);
}
