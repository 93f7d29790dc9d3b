#include "group/GroupPeers.h"

#include <httplib.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <future>

namespace group
{
    namespace
    {
        int64_t wallMicros()
        {
            timespec now {};
            ::clock_gettime (CLOCK_REALTIME, &now);
            return (int64_t) now.tv_sec * 1000000 + now.tv_nsec / 1000;
        }

        int64_t numberIn (const std::string& text)
        {
            try
            {
                size_t used = 0;
                const auto n = std::stoll (text, &used);
                return used == text.size() ? n : -1;
            }
            catch (...)
            {
                return -1;
            }
        }

        bool isCommand (const std::string& what)
        {
            return what == "record" || what == "stop" || what == "marker" || what == "forget";
        }
    }

    // What the server's threads share with the message thread: this board's
    // status as it answers it, the guard against replays, and the command
    // handler, which a command posted to the message thread finds only while
    // this object lives.
    struct GroupPeers::Shared
    {
        std::mutex lock;
        std::string ownStatus { "{}" };
        std::string recordingFolder;
        takefiles::BusyTake busy;
        groupauth::ReplayGuard guard;
        CommandHandler onCommand;
    };

    //==============================================================================
    // One other board: its own thread asks its status and takes commands to it.
    struct GroupPeers::Link
    {
        Link (GroupPeers& o, Target t)  : owner (o), client (t.host, t.port)
        {
            peer.target = std::move (t);
            client.set_connection_timeout (0, timeoutMs * 1000);
            client.set_read_timeout (0, timeoutMs * 1000);
            client.set_write_timeout (0, timeoutMs * 1000);
            // One connection a request: a connection kept open costs the
            // server's thread a wake-up every few milliseconds while it waits.
            client.set_keep_alive (false);
            thread = std::thread ([this] { run(); });
        }

        ~Link()
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                running = false;
            }

