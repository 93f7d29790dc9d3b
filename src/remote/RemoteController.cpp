#include "RemoteController.h"
#include "RemoteOsc.h"
#include "RemotePageServer.h"
#include "RemoteSecurity.h"

#include <RemotePage.h>

#include <chrono>
#include <future>

//==============================================================================
// What the server threads share with the message thread. Handlers and posted
// commands hold it by shared_ptr, so it outlives the controller if need be.
struct RemoteController::Shared
{
    std::mutex mutex;
    std::string secret;             // under mutex
    std::string statusJson;         // under mutex
    remote::OscStatus oscStatus;    // under mutex
    std::atomic<bool> stopping { false };

    // An OSC command posted to the message thread and not yet run there.
    std::atomic<bool> oscRecordWaiting { false }, oscStopWaiting { false };

    // Used on the message thread only.
    RemoteHost* host = nullptr;
    juce::uint64 publishedVersion = 0;
    juce::uint32 publishedMillis = 0;
    remote::OscServer* oscServer = nullptr;           // while OSC is on
    std::shared_ptr<remote::StatusStreams> streams;   // while the page is on

    // Takes the recorder's status now and hands it to the page's streams, its
    // status requests and OSC. On the message thread.
    void publish()
    {
        if (host == nullptr)
            return;

        publishedVersion = host->statusVersion();
        publishedMillis = juce::Time::getMillisecondCounter();
        const auto st = host->currentStatus();
        auto json = st.toJson().toStdString();

        remote::OscStatus osc;
        osc.state = st.takeRunning ? "recording" : (st.finalising ? "finalising" : "stopped");
        osc.elapsed = st.elapsed.toStdString();
        osc.dropouts = st.dropouts;

        if (streams != nullptr)
            streams->publish ("data: " + json + "\n\n");

        const std::lock_guard<std::mutex> lock (mutex);
        statusJson = std::move (json);
        oscStatus = std::move (osc);
    }

    // Runs a command on the message thread, then publishes what it changed at once.
    void run (const std::function<void (RemoteHost&)>& command)
    {
        if (host != nullptr)
        {
            command (*host);
            publish();
        }
    }
};

namespace
{
    using namespace std::chrono_literals;

    constexpr auto commandTimeout = 5s;

    std::string secretOf (const std::string& path)
    {
        if (path.rfind ("/r/", 0) != 0)
            return {};

        const auto end = path.find ('/', 3);
        return path.substr (3, end == std::string::npos ? std::string::npos : end - 3);
    }

    std::string jsonString (const juce::String& s)
    {
        return juce::JSON::toString (juce::var (s)).toStdString();
    }

    // {"result":"<done>"}, or {"result":"<notDone>","reason":"..."} with the
    // words the window would use.
    std::string answerJson (const RemoteHost::Answer& a, const char* done, const char* notDone)
    {
        if (a.done)
            return std::string ("{\"result\":\"") + done + "\"}";

        return std::string ("{\"result\":\"") + notDone + "\",\"reason\":" + jsonString (a.reason) + "}";
    }

}

namespace
{
    // Runs f on the message thread and waits for its answer (never the other
    // way round: the message thread does not wait for a server thread). Gives
    // up at once when the server stops.
    std::optional<std::string> runCommand (const std::atomic<bool>& stopping, std::function<std::string()> f)
    {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();

        const bool posted = juce::MessageManager::callAsync ([promise, f] { promise->set_value (f()); });

        if (! posted)
            return std::nullopt;

        const auto giveUp = std::chrono::steady_clock::now() + commandTimeout;

        while (answer.wait_for (50ms) != std::future_status::ready)
            if (stopping || std::chrono::steady_clock::now() >= giveUp)
                return std::nullopt;

        return answer.get();
    }

    void reply (httplib::Response& res, const std::optional<std::string>& json)
    {
        if (! json)
        {
            res.status = 503;
            res.set_content ("{\"result\":\"busy\"}", "application/json");
            return;
        }

        res.set_content (*json, "application/json");
    }

    void servePage (httplib::Response& res, const char* data, int size, const char* type)
    {
        res.set_content (std::string (data, (size_t) size), type);
    }
}

//==============================================================================
RemoteController::RemoteController (RemoteHost& h)
    : host (h), shared (std::make_shared<Shared>())
{
    shared->host = &host;
}

RemoteController::~RemoteController()
{
    stopTimer();
    shared->oscServer = nullptr;
    osc.reset();
    stopServer();
    shared->host = nullptr;
}

