/*
 * Answers the remote page's HTTP requests: it serves the embedded page, gives the status once or
 * as a stream of events, and carries commands to the recorder. The handler set by addGate() runs
 * ahead of the routes and turns away a path without the current secret. Work for the recorder is
 * posted to the message thread, and runCommand() waits a limited time for its answer. Server
 * threads share SharedState with the message thread; its mutex is held here while the secret or
 * the status text is read.
 */
#include "remote/PageRoutes.h"
#include "logic/MeterHold.h"
#include "remote/RemoteSecurity.h"
#include "engine/TakeLog.h"

#include <RemotePage.h>

#include <chrono>
#include <future>

namespace remote::routes
{
    using namespace std::chrono_literals;

    namespace
    {
        constexpr auto commandTimeout = 5s;

        // How long a status request waits for the message thread to make the
        // status anew; past it, it gets the last one made.
        constexpr auto freshStatusTimeout = 1s;

        // Runs f on the message thread and waits for its answer (never the
        // other way round: the message thread does not wait for a server
        // thread). Gives up at once when the server stops.
        std::optional<std::string> runCommand (const std::atomic<bool>& stopping, std::function<std::string()> f,
                                               std::chrono::milliseconds timeout = commandTimeout)
        {
            // The promise is shared with the posted call because the caller may give up first; the
            // late answer is then set and nobody reads it. Giving up does not cancel f, which can
            // still run afterwards, so f must own what it captures and not refer to the caller's
            // locals.
            auto promise = std::make_shared<std::promise<std::string>>();
            auto answer = promise->get_future();

            const bool posted = juce::MessageManager::callAsync ([promise, f] { promise->set_value (f()); });

            if (! posted)
                return std::nullopt;

            const auto giveUp = std::chrono::steady_clock::now() + timeout;

            // Waiting in steps of 50 ms lets a stop of the server be noticed soon, not only after
            // the whole timeout.
            while (answer.wait_for (50ms) != std::future_status::ready)
                if (stopping || std::chrono::steady_clock::now() >= giveUp)
                    return std::nullopt;

            return answer.get();
        }

        void servePage (httplib::Response& res, const char* data, int size, const char* type)
        {
            res.set_content (std::string (data, (size_t) size), type);
        }

        // One of the page's embedded files by its name (a module or the
        // style sheet), or none.
        const char* pageFile (const std::string& fileName, int& size)
        {
            // The two lists run in parallel: index i is the same file in both. The requested name
            // is only compared with embedded names, so no path on disk is ever made from it.
            for (int i = 0; i < RemotePage::namedResourceListSize; ++i)
                if (fileName == RemotePage::originalFilenames[i])
                    return RemotePage::getNamedResource (RemotePage::namedResourceList[i], size);

            return nullptr;
        }

        juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
        {
            // The var returned below shares ownership of the object by reference count, so nothing
            // has to delete it. A value may itself come from objectWith(), which is how the
            // constants are nested.
            auto* object = new juce::DynamicObject();

            for (const auto& [name, value] : properties)
                object->setProperty (name, value);

            return juce::var (object);
        }

        // The constants the page shares with the program (the meters' hold
        // times, the prefix's rule, the longest input name and marker label),
        // as the module constants.js, made from the program's own.
        std::string pageConstantsModule()
        {
            const auto constants = objectWith ({
                { "meter", objectWith ({ { "peakHoldMs", (int) meterhold::peakMillis },
                                         { "clipHoldMs", (int) meterhold::clipMillis },
                                         { "peakFallPerSecond", meterhold::peakFallPerSecond } }) },
                { "prefix", objectWith ({ { "maxLength", takefolder::maxPrefixLength },
                                          { "characters", juce::String (takefolder::prefixCharacters) } }) },
                { "inputName", objectWith ({ { "maxLength", takefolder::maxInputNameLength } }) },
                { "markerLabel", objectWith ({ { "maxLength", TakeLog::maxMarkerLabelLength } }) } });

            // JSON text is also a JavaScript expression, so this prefix is enough to make it a
            // module.
            return "export default " + juce::JSON::toString (constants, true).toStdString() + ";\n";
        }

        // A page asks for the status: it counts as looking from now on, and
        // the message thread follows it (keeps its status up to date) if it
        // does not yet; where nobody looked since the recorder's status
        // changed, the status is made anew before it is served.
        void bringStatusUpToDate (const std::shared_ptr<SharedState>& s)
        {
            // The millisecond counter wraps round and can be 0; jmax stores 1 then, so a request
            // is never recorded as 0.
            s->statusAskedMillis = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());

            if (s->pageFollowed)
                return;

