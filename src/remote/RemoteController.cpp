#include "RemoteController.h"
#include "RemoteSecurity.h"

#include <RemotePage.h>
#include <httplib.h>

#include <chrono>
#include <future>

//==============================================================================
// What the server threads share with the message thread. Handlers and posted
// commands hold it by shared_ptr, so it outlives the controller if need be.
struct RemoteController::Shared
{
    std::mutex mutex;
    std::condition_variable statusChanged;
    std::string secret;          // under mutex
    std::string statusJson;      // under mutex
    std::uint64_t statusNumber = 0;
    bool stopping = false;

    // Read and cleared on the message thread only.
    RemoteHost* host = nullptr;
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

}

namespace
{
    // Runs f on the message thread and waits for its answer (never the other
    // way round: the message thread does not wait for a server thread).
    std::optional<std::string> runCommand (std::shared_ptr<void> keepAlive, RemoteHost* const* hostSlot,
                                           std::function<std::string (RemoteHost&)> f)
    {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();

        const bool posted = juce::MessageManager::callAsync ([keepAlive, hostSlot, promise, f]
        {
            auto* host = *hostSlot;
            promise->set_value (host != nullptr ? f (*host) : std::string ("{\"result\":\"closing\"}"));
        });

        if (! posted || answer.wait_for (commandTimeout) != std::future_status::ready)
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
    oscReceiver.removeListener (this);
    oscReceiver.disconnect();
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
    shared->statusChanged.notify_all();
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

    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->stopping = false;
    }

    publishStatus();

    auto svr = std::make_unique<httplib::Server>();
    auto s = shared;
    RemoteHost* const* hostSlot = &s->host;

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

    // Server-Sent Events: one status line each time the message thread publishes one.
    svr->Get (R"(/r/[0-9a-f]+/events)", [s] (const httplib::Request& req, httplib::Response& res)
    {
        const auto mySecret = secretOf (req.path);
        auto lastSent = std::make_shared<std::uint64_t> (0);

        res.set_header ("X-Accel-Buffering", "no");
        res.set_chunked_content_provider ("text/event-stream",
            [s, mySecret, lastSent] (size_t, httplib::DataSink& sink)
            {
                std::string event;
                {
                    std::unique_lock<std::mutex> lock (s->mutex);
                    s->statusChanged.wait_for (lock, 1s, [&]
                    {
                        return s->stopping || s->statusNumber != *lastSent || s->secret != mySecret;
                    });

                    if (s->stopping || ! remote::secretsMatch (s->secret, mySecret))
                        return false;

                    if (s->statusNumber != *lastSent)
                    {
                        *lastSent = s->statusNumber;
                        event = "data: " + s->statusJson + "\n\n";
                    }
                    else
                    {
                        event = ": idle\n\n";
                    }
                }

                return sink.write (event.data(), event.size());
            });
    });