juce::String RemoteController::localAddress()
{
    juce::Array<juce::IPAddress> addresses;
    juce::IPAddress::findAllAddresses (addresses, false);

    for (auto& a : addresses)
        if (a.isIPv6 == false && a != juce::IPAddress::local() && ! a.isNull())
            return a.toString();

    return "127.0.0.1";
}

void RemoteController::ensureSecret()
{
    if (remote::isWellFormedSecret (secret))
        return;

    secret = remote::makeSecret();
    const std::lock_guard<std::mutex> lock (shared->mutex);
    shared->secret = secret;
}

void RemoteController::renewSecret()
{
    secret.clear();
    ensureSecret();

    // Pages opened with the old secret lose their status stream.
    if (shared->streams != nullptr)
        shared->streams->endAll();

    changed();
}

juce::String RemoteController::pageAddress() const
{
    if (! isPageOn())
        return {};

    return "http://" + localAddress() + ":" + juce::String (pagePort) + "/r/" + juce::String (secret) + "/";
}

void RemoteController::changed()
{
    if (onChange)
        onChange();
}

//==============================================================================
juce::String RemoteController::setPageEnabled (bool shouldBeOn)
{
    juce::String problem;

    if (shouldBeOn && ! isPageOn())
        problem = startServer();
    else if (! shouldBeOn && isPageOn())
        stopServer();

    changed();
    return problem;
}

juce::String RemoteController::setPagePort (int port)
{
    if (port < 1 || port > 65535)
        return "The port must be a number from 1 to 65535.";

    if (port == pagePort)
        return {};

    pagePort = port;

    juce::String problem;

    if (isPageOn())
    {
        stopServer();
        problem = startServer();
    }

    changed();
    return problem;
}