            // Capturing s by value keeps the state alive until the message thread gets to this
            // call, and readerCame is tested there, not on the server thread.
            auto follow = [s]
            {
                if (s->readerCame != nullptr)
                    s->readerCame();
            };

            // Only an outdated status is worth waiting for. The result is ignored on purpose:
            // after a timeout the caller still serves the last status made.
            if (s->pageStatusOld)
                runCommand (s->stopping, [follow] { follow(); return std::string(); }, freshStatusTimeout);
            else
                juce::MessageManager::callAsync (follow);
        }
    }

    //==============================================================================
    Command commandsFor (std::shared_ptr<SharedState> s)
    {
        return [s] (std::function<std::string (RemoteHost&)> f)
        {
            return runCommand (s->stopping, [s, f]
            {
                // This text stays the answer when run() does not call the function, so the page
                // learns that the recorder is closing. The inner function refers to this local, so
                // run() has to call it before returning. f is copied in because the caller may
                // have stopped waiting.
                std::string answer ("{\"result\":\"closing\"}");
                s->run ([&] (RemoteHost& h) { answer = f (h); });
                return answer;
            });
        };
    }

    std::string secretOf (const std::string& path)
    {
        if (path.rfind ("/r/", 0) != 0)
            return {};

        // 3 is the length of "/r/". In "/r/ab12/status" the next slash is at 7, so 4 characters
        // are taken: "ab12". Without a further slash, the rest of the path is the secret.
        const auto end = path.find ('/', 3);
        return path.substr (3, end == std::string::npos ? std::string::npos : end - 3);
    }

    std::string jsonString (const juce::String& s)
    {
        // The result brings its own quotes, with special characters escaped, so callers add none
        // around it.
        return juce::JSON::toString (juce::var (s)).toStdString();
    }

    std::string answerJson (const RemoteHost::Result& a, const char* done, const char* notDone)
    {
        if (a.accepted)
            return std::string ("{\"result\":\"") + done + "\"}";

        // Only the reason is escaped; done and notDone go in as they are and must be plain words.
        return std::string ("{\"result\":\"") + notDone + "\",\"reason\":" + jsonString (a.reason) + "}";
    }

    void reply (httplib::Response& res, const std::optional<std::string>& json)
    {
        // No value means that runCommand() got no answer in time. A command already posted may
        // still be carried out, so this reply does not prove that nothing happened.
        if (! json)
        {
            res.status = 503;
            res.set_content ("{\"result\":\"busy\",\"reason\":\"The recorder did not get to it in time: try again.\"}",
                             "application/json");
            return;
        }

        res.set_content (*json, "application/json");
    }

    const std::string badRequest = "The recorder did not understand this request: reload the page.";

    void refuseRequest (httplib::Response& res, int status, const std::string& reason, const std::string& result)
    {
        res.status = status;
        // The result is inserted unescaped, unlike the reason, so it must hold no quotes or
        // backslashes.
        res.set_content ("{\"result\":\"" + result + "\",\"reason\":" + jsonString (juce::String (reason)) + "}", "application/json");
    }

    std::optional<juce::String> textField (const httplib::Request& req, const char* name, size_t maxBytes)
    {
        // A missing field reads as an empty string, so it gives an empty text and not nullopt.
        const auto value = req.get_param_value (name);

        // The limit counts bytes, not characters: an "ä" takes two. Validity is checked first
        // because fromUTF8() expects well-formed text.
        if (value.size() > maxBytes || ! juce::CharPointer_UTF8::isValidString (value.c_str(), (int) value.size()))
            return std::nullopt;

        return juce::String::fromUTF8 (value.c_str(), (int) value.size());
    }

    std::optional<int> numberField (const httplib::Request& req, const char* name, int maxDigits)
    {
        const auto value = juce::String (req.get_param_value (name));

        // Digits only, so a sign is refused and an empty or missing field is no number. maxDigits
        // also guards the conversion: nine digits always fit an int, ten may not.
        if (value.isEmpty() || value.length() > maxDigits || ! value.containsOnly ("0123456789"))
            return std::nullopt;

        return value.getIntValue();
    }

    //==============================================================================
    void addGate (PageServer& svr, std::shared_ptr<SharedState> s)
    {
        svr.set_pre_routing_handler ([s] (const httplib::Request& req, httplib::Response& res)
        {
            const auto given = secretOf (req.path);
            std::string expected;
            {
                // The secret is copied under the lock and compared after it, so the mutex is held
                // only briefly.
                const std::lock_guard<std::mutex> lock (s->mutex);
                expected = s->secret;
            }

            // Set before the check so that refusals and redirects carry them too. The secret is
            // part of the address: no-referrer keeps it out of the Referer header, and no-store
            // keeps answers out of caches.
            res.set_header ("Cache-Control", "no-store");
            res.set_header ("Referrer-Policy", "no-referrer");
            res.set_header ("X-Content-Type-Options", "nosniff");

            if (! secretsMatch (expected, given))
            {
                res.status = 403;
                res.set_content ("Forbidden\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }

            // The path is just "/r/" and the secret, with no slash after it. A browser would
            // resolve a relative address like "constants.js" to "/r/constants.js" and lose the
            // secret, so it is sent on to the address with the slash.
            if (req.path.size() == 3 + given.size())
            {
                res.set_redirect (req.path + "/");
                return httplib::Server::HandlerResponse::Handled;
            }

            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    void addPageAndStatus (PageServer& svr, std::shared_ptr<SharedState> s, std::shared_ptr<StatusStreams> hub)
    {
        // The pattern checks only the shape of the secret; its value has been compared by the gate
        // before a route is reached.
        svr.Get (R"(/r/[0-9a-f]+/(index\.html)?)", [] (const httplib::Request&, httplib::Response& res)
        {
            // This policy blocks inline scripts and styles, so the page's code and styles have to
            // stay in files of their own; images may also be data: addresses.
            res.set_header ("Content-Security-Policy", "default-src 'self'; connect-src 'self'; img-src 'self' data:");
            servePage (res, RemotePage::index_html, RemotePage::index_htmlSize, "text/html; charset=utf-8");
        });

        // Must be added before the general route below, whose pattern matches "constants.js" too:
        // httplib takes the first route that matches. The module's text is made once, when the
        // route is added.
        svr.Get (R"(/r/[0-9a-f]+/constants\.js)", [module = pageConstantsModule()] (const httplib::Request&, httplib::Response& res)
        {
            res.set_content (module, "text/javascript; charset=utf-8");
        });

        // The page's modules and its style sheet, as they are embedded.
        svr.Get (R"(/r/[0-9a-f]+/([A-Za-z]+\.(js|css)))", [] (const httplib::Request& req, httplib::Response& res)
        {
            int size = 0;

            // matches[1] is the whole file name and matches[2] its extension. The pattern allows
            // only letters before the dot, so an embedded file with a digit or hyphen in its name
            // would not be reached.
            if (const auto* data = pageFile (req.matches[1].str(), size))
                servePage (res, data, size, req.matches[2] == "js" ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8");
            else
                res.status = 404;
        });

        svr.Get (R"(/r/[0-9a-f]+/status)", [s] (const httplib::Request&, httplib::Response& res)
        {
            // Called before the mutex is taken, since it may wait up to a second and would hold up
            // everyone else who needs the lock.
            bringStatusUpToDate (s);
            const std::lock_guard<std::mutex> lock (s->mutex);
            res.set_content (s->statusJson, "application/json");
        });

        // Server-Sent Events: the latest status each time the message thread
        // publishes one; past the cap, 503 (the page then asks for the status
        // now and then, and tries the stream again later).
        svr.Get (R"(/r/[0-9a-f]+/events)", [s, hub] (const httplib::Request& req, httplib::Response& res)
        {
            bringStatusUpToDate (s);   // its first event is the status now
            auto stream = hub->subscribe();

            if (stream == nullptr)
            {
                res.status = 503;
                res.set_header ("Retry-After", "10");
                res.set_content ("{\"result\":\"too many status streams\"}", "application/json");
                return;
            }

            // Asks an nginx proxy in between to pass events on at once instead of collecting them.
            res.set_header ("X-Accel-Buffering", "no");
            // The provider is called again and again until it returns false. It holds the
            // subscription through stream, and keeps the secret the stream was opened with to
            // compare it with the current one.
            res.set_chunked_content_provider ("text/event-stream",
                [s, stream, mySecret = secretOf (req.path)] (size_t, httplib::DataSink& sink)
                {
                    std::string event;

                    // The wait ends after a second even without news, so the checks below run
                    // regularly on a quiet stream.
                    if (stream->next (event, 1000ms) == StatusStreams::Subscription::Next::ended)
                        return false;

                    {
                        const std::lock_guard<std::mutex> lock (s->mutex);

                        // The gate saw this request only once, when the stream was opened.
                        // Checking again on each round ends streams opened with a secret that has
                        // since been replaced.
                        if (s->stopping || ! secretsMatch (s->secret, mySecret))
                            return false;
                    }

                    // A line starting with a colon is a comment in Server-Sent Events, which the
                    // browser ignores. Sending one when there is no news lets a failed write show
                    // that the client has gone.
                    if (event.empty())
                        event = ": idle\n\n";

                    return sink.write (event.data(), event.size());
                });
        });
    }
}
