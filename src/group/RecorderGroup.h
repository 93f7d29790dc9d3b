#pragma once

#include "BoardDiscovery.h"
#include "RecorderCore.h"

#include <juce_events/juce_events.h>

#include <functional>

// The recorder's client for the other boards on the network: it announces
// this board (its name, page port, state and ticked inputs; nothing secret)
// and tells the core which boards it finds, so that every other client can
// show them. Knows nothing of the window, the page or the command line.
class RecorderGroup  : private juce::Timer
{
public:
    // pagePort says where this board's page answers now, 0 while it is off:
    // a board is announced only while its page can be reached.
    RecorderGroup (RecorderCore& core, std::function<int()> pagePort);
    ~RecorderGroup() override;

    // The name this board announces: the user's, else the host's.
    juce::String getBoardName() const;
    // An empty name goes back to the host's. Saved with the settings.
    void setBoardName (const juce::String& name);

    // How often the announcement follows the core and the core hears of the boards.
    static constexpr int followIntervalMs = 250;

    static constexpr const char* noDaemonText =
        "avahi-daemon is not running: other boards are not found by themselves.";

private:
    void timerCallback() override;

    RecorderCore& core;
    std::function<int()> pagePort;
    group::BoardDiscovery discovery;
    juce::String chosenName;

    JUCE_DECLARE_NON_COPYABLE (RecorderGroup)
};
