#pragma once

#include "core/RecorderStatus.h"

#include <string>

// The recorder's status as JSON, said once for every client that sends it:
// the page (whose status OSC answers from too) and the group (this board's
// row, and what it answers another board of its group). A field of the
// status a client shows is written here, by its part.
namespace statusjson
{
    // What the page is sent beside the recorder's status: the device list's
    // items, each input's largest sample (linear) since the page's last
    // status, beside the status's own (missing ones count as silence), and
    // the remote control's own OSC.
    struct PageExtras
    {
        juce::StringArray devices;
        std::vector<float> peaks;
        bool oscOn = false;                  // OSC listens, on oscPort
        int oscPort = 0;
    };

    // One line of JSON for the page.
    juce::String pageStatus (const RecorderStatus&, const PageExtras&);

    // This board's row in the list of boards, as its status has it; the
    // group adds its name, id, clock and whether it is in a group.
    RecorderStatus::Board ownRow (const RecorderStatus&);

    // What this board answers another board of its group that asks its
    // status: its own row, with what the group adds.
    struct BoardAnswer
    {
        juce::String name, id;
        juce::String clock;                  // as clockhealth says it
        bool synchronised = false;
        juce::String prefix;                 // of the next take's files
        int nextTake = 1;                    // the next free take number here

        // The group's take this board records, for a board that comes back during it.
        struct GroupTake
        {
            bool running = false;
            juce::String prefix;
            int number = 1;
            juce::int64 instantMicros = 0;
        };

        GroupTake groupTake;
        juce::String joinProblem;            // why this board could not join the group's running take; empty: none
    };

    std::string boardAnswer (const RecorderStatus&, const BoardAnswer&);

    // "idle", "recording" or "finalising".
    juce::String stateName (TakeState);
}