    svr->Post (R"(/r/[0-9a-f]+/record)", [s, hostSlot] (const httplib::Request& req, httplib::Response& res)
    {
        const auto when = req.get_param_value ("when");

        if (when != "ask" && when != "overwrite" && when != "newTake")
        {
            res.status = 400;
            res.set_content ("{\"result\":\"bad request\"}", "application/json");
            return;
        }

        reply (res, runCommand (s, hostSlot, [when] (RemoteHost& h) -> std::string
        {
            if (when == "ask")
            {
                const auto existing = h.filesThatWouldBeReplaced();

                if (! existing.isEmpty())
                {
                    std::string files;

                    for (auto& f : existing)
                        files += (files.empty() ? "" : ",") + jsonString (f);

                    return "{\"result\":\"exists\",\"files\":[" + files + "]}";
                }
            }

            // With "ask", no file exists at this moment: nothing is replaced.
            const bool started = h.record (when != "newTake");
            return started ? "{\"result\":\"started\"}" : "{\"result\":\"failed\"}";
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/stop)", [s, hostSlot] (const httplib::Request&, httplib::Response& res)
    {
        reply (res, runCommand (s, hostSlot, [] (RemoteHost& h) -> std::string
        {
            return h.stop() ? "{\"result\":\"stopped\"}" : "{\"result\":\"idle\"}";
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/prefix)", [s, hostSlot] (const httplib::Request& req, httplib::Response& res)
    {
        const auto prefix = req.get_param_value ("value");

        if (! remote::isValidPrefix (prefix))
        {
            res.status = 400;
            res.set_content ("{\"result\":\"invalid prefix\"}", "application/json");
            return;
        }

        reply (res, runCommand (s, hostSlot, [prefix] (RemoteHost& h) -> std::string
        {
            return h.setPrefix (juce::String (prefix)) ? "{\"result\":\"ok\"}" : "{\"result\":\"refused\"}";
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/channel)", [s, hostSlot] (const httplib::Request& req, httplib::Response& res)
    {
        const auto ch = juce::String (req.get_param_value ("ch"));
        const auto on = req.get_param_value ("on");

        if (! ch.containsOnly ("0123456789") || ch.isEmpty() || ch.length() > 4 || (on != "0" && on != "1"))
        {
            res.status = 400;
            res.set_content ("{\"result\":\"bad request\"}", "application/json");
            return;
        }

        reply (res, runCommand (s, hostSlot, [channel = ch.getIntValue(), ticked = on == "1"] (RemoteHost& h) -> std::string
        {
            return h.setChannel (channel, ticked) ? "{\"result\":\"ok\"}" : "{\"result\":\"refused\"}";
        }));
    });

    svr->set_keep_alive_timeout (1);

    if (! svr->bind_to_port ("0.0.0.0", pagePort))
        return "Port " + juce::String (pagePort) + " cannot be used (another program may use it).";

    server = std::move (svr);
    serverThread = std::thread ([srv = server.get()] { srv->listen_after_bind(); });

    startTimer (statusIntervalMs);
    return {};
}

void RemoteController::stopServer()
{
    if (server == nullptr)
        return;

    stopTimer();

    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->stopping = true;
    }

    shared->statusChanged.notify_all();
    server->stop();

    if (serverThread.joinable())
        serverThread.join();

    server.reset();
}

void RemoteController::timerCallback()
{
    publishStatus();
}

void RemoteController::publishStatus()
{
    auto json = host.currentStatus().toJson().toStdString();

    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->statusJson = std::move (json);
        ++shared->statusNumber;
    }

    shared->statusChanged.notify_all();
}

//==============================================================================
juce::String RemoteController::setOscEnabled (bool shouldBeOn)
{
    juce::String problem;

    if (shouldBeOn && ! oscOn)
    {
        if (oscReceiver.connect (oscPort))
        {
            oscReceiver.addListener (this);
            oscOn = true;
        }
        else
        {
            problem = "OSC port " + juce::String (oscPort) + " cannot be used (another program may use it).";
        }
    }
    else if (! shouldBeOn && oscOn)
    {
        oscReceiver.removeListener (this);
        oscReceiver.disconnect();
        oscOn = false;
    }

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

void RemoteController::oscMessageReceived (const juce::OSCMessage& message)
{
    const auto address = message.getAddressPattern().toString();

    if (address == "/veltra/record")
    {
        // Never overwrites: a take whose files exist goes to a new sub-folder.
        host.record (false);
    }
    else if (address == "/veltra/stop")
    {
        host.stop();
    }
    else if (address == "/veltra/status")
    {
        // OSC over UDP carries no return address here: the answer goes to the
        // port (default: our port + 1) and host (default: this machine) given.
        int replyPort = oscPort + 1;
        juce::String replyHost ("127.0.0.1");

        if (message.size() > 0 && message[0].isInt32())
            replyPort = message[0].getInt32();

        if (message.size() > 1 && message[1].isString())
            replyHost = message[1].getString();

        if (replyPort < 1 || replyPort > 65535)
            return;

        const auto st = host.currentStatus();
        const juce::String state = st.takeRunning ? "recording" : (st.finalising ? "finalising" : "stopped");

        juce::OSCSender sender;

        if (sender.connect (replyHost, replyPort))
            sender.send ("/veltra/status", state, st.elapsed, (juce::int32) st.dropouts);
    }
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