juce::String RemoteController::startServer()
{
    ensureSecret();

    if (secret.empty())
        return "No secret could be made: /dev/urandom cannot be read.";

    shared->stopping = false;

    // Threads for the streams at their cap, and four more for everything else.
    remote::PageServer::Limits limits;
    limits.workers = maxStatusStreams + 4;

    auto svr = std::make_unique<remote::PageServer> (limits);
    auto hub = std::make_shared<remote::StatusStreams> ((size_t) maxStatusStreams);
    auto s = shared;

    // A command from the page, run on the message thread; its answer, or none
    // when the message thread did not get to it in time.
    auto command = [s] (std::function<std::string (RemoteHost&)> f)
    {
        return runCommand (s->stopping, [s, f]
        {
            std::string answer ("{\"result\":\"closing\"}");
            s->run ([&] (RemoteHost& h) { answer = f (h); });
            return answer;
        });
    };

    // Every request: the secret first, before anything else is looked at.
    svr->set_pre_routing_handler ([s] (const httplib::Request& req, httplib::Response& res)
    {
        const auto given = secretOf (req.path);
        std::string expected;
        {
            const std::lock_guard<std::mutex> lock (s->mutex);
            expected = s->secret;
        }

        res.set_header ("Cache-Control", "no-store");
        res.set_header ("Referrer-Policy", "no-referrer");
        res.set_header ("X-Content-Type-Options", "nosniff");

        if (! remote::secretsMatch (expected, given))
        {
            res.status = 403;
            res.set_content ("Forbidden\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }

        if (req.path.size() == 3 + given.size())
        {
            res.set_redirect (req.path + "/");
            return httplib::Server::HandlerResponse::Handled;
        }

        return httplib::Server::HandlerResponse::Unhandled;
    });

    svr->Get (R"(/r/[0-9a-f]+/(index\.html)?)", [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_header ("Content-Security-Policy", "default-src 'self'; connect-src 'self'; img-src 'self' data:");
        servePage (res, RemotePage::index_html, RemotePage::index_htmlSize, "text/html; charset=utf-8");
    });

    svr->Get (R"(/r/[0-9a-f]+/app\.js)", [] (const httplib::Request&, httplib::Response& res)
    {
        servePage (res, RemotePage::app_js, RemotePage::app_jsSize, "text/javascript; charset=utf-8");
    });

    svr->Get (R"(/r/[0-9a-f]+/style\.css)", [] (const httplib::Request&, httplib::Response& res)
    {
        servePage (res, RemotePage::style_css, RemotePage::style_cssSize, "text/css; charset=utf-8");
    });

    svr->Get (R"(/r/[0-9a-f]+/status)", [s] (const httplib::Request&, httplib::Response& res)
    {
        const std::lock_guard<std::mutex> lock (s->mutex);
        res.set_content (s->statusJson, "application/json");
    });

    // Server-Sent Events: the latest status each time the message thread
    // publishes one; past the cap, 503 (the page then asks for the status
    // now and then, and tries the stream again later).
    svr->Get (R"(/r/[0-9a-f]+/events)", [s, hub] (const httplib::Request& req, httplib::Response& res)
    {
        auto stream = hub->subscribe();

        if (stream == nullptr)
        {
            res.status = 503;
            res.set_header ("Retry-After", "10");
            res.set_content ("{\"result\":\"too many status streams\"}", "application/json");
            return;
        }

        res.set_header ("X-Accel-Buffering", "no");
        res.set_chunked_content_provider ("text/event-stream",
            [s, stream, mySecret = secretOf (req.path)] (size_t, httplib::DataSink& sink)
            {
                std::string event;

                if (stream->next (event, 1000ms) == remote::StatusStreams::Subscription::Next::ended)
                    return false;

                {
                    const std::lock_guard<std::mutex> lock (s->mutex);

                    if (s->stopping || ! remote::secretsMatch (s->secret, mySecret))
                        return false;
                }

                if (event.empty())
                    event = ": idle\n\n";

                return sink.write (event.data(), event.size());
            });
    });

    svr->Post (R"(/r/[0-9a-f]+/record)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto when = req.get_param_value ("when");

        if (when != "ask" && when != "overwrite" && when != "newTake")
        {
            res.status = 400;
            res.set_content ("{\"result\":\"bad request\"}", "application/json");
            return;
        }

        reply (res, command ([when] (RemoteHost& h) -> std::string
        {
            using When = RemoteHost::WhenFilesExist;
            const auto answer = h.record (when == "ask" ? When::ask : when == "overwrite" ? When::overwrite : When::newTake);

            // The page asks before anything is replaced.
            if (! answer && ! answer.existingFiles.isEmpty())
            {
                std::string files;

                for (auto& f : answer.existingFiles)
                    files += (files.empty() ? "" : ",") + jsonString (f);

                return "{\"result\":\"exists\",\"files\":[" + files + "]}";
            }

            return answerJson (answer, "started", "failed");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/stop)", [command] (const httplib::Request&, httplib::Response& res)
    {
        reply (res, command ([] (RemoteHost& h) -> std::string
        {
            return answerJson (h.stop(), "stopped", "idle");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/prefix)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto prefix = req.get_param_value ("value");

        if (! remote::isValidPrefix (prefix))
        {
            res.status = 400;
            res.set_content ("{\"result\":\"invalid prefix\"}", "application/json");
            return;
        }

        reply (res, command ([prefix] (RemoteHost& h) -> std::string
        {
            return answerJson (h.setPrefix (juce::String (prefix)), "ok", "refused");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/channel)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto ch = juce::String (req.get_param_value ("ch"));
        const auto on = req.get_param_value ("on");

        if (! ch.containsOnly ("0123456789") || ch.isEmpty() || ch.length() > 4 || (on != "0" && on != "1"))
        {
            res.status = 400;
            res.set_content ("{\"result\":\"bad request\"}", "application/json");
            return;
        }

        reply (res, command ([channel = ch.getIntValue(), ticked = on == "1"] (RemoteHost& h) -> std::string
        {
            return answerJson (h.setChannel (channel, ticked), "ok", "refused");
        }));
    });

    // Requests are small: a form of a few fields, whose body must follow its
    // headers within the read timeout. An answer waits at most the write
    // timeout for the client to take it; idle connections close after the
    // keep-alive timeout.
    svr->set_payload_max_length (4096);
    svr->set_read_timeout (2);
    svr->set_write_timeout (3);
    svr->set_keep_alive_timeout (2);

    if (! svr->bind_to_port ("0.0.0.0", pagePort))
        return "Port " + juce::String (pagePort) + " cannot be used (another program may use it).";

    server = std::move (svr);
    shared->streams = std::move (hub);
    publishStatus();
    server->start();
    updateTimer();
    return {};
}

// Every wait of a server thread ends at once when it stops (none waits on a
// client then), so this returns promptly.
void RemoteController::stopServer()
{
    if (server == nullptr)
        return;

    shared->stopping = true;
    shared->streams->close();
    server->shutdown();
    server.reset();
    shared->streams.reset();
    updateTimer();
}

void RemoteController::updateTimer()
{
    if (isPageOn() || oscOn)
        startTimer (statusIntervalMs);
    else
        stopTimer();
}

// What changed goes out; with no change, the streams still hear from us
// once a second, so that a page knows the recorder is there.
void RemoteController::timerCallback()
{
    if (host.statusVersion() != shared->publishedVersion
        || juce::Time::getMillisecondCounter() - shared->publishedMillis >= heartbeatMs)
        publishStatus();
}

void RemoteController::publishStatus()
{
    shared->publish();
}

//==============================================================================
juce::String RemoteController::setOscEnabled (bool shouldBeOn)
{
    juce::String problem;

    if (shouldBeOn && ! oscOn)
    {
        // On the OSC thread: a command goes to the message thread unless one
        // of its kind already waits there; status is answered from the snapshot.
        auto s = shared;
    
        // A refused command is answered to its sender: /veltra/refused
        // with the command and the reason, in the window's words.
        auto onCommand = [s] (remote::OscServer::Command c, const remote::OscServer::Sender& sender)
        {
            const bool isRecord = c == remote::OscServer::Command::record;
            auto& waiting = isRecord ? s->oscRecordWaiting : s->oscStopWaiting;

            if (waiting.exchange (true))
                return;

            juce::MessageManager::callAsync ([s, isRecord, sender]
            {
                (isRecord ? s->oscRecordWaiting : s->oscStopWaiting) = false;

                s->run ([s, isRecord, sender] (RemoteHost& h)
                {
                    // Record never overwrites: existing files mean a new sub-folder.
                    const auto answer = isRecord ? h.record (RemoteHost::WhenFilesExist::newTake) : h.stop();

                    if (! answer && s->oscServer != nullptr)
                        s->oscServer->send (sender, "/veltra/refused", { isRecord ? "record" : "stop", answer.reason });
                });
            });
        };

        auto status = [s]
        {
            const std::lock_guard<std::mutex> lock (s->mutex);
            return s->oscStatus;
        };

        publishStatus();
        auto o = std::make_unique<remote::OscServer> (onCommand, status);

        if (o->start (oscPort))
        {
            osc = std::move (o);
            shared->oscServer = osc.get();
            oscOn = true;
        }
        else
        {
            problem = "OSC port " + juce::String (oscPort) + " cannot be used (another program may use it).";
        }
    }
    else if (! shouldBeOn && oscOn)
    {
        shared->oscServer = nullptr;
        osc.reset();
        oscOn = false;
    }

    updateTimer();
    changed();
    return problem;
}

juce::String RemoteController::setOscPort (int port)
{
    if (port < 1 || port > 65535)
        return "The port must be a number from 1 to 65535.";

    if (port == oscPort)
        return {};

    const bool wasOn = oscOn;
    setOscEnabled (false);
    oscPort = port;
    return wasOn ? setOscEnabled (true) : (changed(), juce::String());
}

//==============================================================================
void RemoteController::loadSettings (const Pairs& pairs)
{
    bool pageWanted = false, oscWanted = false;

    for (auto& [key, value] : pairs)
    {
        if (key == "remotePage")
            pageWanted = value.getIntValue() != 0;
        else if (key == "remotePort" && value.getIntValue() > 0 && value.getIntValue() <= 65535)
            pagePort = value.getIntValue();
        else if (key == "remoteSecret" && remote::isWellFormedSecret (value.toStdString()))
            secret = value.toStdString();
        else if (key == "oscEnabled")
            oscWanted = value.getIntValue() != 0;
        else if (key == "oscPort" && value.getIntValue() > 0 && value.getIntValue() <= 65535)
            oscPort = value.getIntValue();
    }

    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->secret = secret;
    }

    if (pageWanted != isPageOn())
        setPageEnabled (pageWanted);

    if (oscWanted != oscOn)
        setOscEnabled (oscWanted);

    changed();
}

void RemoteController::addSettings (Pairs& pairs)
{
    ensureSecret();
    pairs.emplace_back ("remotePage", isPageOn() ? "1" : "0");
    pairs.emplace_back ("remotePort", juce::String (pagePort));
    pairs.emplace_back ("remoteSecret", juce::String (secret));
    pairs.emplace_back ("oscEnabled", oscOn ? "1" : "0");
    pairs.emplace_back ("oscPort", juce::String (oscPort));
}
