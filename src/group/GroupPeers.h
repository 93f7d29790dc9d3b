#pragma once

#include "logic/GroupAuth.h"
#include "engine/TakeFiles.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib { class Server; struct Request; struct Response; }

namespace group
{
    // The boards of a group talking to each other over HTTP: a server that
    // takes the other boards' questions and commands, and a link to each
    // other board that asks its status every pollIntervalMs (measuring its
    // clock against this one's with the four time stamps of the round trip,
    // as NTP does) and takes this board's commands to it. Every request and
    // every answer is signed with the group's key (see groupauth); neither
    // side acts on, or believes, one that is not, and a replayed request is
    // refused.
    //
    // Threads: the server's and one per link; the message thread only sets
    // what is asked and reads what was found, and never waits for the network.
    class GroupPeers
    {
    public:
        // Runs a command from another board ("record", "stop", "marker",
        // "forget": a board removed from the list) and
        // answers it (JSON); called on the message thread.
        using CommandHandler = std::function<std::string (const std::string& command, const std::string& body)>;

        GroupPeers (groupauth::Key key, std::string boardId, CommandHandler onCommand);
        ~GroupPeers();

        GroupPeers (const GroupPeers&) = delete;
        GroupPeers& operator= (const GroupPeers&) = delete;

        // Listens for the other boards on `port` on every address; returns
        // why it cannot, or nothing.
        std::string listen (int port);
        int getPort() const noexcept     { return port; }

        // What this board answers when asked its status (JSON, made on the message thread).
        void setOwnStatus (std::string json);

        // This board's recording folder and the take it records or closes
        // now (whose files are not handed out yet), for the others' downloads.
        void setTakeFiles (std::string recordingFolder, takefiles::BusyTake busy);


        // The boards to talk to. `id` tells a board apart (its service
        // name, or the address it was added by); links to boards no longer
        // listed are closed.
        struct Target
        {
            std::string id, host;
            int port = 0;
            bool operator== (const Target& o) const { return id == o.id && host == o.host && port == o.port; }
        };

        void setTargets (const std::vector<Target>& targets);

        // On any thread but the message thread (they wait for the network):
        // the takes of a board of the group (JSON, as takefiles::takesJson
        // makes it), and one of its files, handed to `write` piece by piece
        // as it comes (false from `write` ends it). Empty, or false, with
        // the reason in `problem` when it cannot be had.
        std::string askTakes (const Target& board, std::string& problem) const;
        bool fetchFile (const Target& board, const std::string& take, const std::string& file,
                        const std::function<bool (const char*, size_t)>& write, std::string& problem) const;

        // What is known of each board listed.
        struct Peer
        {
            Target target;
            bool answering = false;           // its last answer came, signed with the group's key
            int64_t lastSeenMicros = 0;       // this board's wall clock at its last good answer; 0: never
            std::string status;               // its last status (JSON)
            std::string problem;              // why it does not answer, or answers wrongly
            bool clockKnown = false;
            double offsetMicros = 0.0;        // its clock minus this one's, from the round trip that took least
            double delayMicros = 0.0;         // that round trip's time on the network
            std::string lastCommand, lastAnswer;   // the last command taken to it, and its answer (JSON), or why it did not arrive
        };

        std::vector<Peer> peers() const;

        // A command to every board listed (not this one). Each board's answer
        // comes in its Peer. A board that does not answer gets it again, up
        // to `tries` times in all, at each poll, until it answers.
        void send (const std::string& command, const std::string& body, int tries = 1);

        // How often each board is asked its status: often while someone
        // looks at the group (a page of this board), seldom otherwise; a
        // shorter interval asks every board at once, so that a page that
        // opens sees them live from the start. A command that did not
        // arrive goes again after retryIntervalMs.
        void setPollInterval (int ms);
        static constexpr int pollIntervalMs = 500;
        static constexpr int idlePollIntervalMs = 5000;
        static constexpr int retryIntervalMs = 500;
        static constexpr int timeoutMs = 1000;
        static constexpr const char* pathPrefix = "/veltra-group/1/";

        // Another board asked this one's status for a page that looks at it
        // within the last lookedForMs (its polls come every pollIntervalMs then).
        bool isLookedAtFromAnotherBoard() const;
        static constexpr juce::uint32 lookedForMs = 3000;
        static constexpr const char* lookedBody = "{\"looked\":true}";

    private:
        struct Link;
        void serve();
        void answerRequest (const httplib::Request&, httplib::Response&);
        void sendFile (const httplib::Request&, httplib::Response&);
        std::optional<std::string> onMessageThread (const std::string& what, const std::string& body);   // none: not in time

        std::atomic<int> pollInterval { pollIntervalMs };
        std::atomic<juce::uint32> lookedAtMillis { 0 };
        const groupauth::Key key;
        const std::string groupId, boardId;
        int port = 0;

        struct Shared;   // what the server's threads and the message thread share
        std::shared_ptr<Shared> shared;

        std::unique_ptr<httplib::Server> server;
        std::thread serverThread;

        mutable std::mutex linksLock;
        std::vector<std::unique_ptr<Link>> links;
    };
}
