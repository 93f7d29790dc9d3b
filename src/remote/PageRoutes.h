#pragma once

#include "remote/RemoteShared.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The page's routes, a file for each concern: the gate, the page and its
// status (PageRoutes.cpp), the take's commands (PageRoutesTake.cpp), the
// setup and the recording folder (PageRoutesSetup.cpp), and the takes' files
// (PageRoutesFiles.cpp). Handlers run on the server's threads: they read the
// shared state under its lock and hand commands to the message thread.
namespace remote::routes
{
    // Runs a command on the message thread and gives its answer, or none
    // when the message thread did not get to it in time (or the server stops).
    using Command = std::function<std::optional<std::string> (std::function<std::string (RemoteHost&)>)>;
    Command commandsFor (std::shared_ptr<SharedState>);

    // Every request: the secret first, before anything else is looked at.
    void addGate (PageServer&, std::shared_ptr<SharedState>);

    // The page's files, its status and the status stream.
    void addPageAndStatus (PageServer&, std::shared_ptr<SharedState>, std::shared_ptr<StatusStreams>);

    // Record, Stop, markers.
    void addTakeCommands (PageServer&, const Command&);

    // Inputs, names, prefix, device, rate, resolution, pre-record, keep
    // recording, card check, OSC and its port, saving the settings; the recording folder among
    // the allowed places.
    void addSetup (PageServer&, const Command&);
    void addFolders (PageServer&, std::shared_ptr<SharedState>, const Command&);

    // The board's group and name.
    void addGroup (PageServer&, const Command&);

    // The takes in the recording folder, and their files, at most
    // maxDownloads at once.
    void addTakeFiles (PageServer&, std::shared_ptr<SharedState>, int maxDownloads);

    // The takes of the other boards of the group, and their files through
    // this board; `host` is asked on the server's threads.
    void addGroupTakeFiles (PageServer&, std::shared_ptr<SharedState>, RemoteHost& host, int maxDownloads);

    //==============================================================================
    // What the routes share.
    std::string secretOf (const std::string& path);
    std::string jsonString (const juce::String&);

    // {"result":"<done>"}, or {"result":"<notDone>","reason":"..."} with the
    // words the window would use.
    std::string answerJson (const RemoteHost::Result&, const char* done, const char* notDone);

    // The command's answer, or 503 when there was none.
    void reply (httplib::Response&, const std::optional<std::string>& json);
    void refuseRequest (httplib::Response&, int status, const std::string& reason, const std::string& result = "refused");

    // A request the page never sends as it is.
    extern const std::string badRequest;

    // A field of the form: text of at most maxBytes of valid UTF-8; a number
    // of at most maxDigits digits. None when it is not so.
    std::optional<juce::String> textField (const httplib::Request&, const char* name, size_t maxBytes);
    std::optional<int> numberField (const httplib::Request&, const char* name, int maxDigits);
}