            wake.notify_all();
            client.stop();
            thread.join();
        }

        struct Outcome
        {
            bool arrived = false;      // an answer signed with the group's key came
            int status = 0;
            std::string body, problem;
            int64_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
        };

        Outcome ask (const std::string& what, const std::string& body)
        {
            Outcome o;
            groupauth::Request r { "POST", std::string (pathPrefix) + what, owner.boardId, wallMicros(), groupauth::makeNonce(), body };
            httplib::Headers headers { { "X-Veltra-Group", owner.groupId }, { "X-Veltra-Board", r.sender },
                                       { "X-Veltra-Time", std::to_string (r.timeMicros) }, { "X-Veltra-Nonce", r.nonce },
                                       { "X-Veltra-Signature", groupauth::sign (owner.key, r) } };
            o.t1 = r.timeMicros;
            auto res = client.Post (r.path.c_str(), headers, body, "application/json");
            o.t4 = wallMicros();

            if (! res)
            {
                o.problem = "does not answer";
                return o;
            }

            groupauth::Answer a { r.nonce, res->status, numberIn (res->get_header_value ("X-Veltra-Received")),
                                  numberIn (res->get_header_value ("X-Veltra-Sent")), res->body };

            if (! groupauth::signatureMatches (groupauth::sign (owner.key, a), res->get_header_value ("X-Veltra-Signature")))
            {
                o.problem = res->status == 403 ? "is in another group (it does not know this group's key)"
                                               : "answers without this group's key";
                return o;
            }

            o.arrived = true;
            o.status = res->status;
            o.body = res->body;
            o.t2 = a.receivedMicros;
            o.t3 = a.sentMicros;

            if (res->status != 200)
                o.problem = res->body;

            return o;
        }

        void run()
        {
            std::unique_lock<std::mutex> l (lock);

            bool askNow = true;   // at once when the link opens, and after a command: what it did shows soon

            while (running)
            {
                if (commands.empty() && ! askNow)
                {
                    const auto interval = owner.pollInterval.load();
                    wake.wait_for (l, std::chrono::milliseconds (interval),
                                   [this, interval] { return ! running || ! commands.empty() || owner.pollInterval.load() < interval; });
                }

                askNow = false;

                if (! running)
                    break;

                const bool isCommandNow = ! commands.empty();
                // A status asked often is asked for a page that looks: the
                // board asked then follows its inputs' levels for it.
                const bool looked = owner.pollInterval.load() < idlePollIntervalMs;
                const auto command = isCommandNow ? commands.front() : Command { "status", looked ? lookedBody : "{}", 1 };

                if (isCommandNow)
                    commands.pop_front();

                l.unlock();
                const auto o = ask (command.what, command.body);
                l.lock();

                if (! running)
                    break;

                if (isCommandNow)
                {
                    askNow = o.arrived;
                    noteCommand (command, o);
                }

                noteAnswer (isCommandNow, o);

                // A failed command waits for the next poll before it goes again.
                if (isCommandNow && ! o.arrived && ! commands.empty())
                    wake.wait_for (l, std::chrono::milliseconds (retryIntervalMs), [this] { return ! running; });
            }
        }

        struct Command { std::string what, body; int tries; };

        // With the lock held: the command's answer, or why it did not
        // arrive; not there now, it goes again at the next poll while tries are left.
        void noteCommand (const Command& command, const Outcome& o)
        {
            peer.lastCommand = command.what;
            peer.lastAnswer = o.arrived ? o.body : "{\"refused\":\"did not arrive: it " + o.problem + "\"}";

            if (! o.arrived && command.tries > 1)
                commands.push_front ({ command.what, command.body, command.tries - 1 });
        }

        // With the lock held: whether the board answers, its status, and its clock.
        void noteAnswer (bool isCommandNow, const Outcome& o)
        {
            if (o.arrived && o.status == 200)
            {
                peer.answering = true;
                peer.lastSeenMicros = o.t4;
                peer.problem.clear();

                if (! isCommandNow)
                    peer.status = o.body;

                if (o.t2 > 0 && o.t3 >= o.t2)
                    noteClock (o);
            }
            else if (! isCommandNow || ! o.arrived)
            {
                peer.answering = false;
                peer.problem = o.problem;
            }
        }

        // Its clock against this one's; the round trip that took least of
        // the last few says it best.
        void noteClock (const Outcome& o)
        {
            const double offset = 0.5 * (double) ((o.t2 - o.t1) + (o.t3 - o.t4));
            const double delay = (double) ((o.t4 - o.t1) - (o.t3 - o.t2));
            samples.push_back ({ offset, delay });

            if (samples.size() > 8)
                samples.pop_front();

            auto best = samples.front();

            for (auto& s : samples)
                if (s.second < best.second)
                    best = s;

            peer.clockKnown = true;
            peer.offsetMicros = best.first;
            peer.delayMicros = best.second;
        }

        GroupPeers& owner;
        httplib::Client client;
        std::thread thread;
        std::mutex lock;                       // guards what follows
        std::condition_variable wake;
        bool running = true;
        std::deque<Command> commands;
        Peer peer;
        std::deque<std::pair<double, double>> samples;   // (offset, delay) of the last round trips
    };

    //==============================================================================
    GroupPeers::GroupPeers (groupauth::Key k, std::string board, CommandHandler onCommand)
        : key (std::move (k)), groupId (groupauth::groupId (key)), boardId (std::move (board)),
          shared (std::make_shared<Shared>())
    {
        shared->onCommand = std::move (onCommand);
    }

    GroupPeers::~GroupPeers()
    {
        {
            const std::lock_guard<std::mutex> l (linksLock);
            links.clear();
        }

        if (server != nullptr)
        {
            server->stop();

            if (serverThread.joinable())
                serverThread.join();
        }

        const std::lock_guard<std::mutex> l (shared->lock);
        shared->onCommand = nullptr;
    }

    std::string GroupPeers::listen (int wantedPort)
    {
        server = std::make_unique<httplib::Server>();
        server->new_task_queue = [] { return new httplib::ThreadPool (4); };
        server->set_read_timeout (2, 0);
        server->set_write_timeout (2, 0);
        server->set_payload_max_length (64 * 1024);
        server->set_keep_alive_max_count (1);
        server->Post (R"(/veltra-group/1/([a-z]+))", [this] (const httplib::Request& req, httplib::Response& res) { answerRequest (req, res); });
        server->Get (R"(/veltra-group/1/file)", [this] (const httplib::Request& req, httplib::Response& res) { sendFile (req, res); });

        if (! server->bind_to_port ("0.0.0.0", wantedPort))
        {
            server = nullptr;
            return "Port " + std::to_string (wantedPort) + " is in use.";
        }

        port = wantedPort;
        serverThread = std::thread ([this] { server->listen_after_bind(); });
        return {};
    }

    // A command, a status or a list of takes asked by another board.
    void GroupPeers::answerRequest (const httplib::Request& req, httplib::Response& res)
    {
        const auto received = wallMicros();
        const auto what = req.matches[1].str();
        const auto nonce = req.get_header_value ("X-Veltra-Nonce");

        auto answer = [&] (int status, std::string body)
        {
            groupauth::Answer a { nonce, status, received, wallMicros(), std::move (body) };
            res.status = status;
            res.set_header ("X-Veltra-Received", std::to_string (a.receivedMicros));
            res.set_header ("X-Veltra-Sent", std::to_string (a.sentMicros));
            res.set_header ("X-Veltra-Signature", groupauth::sign (key, a));
            res.set_content (a.body, "application/json");
        };

        // Another group's board, or one with none: nothing more is done,
        // and the answer is signed with this key, which it cannot check.
        if (req.get_header_value ("X-Veltra-Group") != groupId)
            return answer (403, "{\"refused\":\"This board is in another group.\"}");

        const groupauth::Request r { req.method, req.path, req.get_header_value ("X-Veltra-Board"),
                                     numberIn (req.get_header_value ("X-Veltra-Time")), nonce, req.body };

        if (r.timeMicros < 0 || nonce.size() != 32
            || ! groupauth::signatureMatches (groupauth::sign (key, r), req.get_header_value ("X-Veltra-Signature")))
            return answer (401, "{\"refused\":\"The command is not signed with this group's key.\"}");

        {
            const std::lock_guard<std::mutex> l (shared->lock);

            if (const auto verdict = shared->guard.check (r.timeMicros, nonce, received); verdict != groupauth::ReplayGuard::Verdict::fresh)
                return answer (401, "{\"refused\":" + juce::JSON::toString (juce::var (juce::String (groupauth::verdictText (verdict)))).toStdString() + "}");

            if (what == "status")
            {
                if (req.body == lookedBody)
                    lookedAtMillis = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());

                return answer (200, shared->ownStatus);
            }
        }

        if (what == "takes")
        {
            std::string folder;
            takefiles::BusyTake busy;

            {
                const std::lock_guard<std::mutex> l (shared->lock);
                folder = shared->recordingFolder;
                busy = shared->busy;
            }

            return answer (200, takefiles::takesJson (folder, busy));
        }

        if (! isCommand (what))
            return answer (404, "{\"refused\":\"No such command.\"}");

        // On the message thread, as every command of the recorder's.
        if (const auto reply = onMessageThread (what, req.body))
            return answer (200, *reply);

        answer (503, "{\"refused\":\"The recorder did not take the command in time.\"}");
    }

    std::optional<std::string> GroupPeers::onMessageThread (const std::string& what, const std::string& body)
    {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto result = promise->get_future();
        std::weak_ptr<Shared> weak = shared;

        juce::MessageManager::callAsync ([weak, promise, what, body]
        {
            std::string reply = "{\"refused\":\"The recorder is closing.\"}";

            if (auto s = weak.lock())
            {
                CommandHandler handler;

                {
                    const std::lock_guard<std::mutex> l (s->lock);
                    handler = s->onCommand;
                }

                if (handler != nullptr)
                    reply = handler (what, body);
            }

            promise->set_value (reply);
        });

        if (result.wait_for (std::chrono::seconds (3)) != std::future_status::ready)
            return std::nullopt;

        return result.get();
    }

    // A take's file, to another board of the group: the request is
    // signed over the take's and the file's names; the file is streamed
    // from disk as the page's downloads are.
    void GroupPeers::sendFile (const httplib::Request& req, httplib::Response& res)
    {
        const auto received = wallMicros();
        const auto take = req.get_header_value ("X-Veltra-Take"), file = req.get_header_value ("X-Veltra-File");
        const groupauth::Request r { "GET", req.path, req.get_header_value ("X-Veltra-Board"),
                                     numberIn (req.get_header_value ("X-Veltra-Time")), req.get_header_value ("X-Veltra-Nonce"),
                                     take + "\n" + file };

        if (req.get_header_value ("X-Veltra-Group") != groupId)
            return (void) (res.status = 403);

        if (r.timeMicros < 0 || r.nonce.size() != 32
            || ! groupauth::signatureMatches (groupauth::sign (key, r), req.get_header_value ("X-Veltra-Signature")))
            return (void) (res.status = 401);

        std::string folder;
        takefiles::BusyTake busy;

        {
            const std::lock_guard<std::mutex> l (shared->lock);

            if (shared->guard.check (r.timeMicros, r.nonce, received) != groupauth::ReplayGuard::Verdict::fresh)
                return (void) (res.status = 401);

            folder = shared->recordingFolder;
            busy = shared->busy;
        }

        const auto opened = takefiles::openTakeFile (folder, busy, take, file);

        if (opened.fd < 0)
        {
            res.status = opened.status;
            return res.set_content (opened.reason, "text/plain; charset=utf-8");
        }

        res.set_content_provider ((size_t) opened.size, "application/octet-stream",
            [fd = opened.fd] (size_t offset, size_t length, httplib::DataSink& sink)
            {
                char buffer[65536];
                const auto n = ::pread (fd, buffer, std::min (length, sizeof (buffer)), (off_t) offset);

                if (n <= 0)
                    return false;

                return sink.write (buffer, (size_t) n);
            },
            [fd = opened.fd] (bool) { ::close (fd); });
    }

    bool GroupPeers::isLookedAtFromAnotherBoard() const
    {
        const auto asked = lookedAtMillis.load();
        return asked != 0 && juce::Time::getMillisecondCounter() - asked < lookedForMs;
    }

    void GroupPeers::setOwnStatus (std::string json)
    {
        const std::lock_guard<std::mutex> l (shared->lock);
        shared->ownStatus = std::move (json);
    }

    void GroupPeers::setTakeFiles (std::string recordingFolder, takefiles::BusyTake busy)
    {
        const std::lock_guard<std::mutex> l (shared->lock);
        shared->recordingFolder = std::move (recordingFolder);
        shared->busy = std::move (busy);
    }

    std::string GroupPeers::askTakes (const Target& board, std::string& problem) const
    {
        httplib::Client client (board.host, board.port);
        client.set_connection_timeout (0, timeoutMs * 1000);
        client.set_read_timeout (5, 0);
        const std::string path = std::string (pathPrefix) + "takes";
        const groupauth::Request r { "POST", path, boardId, wallMicros(), groupauth::makeNonce(), "{}" };
        httplib::Headers headers { { "X-Veltra-Group", groupId }, { "X-Veltra-Board", r.sender },
                                   { "X-Veltra-Time", std::to_string (r.timeMicros) }, { "X-Veltra-Nonce", r.nonce },
                                   { "X-Veltra-Signature", groupauth::sign (key, r) } };
        auto res = client.Post (path.c_str(), headers, r.body, "application/json");

        if (! res)
        {
            problem = "does not answer";
            return {};
        }

        const groupauth::Answer a { r.nonce, res->status, numberIn (res->get_header_value ("X-Veltra-Received")),
                                    numberIn (res->get_header_value ("X-Veltra-Sent")), res->body };

        if (res->status != 200 || ! groupauth::signatureMatches (groupauth::sign (key, a), res->get_header_value ("X-Veltra-Signature")))
        {
            problem = "answers without this group's key";
            return {};
        }

        return res->body;
    }

    bool GroupPeers::fetchFile (const Target& board, const std::string& take, const std::string& file,
                                const std::function<bool (const char*, size_t)>& write, std::string& problem) const
    {
        httplib::Client client (board.host, board.port);
        client.set_connection_timeout (0, timeoutMs * 1000);
        client.set_read_timeout (10, 0);
        const std::string path = std::string (pathPrefix) + "file";
        const groupauth::Request r { "GET", path, boardId, wallMicros(), groupauth::makeNonce(), take + "\n" + file };
        httplib::Headers headers { { "X-Veltra-Group", groupId }, { "X-Veltra-Board", r.sender },
                                   { "X-Veltra-Time", std::to_string (r.timeMicros) }, { "X-Veltra-Nonce", r.nonce },
                                   { "X-Veltra-Take", take }, { "X-Veltra-File", file },
                                   { "X-Veltra-Signature", groupauth::sign (key, r) } };
        int status = 0;
        bool written = true;
        auto res = client.Get (path.c_str(), headers,
                               [&status] (const httplib::Response& response) { status = response.status; return response.status == 200; },
                               [&] (const char* data, size_t length) { return written = write (data, length); });

        if (status != 200)
        {
            problem = status == 0 ? "does not answer" : status == 404 ? "has no such file" : status == 409 ? "is still recording or closing that take"
                                                                    : "refused it (" + std::to_string (status) + ")";
            return false;
        }

        if (! res || ! written)
        {
            problem = "stopped sending it";
            return false;
        }

        return true;
    }

    void GroupPeers::setTargets (const std::vector<Target>& targets)
    {
        std::vector<std::unique_ptr<Link>> gone;

        {
            const std::lock_guard<std::mutex> l (linksLock);

            for (auto it = links.begin(); it != links.end();)
            {
                if (std::find (targets.begin(), targets.end(), (*it)->peer.target) == targets.end())
                {
                    gone.push_back (std::move (*it));
                    it = links.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            for (auto& t : targets)
                if (std::none_of (links.begin(), links.end(), [&] (auto& link) { return link->peer.target == t; }))
                    links.push_back (std::make_unique<Link> (*this, t));
        }

        gone.clear();   // their threads end outside the lock
    }

    std::vector<GroupPeers::Peer> GroupPeers::peers() const
    {
        std::vector<Peer> result;
        const std::lock_guard<std::mutex> l (linksLock);

        for (auto& link : links)
        {
            const std::lock_guard<std::mutex> ll (link->lock);
            result.push_back (link->peer);
        }

        return result;
    }

    void GroupPeers::setPollInterval (int ms)
    {
        if (pollInterval.exchange (ms) <= ms)
            return;

        const std::lock_guard<std::mutex> l (linksLock);

        for (auto& link : links)
        {
            {
                const std::lock_guard<std::mutex> ll (link->lock);   // none is between its check and its wait
            }

            link->wake.notify_all();
        }
    }

    void GroupPeers::send (const std::string& command, const std::string& body, int tries)
    {
        const std::lock_guard<std::mutex> l (linksLock);

        for (auto& link : links)
        {
            {
                const std::lock_guard<std::mutex> ll (link->lock);
                link->commands.push_back ({ command, body, tries });
            }

            link->wake.notify_all();
        }
    }
}
