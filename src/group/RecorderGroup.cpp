#include "RecorderGroup.h"

namespace
{
    const char* const boardNameKey = "boardName";

    juce::String stateName (TakeState s)
    {
        switch (s)
        {
            case TakeState::recording:   return "recording";
            case TakeState::finalising:  return "finalising";
            case TakeState::idle:        break;
        }

        return "idle";
    }
}

RecorderGroup::RecorderGroup (RecorderCore& c, std::function<int()> port)
    : core (c), pagePort (std::move (port))
{
    core.addSettingsPart ({ [this] (const RecorderCore::Pairs& pairs)
                            {
                                for (auto& [key, value] : pairs)
                                    if (key == boardNameKey)
                                        chosenName = value.trim();
                            },
                            [this] (RecorderCore::Pairs& pairs)
                            {
                                if (chosenName.isNotEmpty())
                                    pairs.emplace_back (boardNameKey, chosenName);
                            } });
    timerCallback();
    startTimer (followIntervalMs);
}

RecorderGroup::~RecorderGroup()
{
    stopTimer();
    core.setNetworkBoards ({}, {}, {});
}

juce::String RecorderGroup::getBoardName() const
{
    return chosenName.isNotEmpty() ? chosenName : juce::SystemStats::getComputerName();
}

void RecorderGroup::setBoardName (const juce::String& name)
{
    chosenName = name.trim();
    timerCallback();
}

void RecorderGroup::timerCallback()
{
    const auto& s = core.status();
    group::Announcement a;
    a.name = getBoardName();
    a.port = pagePort != nullptr ? pagePort() : 0;
    a.state = stateName (s.take);
    a.inputs = s.tickedCount();
    discovery.announce (a);

    const auto found = discovery.found();
    std::vector<RecorderStatus::Board> boards;

    for (auto& b : found.boards)
        boards.push_back ({ b.announced.name, b.address, b.announced.port, b.announced.state, b.announced.inputs });

    core.setNetworkBoards (a.name, std::move (boards), found.daemonRunning ? juce::String() : juce::String (noDaemonText));
}
