#pragma once

#include "core/RecorderCore.h"

#include <functional>
#include <string>

//==============================================================================
// The group's setup and the files of its other boards, as a client's user
// asks for them: what the group client offers the clients that set it up
// (the page, the window's Remote panel through it) beside the core, which
// only routes the group's takes (RecorderCore::Group). It lives beside the
// core so that those clients reach the group without knowing it.
class GroupSetup
{
public:
    using Result = RecorderCore::Result;

    virtual ~GroupSetup() = default;

    // On the message thread. What each accepted command did is in its
    // reason, and in the core's events for the clients that keep a log
    // (all but addBoard() and setBoardNameInFileNames()).
    virtual Result makeGroup() = 0;
    virtual Result joinGroup (const juce::String& code) = 0;
    virtual Result leaveGroup() = 0;
    virtual Result setBoardName (const juce::String& name) = 0;
    virtual Result addBoard (const juce::String& address) = 0;
    virtual Result setBoardNameInFileNames (bool inFileNames) = 0;
    virtual Result removeBoard (const juce::String& boardId) = 0;   // a board that does not answer, off the list

    // On a server's thread, never the message thread (they wait for the
    // network): the takes of the group's other boards (JSON: each board's
    // name and takes), and one of their files, streamed through this
    // board to `write`; false, with why in `problem`, when it cannot be.
    virtual std::string groupTakesJson() = 0;
    virtual bool streamBoardFile (const juce::String& board, const std::string& take, const std::string& file,
                                  const std::function<bool (const char*, size_t)>& write, std::string& problem) = 0;
};
