#include "RemoteController.h"
#include "RemoteFiles.h"
#include "RemoteOsc.h"
#include "RemotePageServer.h"
#include "RemoteSecurity.h"
#include "StatusText.h"
#include "TakeLog.h"

#include <RemotePage.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <future>

#include <unistd.h>

//==============================================================================
// What the server threads share with the message thread. Handlers and posted
// commands hold it by shared_ptr, so it outlives the controller if need be.
struct RemoteController::Shared
{
    std::mutex mutex;
    std::string secret;             // under mutex
    std::string statusJson;         // under mutex
    remote::OscStatus oscStatus;    // under mutex
    std::string recordingFolder;    // under mutex: as the status last said
    remote::BusyTake busyTake;      // under mutex: the take whose files are not served
    std::vector<std::string> folderPlaces;   // under mutex
    std::atomic<bool> stopping { false };
    std::atomic<int> downloads { 0 };

    // An OSC command posted to the message thread and not yet run there.
    std::atomic<bool> oscRecordWaiting { false }, oscStopWaiting { false };
    std::atomic<int> oscMarkersWaiting { 0 };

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

        const auto st = host->currentStatus();
        publishedVersion = st.version;
        publishedMillis = juce::Time::getMillisecondCounter();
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
        recordingFolder = st.folder.toStdString();
        busyTake = { st.busyTakeFolder.toStdString(), st.takeRunning };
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
            res.set_content ("{\"result\":\"busy\",\"reason\":\"The recorder did not get to it in time: try again.\"}",
                             "application/json");
            return;
        }

        res.set_content (*json, "application/json");
    }

    void servePage (httplib::Response& res, const char* data, int size, const char* type)
    {
        res.set_content (std::string (data, (size_t) size), type);
    }

    // A request the page never sends as it is.
    const std::string badRequest = "The recorder did not understand this request: reload the page.";

    void refuseRequest (httplib::Response& res, int status, const std::string& reason, const std::string& result = "refused")
    {
        res.status = status;
        res.set_content ("{\"result\":\"" + result + "\",\"reason\":" + jsonString (juce::String (reason)) + "}", "application/json");
    }

    // The parts of a file a download asks for, made to fit the file before
    // httplib cuts them from it after the handler (from the request's
    // ranges: the request is the server's own object, handed over as const).
    // False when none can be sent: a part that starts past the end.
    //
    // httplib 0.11.4 takes the ranges as they come: an end past the file
    // would be answered with a length it cannot send, so it becomes the
    // file's last byte. A resumed download names the file as it had it:
    // when it has changed since, the whole new file comes instead of a part.
    // Many parts at once get the whole file too.
    bool fitRanges (const httplib::Request& req, size_t size, const std::string& etag, const std::string& modified)
    {
        auto& ranges = const_cast<httplib::Request&> (req).ranges;
        const auto ifRange = req.get_header_value ("If-Range");

        if ((req.has_header ("If-Range") && ifRange != etag && ifRange != modified) || ranges.size() > 16)
            ranges.clear();

        const auto length = (ssize_t) size;

        for (auto& [first, lastByte] : ranges)
        {
            if (first >= length || (first < 0 && lastByte <= 0) || length == 0)
            {
                ranges.clear();
                return false;
            }

            if (first >= 0 && lastByte >= length)
                lastByte = length - 1;
        }

        return true;
    }

    std::string httpDate (std::time_t t)
    {
        std::tm utc {};
        char text[64] {};
        ::gmtime_r (&t, &utc);
        std::strftime (text, sizeof (text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return text;
    }

    // A download's file name: as it is, in RFC 8187's UTF-8 form (an input's
    // name may hold letters beyond ASCII), and in ASCII for clients that know
    // only the plain form.
    std::string attachmentFor (const std::string& name)
    {
        std::string plain, encoded;
        const char* hexDigits = "0123456789ABCDEF";

        for (const unsigned char c : name)
        {
            const bool safe = (c < 0x80 && std::isalnum (c)) || c == '-' || c == '.' || c == '_' || c == '~';
            plain += c < 0x80 && c >= 0x20 && c != '"' && c != '\\' ? (char) c : '_';
            encoded += safe ? std::string (1, (char) c) : std::string { '%', hexDigits[c >> 4], hexDigits[c & 15] };
        }

        return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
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

void RemoteController::setSecretFile (const juce::File& file)
{
    secretFile = file;

    if (const auto kept = remote::readSecretFile (file.getFullPathName().toStdString()); ! kept.empty())
        useSecret (kept, false);
}

// The secret from now on; stored at once when it is new.
void RemoteController::useSecret (const std::string& newSecret, bool store)
{
    secret = newSecret;
    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        shared->secret = secret;
    }

    if (store && secretFile != juce::File() && remote::isWellFormedSecret (secret))
        secretStoreProblem = juce::String (remote::writeSecretFile (secretFile.getFullPathName().toStdString(), secret));
}

void RemoteController::ensureSecret()
{
    if (! remote::isWellFormedSecret (secret))
        useSecret (remote::makeSecret(), true);
}

void RemoteController::renewSecret()
{
    useSecret (remote::makeSecret(), true);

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

void RemoteController::setDefaultFolderPlaces (const juce::StringArray& places)
{
    if (! folderPlacesStored)
        setFolderPlaces (places);
}

void RemoteController::setFolderPlaces (const juce::StringArray& places)
{
    folderPlaces = places;
    std::vector<std::string> copy;

    for (auto& p : places)
        copy.push_back (p.toStdString());

    const std::lock_guard<std::mutex> lock (shared->mutex);
    shared->folderPlaces = std::move (copy);
}

void RemoteController::changed()
{
    if (onChange)
        onChange();
}

//==============================================================================
juce::String RemoteController::setPageEnabled (bool shouldBeOn)
{
    pageChosen = true;
    return switchPage (shouldBeOn);
}

juce::String RemoteController::startWithoutWindow (bool offForRun)
{
    if (offForRun || pageOffWithoutWindow)
        return switchPage (false);

    return switchPage (true);
}

juce::String RemoteController::switchPage (bool shouldBeOn)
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

    // Threads for the streams and the downloads at their caps, and four more
    // for everything else.
    remote::PageServer::Limits limits;
    limits.workers = maxStatusStreams + maxDownloads + 4;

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
            return refuseRequest (res, 400, badRequest, "bad request");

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

                namespace words = status::overwrite;
                return "{\"result\":\"exists\",\"files\":[" + files + "],\"question\":{"
                       "\"title\":" + jsonString (words::title) + ",\"question\":" + jsonString (words::question)
                       + ",\"filesHeading\":" + jsonString (words::filesHeading) + ",\"note\":" + jsonString (words::newTakeNote)
                       + ",\"newTake\":" + jsonString (words::newTakeButton) + ",\"yes\":" + jsonString (words::yesButton)
                       + ",\"no\":" + jsonString (words::noButton) + "}}";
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

    // Text from the page: at most `maxBytes` of valid UTF-8; the recorder
    // makes one line of it and shortens it as the window does.
    auto text = [] (const httplib::Request& req, const char* name, size_t maxBytes) -> std::optional<juce::String>
    {
        const auto value = req.get_param_value (name);

        if (value.size() > maxBytes || ! juce::CharPointer_UTF8::isValidString (value.c_str(), (int) value.size()))
            return std::nullopt;

        return juce::String::fromUTF8 (value.c_str(), (int) value.size());
    };

    svr->Post (R"(/r/[0-9a-f]+/marker)", [command, text] (const httplib::Request& req, httplib::Response& res)
    {
        const auto label = text (req, "label", 1000);

        if (! label)
            return refuseRequest (res, 400, "bad request");

        reply (res, command ([label = *label] (RemoteHost& h) -> std::string
        {
            return answerJson (h.addMarker (label), "marked", "refused");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/inputName)", [command, text] (const httplib::Request& req, httplib::Response& res)
    {
        const auto ch = juce::String (req.get_param_value ("ch"));
        const auto name = text (req, "name", 1000);

        if (! ch.containsOnly ("0123456789") || ch.isEmpty() || ch.length() > 4 || ! name)
            return refuseRequest (res, 400, "bad request");

        reply (res, command ([channel = ch.getIntValue(), name = *name] (RemoteHost& h) -> std::string
        {
            return answerJson (h.setInputName (channel, name), "ok", "refused");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/namesInFileNames)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto on = req.get_param_value ("on");

        if (on != "0" && on != "1")
            return refuseRequest (res, 400, "bad request");

        reply (res, command ([on = on == "1"] (RemoteHost& h) -> std::string
        {
            return answerJson (h.setNamesInFileNames (on), "ok", "refused");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/prefix)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto prefix = req.get_param_value ("value");

        if (! remote::isValidPrefix (prefix))
            return refuseRequest (res, 400, "A prefix is 1 to 20 letters, digits, - or _.", "invalid prefix");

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
            return refuseRequest (res, 400, badRequest, "bad request");

        reply (res, command ([channel = ch.getIntValue(), ticked = on == "1"] (RemoteHost& h) -> std::string
        {
            return answerJson (h.setChannel (channel, ticked), "ok", "refused");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/allChannels)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto on = req.get_param_value ("on");

        if (on != "0" && on != "1")
            return refuseRequest (res, 400, badRequest);

        reply (res, command ([ticked = on == "1"] (RemoteHost& h) -> std::string
        {
            return answerJson (h.setAllChannels (ticked), "ok", "refused");
        }));
    });

    //==============================================================================
    // The setup. Values are checked here for their form; the recorder checks
    // them as it does the window's.
    auto number = [] (const httplib::Request& req, const char* name, int maxDigits) -> std::optional<int>
    {
        const auto value = juce::String (req.get_param_value (name));

        if (value.isEmpty() || value.length() > maxDigits || ! value.containsOnly ("0123456789"))
            return std::nullopt;

        return value.getIntValue();
    };

    svr->Post (R"(/r/[0-9a-f]+/device)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto item = req.get_param_value ("item");

        if (item.empty() || item.size() > 1000 || ! juce::CharPointer_UTF8::isValidString (item.c_str(), (int) item.size()))
            return refuseRequest (res, 400, badRequest);

        reply (res, command ([item = juce::String::fromUTF8 (item.c_str(), (int) item.size())] (RemoteHost& h) -> std::string
        {
            return answerJson (h.openDevice (item), "ok", "refused");
        }));
    });

    svr->Post (R"(/r/[0-9a-f]+/checkCard)", [command] (const httplib::Request&, httplib::Response& res)
    {
        reply (res, command ([] (RemoteHost& h) { return answerJson (h.checkCard(), "ok", "refused"); }));
    });

    svr->Post (R"(/r/[0-9a-f]+/rescan)", [command] (const httplib::Request&, httplib::Response& res)
    {
        reply (res, command ([] (RemoteHost& h) { return answerJson (h.rescanDevices(), "ok", "refused"); }));
    });

    svr->Post (R"(/r/[0-9a-f]+/rate)", [command, number] (const httplib::Request& req, httplib::Response& res)
    {
        const auto rate = number (req, "value", 7);

        if (! rate)
            return refuseRequest (res, 400, badRequest);

        reply (res, command ([rate = *rate] (RemoteHost& h) { return answerJson (h.setSampleRate (rate), "ok", "refused"); }));
    });

    svr->Post (R"(/r/[0-9a-f]+/bits)", [command, number] (const httplib::Request& req, httplib::Response& res)
    {
        const auto bits = number (req, "value", 2);

        if (! bits)
            return refuseRequest (res, 400, badRequest);

        reply (res, command ([bits = *bits] (RemoteHost& h) { return answerJson (h.setBitsPerSample (bits), "ok", "refused"); }));
    });

    svr->Post (R"(/r/[0-9a-f]+/preRecord)", [command, number] (const httplib::Request& req, httplib::Response& res)
    {
        const auto seconds = number (req, "value", 3);

        if (! seconds)
            return refuseRequest (res, 400, badRequest);

        reply (res, command ([seconds = *seconds] (RemoteHost& h) { return answerJson (h.setPreRecordSeconds (seconds), "ok", "refused"); }));
    });

    svr->Post (R"(/r/[0-9a-f]+/keepRecording)", [command] (const httplib::Request& req, httplib::Response& res)
    {
        const auto on = req.get_param_value ("on");

        if (on != "0" && on != "1")
            return refuseRequest (res, 400, "bad request");

        reply (res, command ([keep = on == "1"] (RemoteHost& h) { return answerJson (h.setKeepRecording (keep), "ok", "refused"); }));
    });

    svr->Post (R"(/r/[0-9a-f]+/saveSettings)", [command] (const httplib::Request&, httplib::Response& res)
    {
        reply (res, command ([] (RemoteHost& h) { return answerJson (h.saveSettings(), "saved", "refused"); }));
    });

    //==============================================================================
    // The recording folder: chosen among the places the user allowed and the
    // folders inside them, never as a path from the network. Reads the disk
    // here, on the server's thread.
    auto places = [s]
    {
        const std::lock_guard<std::mutex> lock (s->mutex);
        return s->folderPlaces;
    };

    svr->Get (R"(/r/[0-9a-f]+/folders)", [places] (const httplib::Request& req, httplib::Response& res)
    {
        const auto allowed = places();
        auto* o = new juce::DynamicObject();
        juce::var answer (o);

        if (! req.has_param ("place"))
        {
            juce::Array<juce::var> list;

            for (size_t i = 0; i < allowed.size(); ++i)
            {
                const auto chosen = remote::chooseFolder (allowed, std::to_string (i), {});

                if (chosen.path.empty())
                    continue;

                auto* p = new juce::DynamicObject();
                p->setProperty ("place", (int) i);
                p->setProperty ("path", juce::String (allowed[i]));
                list.add (juce::var (p));
            }

            o->setProperty ("places", list);
            return res.set_content (juce::JSON::toString (answer, true).toStdString(), "application/json");
        }

        const auto chosen = remote::chooseFolder (allowed, req.get_param_value ("place"), req.get_param_value ("sub"));

        if (chosen.path.empty())
            return refuseRequest (res, 404, chosen.problem);

        juce::Array<juce::var> folders;

        for (auto& name : remote::subFolders (chosen.path))
            folders.add (juce::String (name));

        o->setProperty ("place", chosen.place);
        o->setProperty ("sub", juce::String (chosen.sub));
        o->setProperty ("path", juce::String (chosen.path));
        o->setProperty ("folders", folders);
        res.set_content (juce::JSON::toString (answer, true).toStdString(), "application/json");
    });

    svr->Post (R"(/r/[0-9a-f]+/folder)", [command, places] (const httplib::Request& req, httplib::Response& res)
    {
        const auto chosen = remote::chooseFolder (places(), req.get_param_value ("place"), req.get_param_value ("sub"));

        if (chosen.path.empty())
            return res.set_content ("{\"result\":\"refused\",\"reason\":" + jsonString (juce::String (chosen.problem)) + "}",
                                    "application/json");

        reply (res, command ([path = juce::String (chosen.path)] (RemoteHost& h) { return answerJson (h.setFolder (path), "ok", "refused"); }));
    });

    //==============================================================================
    // The takes in the recording folder the status last named, listed and
    // served from disk here, on the server's threads.
    auto filesState = [s]
    {
        const std::lock_guard<std::mutex> lock (s->mutex);
        return std::make_pair (s->recordingFolder, s->busyTake);
    };

    svr->Get (R"(/r/[0-9a-f]+/takes)", [filesState] (const httplib::Request&, httplib::Response& res)
    {
        const auto [folder, busy] = filesState();
        res.set_content (remote::takesJson (folder, busy), "application/json");
    });

    // A take's file, streamed from disk; a Range request gets that part
    // (httplib answers 206 with its Content-Range), so a dropped download
    // resumes where it stopped.
    svr->Get (R"(/r/[0-9a-f]+/files/([^/]+)/([^/]+))", [s, filesState] (const httplib::Request& req, httplib::Response& res)
    {
        const auto [folder, busy] = filesState();
        const auto file = remote::openTakeFile (folder, busy, req.matches[1].str(), req.matches[2].str());

        // A refusal is answered whole, whatever part of the file was asked for.
        auto refuse = [&req, &res] (int status, const std::string& reason)
        {
            const_cast<httplib::Request&> (req).ranges.clear();
            refuseRequest (res, status, reason);
        };

        if (file.fd < 0)
            return refuse (file.status, file.reason);

        if (s->downloads.fetch_add (1) >= maxDownloads)
        {
            --s->downloads;
            ::close (file.fd);
            res.set_header ("Retry-After", "10");
            return refuse (503, "Too many downloads at once: try again in a moment.");
        }

        const auto size = (size_t) file.size;
        const auto etag = "\"" + std::to_string (file.size) + "-" + std::to_string ((long long) file.modified) + "\"";
        const auto modified = httpDate (file.modified);

        if (! fitRanges (req, size, etag, modified))
        {
            --s->downloads;
            ::close (file.fd);
            res.status = 416;
            res.set_header ("Content-Range", "bytes */" + std::to_string (size));
            return;
        }

        res.set_header ("Accept-Ranges", "bytes");
        res.set_header ("ETag", etag);
        res.set_header ("Last-Modified", modified);
        res.set_header ("Content-Disposition", attachmentFor (req.matches[2].str()));

        const bool isLog = req.matches[2].str() == TakeLog::fileName;
        res.set_content_provider (size, isLog ? "text/plain; charset=utf-8" : "audio/wav",
            [fd = file.fd] (size_t offset, size_t length, httplib::DataSink& sink)
            {
                char buffer[64 * 1024];
                ssize_t n = 0;

                do
                    n = ::pread (fd, buffer, std::min (length, sizeof (buffer)), (off_t) offset);
                while (n < 0 && errno == EINTR);

                // Shorter than it was when the download began: it ends here.
                return n > 0 && sink.write (buffer, (size_t) n);
            },
            [s, fd = file.fd] (bool)
            {
                ::close (fd);
                --s->downloads;
            });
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
    oscChosen = true;
    return switchOsc (shouldBeOn);
}

juce::String RemoteController::switchOsc (bool shouldBeOn)
{
    juce::String problem;

    if (shouldBeOn && ! oscOn)
    {
        // On the OSC thread: a command goes to the message thread unless one
        // of its kind already waits there; status is answered from the snapshot.
        auto s = shared;
    
        // A refused command is answered to its sender: /veltra/refused
        // with the command and the reason, in the window's words.
        auto onCommand = [s] (remote::OscServer::Command c, const remote::OscServer::Sender& sender, const juce::String& label)
        {
            // Every marker counts, up to a few waiting at once.
            if (c == remote::OscServer::Command::marker)
            {
                if (s->oscMarkersWaiting.fetch_add (1) >= maxWaitingMarkers)
                {
                    --s->oscMarkersWaiting;
                    return;
                }

                juce::MessageManager::callAsync ([s, sender, label]
                {
                    --s->oscMarkersWaiting;

                    s->run ([s, sender, label] (RemoteHost& h)
                    {
                        const auto answer = h.addMarker (label);

                        if (! answer && s->oscServer != nullptr)
                            s->oscServer->send (sender, "/veltra/refused", { "marker", answer.reason });
                    });
                });

                return;
            }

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
    switchOsc (false);
    oscPort = port;
    return wasOn ? switchOsc (true) : (changed(), juce::String());
}

//==============================================================================
void RemoteController::loadSettings (const Pairs& pairs)
{
    bool pageWanted = false, oscWanted = false;

    for (auto& [key, value] : pairs)
    {
        if (key == "remotePage")
        {
            pageChosen = true;
            pageWanted = value.getIntValue() != 0;
        }
        else if (key == "headlessPage")
            pageOffWithoutWindow = value.getIntValue() == 0;
        else if (key == "remotePort" && value.getIntValue() > 0 && value.getIntValue() <= 65535)
            pagePort = value.getIntValue();
        else if (key == "remoteSecret" && remote::isWellFormedSecret (value.toStdString())
                 && remote::readSecretFile (secretFile.getFullPathName().toStdString()).empty())
            useSecret (value.toStdString(), true);   // kept in the secret file from now on
        else if (key == "oscEnabled")
        {
            oscChosen = true;
            oscWanted = value.getIntValue() != 0;
        }
        else if (key == "oscPort" && value.getIntValue() > 0 && value.getIntValue() <= 65535)
            oscPort = value.getIntValue();
        else if (key == "remoteFolderPlaces")
        {
            folderPlacesStored = true;
            setFolderPlaces (remote::placesFromSetting (value));
        }
    }

    if (pageWanted != isPageOn())
        switchPage (pageWanted);

    if (oscWanted != oscOn)
        switchOsc (oscWanted);

    changed();
}

void RemoteController::addSettings (Pairs& pairs)
{
    // Only what the user chose: a board started later with no window must
    // not find the page "off" because the window saved a default.
    if (pageChosen)
        pairs.emplace_back ("remotePage", isPageOn() ? "1" : "0");

    if (pageOffWithoutWindow)
        pairs.emplace_back ("headlessPage", "0");

    pairs.emplace_back ("remotePort", juce::String (pagePort));

    if (oscChosen)
        pairs.emplace_back ("oscEnabled", oscOn ? "1" : "0");

    pairs.emplace_back ("oscPort", juce::String (oscPort));

    // The places as the settings named them; without them, the defaults
    // stay the program's (they follow the user's documents folder).
    if (folderPlacesStored)
        pairs.emplace_back ("remoteFolderPlaces", remote::placesSetting (folderPlaces));
}
