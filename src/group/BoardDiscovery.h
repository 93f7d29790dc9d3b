#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace group
{
    // What a board says of itself on the network: nothing secret, only what
    // lets another board list it.
    struct Announcement
    {
        juce::String name;          // the board's name (its host name unless the user chose one)
        int port = 0;               // of its page; 0: the page is off
        juce::String state;         // "idle", "recording" or "finalising"
        int inputs = 0;             // ticked inputs
        juce::String group;         // the group's id (see groupauth::groupId); empty: in none
        int groupPort = 0;          // where the group's boards talk to it; 0: in no group
        juce::String id;            // the board's id in its group (not secret); empty: in none

        // Announced while someone can reach it: its page, or its group.
        bool reachable() const      { return port > 0 || groupPort > 0; }
        int servicePort() const     { return port > 0 ? port : groupPort; }

        bool operator== (const Announcement& o) const
        {
            return name == o.name && port == o.port && state == o.state && inputs == o.inputs
                && group == o.group && groupPort == o.groupPort && id == o.id;
        }
        bool operator!= (const Announcement& o) const   { return ! operator== (o); }
    };

    // Another board, as its announcement was found.
    struct FoundBoard
    {
        juce::String service;       // its service name, unique on the network
        Announcement announced;     // its name, page port, state and inputs
        juce::String address;       // numeric, IPv4 where it has one

        bool operator== (const FoundBoard& o) const
        {
            return service == o.service && announced == o.announced && address == o.address;
        }
    };

    // Announces this board as a _veltra._tcp service and finds the others,
    // through avahi-daemon on the system D-Bus (libavahi-client). Avahi's
    // calls and callbacks run on a thread of its own; this object's methods
    // may be called from one other thread (the message thread) and never
    // wait for the network. Where avahi-daemon is not running it waits for
    // it, and announces and browses as soon as it is there.
    class BoardDiscovery
    {
    public:
        BoardDiscovery();
        ~BoardDiscovery();

        BoardDiscovery (const BoardDiscovery&) = delete;
        BoardDiscovery& operator= (const BoardDiscovery&) = delete;

        // What to announce from now on (neither port: nothing). A name
        // that another board on the network has already is announced as a
        // service with a number after it; the announced name stays.
        void announce (const Announcement& what);

        struct Found
        {
            bool daemonRunning = false;        // avahi-daemon answers
            std::vector<FoundBoard> boards;    // the other boards, by service name
        };

        Found found() const;

        static constexpr const char* serviceType = "_veltra._tcp";

    private:
        struct Avahi;
        std::unique_ptr<Avahi> avahi;
    };
}
