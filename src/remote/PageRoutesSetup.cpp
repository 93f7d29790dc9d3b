/*
 * Registers the routes that change the recorder's setup and those that list and choose the
 * recording folder. A POST handler checks the form of the fields it takes on the server's thread
 * and answers a malformed one at once; what passes is copied into a lambda, run through command
 * against the RemoteHost, and the JSON it returns goes out through reply. The folder routes also
 * read the allowed places from the shared state and look at the disk before answering, so only the
 * finished choice becomes a command. The paths match any hex string in the secret's place, and no
 * handler here compares it.
 */
#include "remote/PageRoutes.h"
#include "remote/RemoteSecurity.h"

namespace remote::routes
{
    namespace
    {
        // The inputs: their names, the prefix, which are ticked.
        void addInputRoutes (PageServer& svr, const Command& command)
        {
            svr.Post (R"(/r/[0-9a-f]+/inputName)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto ch = juce::String (req.get_param_value ("ch"));
                const auto name = textField (req, "name", 1000);

                // containsOnly is true for an empty string, hence the separate isEmpty. Four
                // digits at most keep getIntValue far from overflow: "12" gives 12, "9999" is the
                // highest, "-1" and "12345" are refused. Whether the recorder has such an input is
                // not looked at here.
                if (! ch.containsOnly ("0123456789") || ch.isEmpty() || ch.length() > 4 || ! name)
                    return refuseRequest (res, 400, "bad request");

                // The server's thread waits here for the message thread; when no answer came,
                // reply turns the empty optional into a 503. The channel and the name go in as
                // copies, so the lambda needs neither req nor this handler's locals on the other
                // thread.
                reply (res, command ([channel = ch.getIntValue(), name = *name] (RemoteHost& h) -> std::string
                {
                    return answerJson (h.setInputName (channel, name), "ok", "refused");
                }));
            });

            svr.Post (R"(/r/[0-9a-f]+/namesInFileNames)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto on = req.get_param_value ("on");

                // An absent field reads as an empty string, so it is refused here instead of
                // passing for "off" in the comparison with "1" below.
                if (on != "0" && on != "1")
                    return refuseRequest (res, 400, "bad request");

                reply (res, command ([on = on == "1"] (RemoteHost& h) -> std::string
                {
                    return answerJson (h.setNamesInFileNames (on), "ok", "refused");
                }));
            });

            svr.Post (R"(/r/[0-9a-f]+/prefix)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto prefix = req.get_param_value ("value");

                // A bad prefix has a result of its own, "invalid prefix", which sets it apart from
                // a "refused" by the recorder.
                if (! isValidPrefix (prefix))
                    return refuseRequest (res, 400, "A prefix is 1 to 20 letters, digits, - or _.", "invalid prefix");

                reply (res, command ([prefix] (RemoteHost& h) -> std::string
                {
                    return answerJson (h.setPrefix (juce::String (prefix)), "ok", "refused");
                }));
            });

            svr.Post (R"(/r/[0-9a-f]+/channel)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto ch = juce::String (req.get_param_value ("ch"));
                const auto on = req.get_param_value ("on");

                // Both fields are checked before either is used: ch=3 without a valid on changes
                // nothing.
                if (! ch.containsOnly ("0123456789") || ch.isEmpty() || ch.length() > 4 || (on != "0" && on != "1"))
                    return refuseRequest (res, 400, badRequest, "bad request");

                reply (res, command ([channel = ch.getIntValue(), ticked = on == "1"] (RemoteHost& h) -> std::string
                {
                    return answerJson (h.setChannel (channel, ticked), "ok", "refused");
                }));
            });

            svr.Post (R"(/r/[0-9a-f]+/allChannels)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto on = req.get_param_value ("on");

                if (on != "0" && on != "1")
                    return refuseRequest (res, 400, badRequest);

                // One command covers all the inputs, so the page need not send a request for each.
                reply (res, command ([ticked = on == "1"] (RemoteHost& h) -> std::string
                {
                    return answerJson (h.setAllChannels (ticked), "ok", "refused");
                }));
            });
        }

        // The device, its rate, resolution and pre-record, the card check.
        void addDeviceRoutes (PageServer& svr, const Command& command)
        {
            svr.Post (R"(/r/[0-9a-f]+/device)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto item = req.get_param_value ("item");

                // The bytes are checked before fromUTF8 reads them below, as it expects valid
                // UTF-8. The limit counts bytes, not letters, so a name with two-byte letters may
                // hold fewer of them. Whether there is such a device is left to openDevice.
                if (item.empty() || item.size() > 1000 || ! juce::CharPointer_UTF8::isValidString (item.c_str(), (int) item.size()))
                    return refuseRequest (res, 400, badRequest);

                reply (res, command ([item = juce::String::fromUTF8 (item.c_str(), (int) item.size())] (RemoteHost& h) -> std::string
                {
                    return answerJson (h.openDevice (item), "ok", "refused");
                }));
            });

            // No field is read: whatever the form holds is ignored.
            svr.Post (R"(/r/[0-9a-f]+/checkCard)", [command] (const httplib::Request&, httplib::Response& res)
            {
                reply (res, command ([] (RemoteHost& h) { return answerJson (h.checkCard(), "ok", "refused"); }));
            });

            svr.Post (R"(/r/[0-9a-f]+/rescan)", [command] (const httplib::Request&, httplib::Response& res)
            {
                reply (res, command ([] (RemoteHost& h) { return answerJson (h.rescanDevices(), "ok", "refused"); }));
            });

            svr.Post (R"(/r/[0-9a-f]+/rate)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                // Seven digits reach 9999999, which fits an int; 192000 needs six. A rate such as
                // 12345 has the right form and goes on to setSampleRate, where the device's own
                // list is consulted.
                const auto rate = numberField (req, "value", 7);

                if (! rate)
                    return refuseRequest (res, 400, badRequest);

                reply (res, command ([rate = *rate] (RemoteHost& h) { return answerJson (h.setSampleRate (rate), "ok", "refused"); }));
            });

            svr.Post (R"(/r/[0-9a-f]+/bits)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                // Two digits let 24 through and stop 100; a number such as 17 still goes on to
                // setBitsPerSample.
                const auto bits = numberField (req, "value", 2);

                if (! bits)
                    return refuseRequest (res, 400, badRequest);

                reply (res, command ([bits = *bits] (RemoteHost& h) { return answerJson (h.setBitsPerSample (bits), "ok", "refused"); }));
            });

            svr.Post (R"(/r/[0-9a-f]+/preRecord)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                // Three digits bound the value at 999 seconds; no other limit is applied before
                // the recorder gets it.
                const auto seconds = numberField (req, "value", 3);

                if (! seconds)
                    return refuseRequest (res, 400, badRequest);

                reply (res, command ([seconds = *seconds] (RemoteHost& h) { return answerJson (h.setPreRecordSeconds (seconds), "ok", "refused"); }));
            });

            svr.Post (R"(/r/[0-9a-f]+/keepRecording)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto on = req.get_param_value ("on");

                if (on != "0" && on != "1")
                    return refuseRequest (res, 400, "bad request");

                reply (res, command ([keep = on == "1"] (RemoteHost& h) { return answerJson (h.setKeepRecording (keep), "ok", "refused"); }));
            });
        }

        // OSC, and saving the settings.
        void addOscAndSaveRoutes (PageServer& svr, const Command& command)
        {
            // OSC on or off, and its port; done with where it listens now.
            svr.Post (R"(/r/[0-9a-f]+/osc)", [command] (const httplib::Request& req, httplib::Response& res)
            {
                const auto on = req.get_param_value ("on");
                // Kept as an optional, since a missing port is no error until it is known whether
                // one is needed. Five digits reach 99999, so 70000 passes here and meets the range
                // check in setOsc.
                const auto port = numberField (req, "port", 5);

                if (on != "0" && on != "1")
                    return refuseRequest (res, 400, badRequest);

                // Off needs no port: an empty field keeps the one set.
                const bool keepsPort = on == "0" && req.get_param_value ("port").empty();

                // on=0 with an empty port goes through. on=0 with port=abc does not, as the field
                // is not empty, and neither does on=1 with an empty port.
                if (! port && ! keepsPort)
                    return refuseRequest (res, 400, "The port must be a number from 1 to 65535.");

                // A missing port gets this far only when switching off, and setOsc takes 0
                // together with off as "the port already set".
                reply (res, command ([on = on == "1", port = port.value_or (0)] (RemoteHost& h) -> std::string
                {
                    const auto answer = h.setOsc (on, port);

                    // When accepted, reason holds a sentence on what was done, so it is sent as
                    // "message"; answerJson is left to word the refusal.
                    if (answer.accepted)
                        return "{\"result\":\"ok\",\"message\":" + jsonString (answer.reason) + "}";

                    return answerJson (answer, "ok", "refused");
                }));
            });

            svr.Post (R"(/r/[0-9a-f]+/saveSettings)", [command] (const httplib::Request&, httplib::Response& res)
            {
                // Success is "saved" here, not "ok" as in the other setup routes, so a caller has
                // to look for that word.
                reply (res, command ([] (RemoteHost& h) { return answerJson (h.saveSettings(), "saved", "refused"); }));
            });
        }
    }

    // Values are checked here for their form; the recorder checks them as it
    // does the window's.
    void addSetup (PageServer& svr, const Command& command)
    {
        // The three groups register different paths, so their order does not matter. The handlers
        // capture command by copy and do not need the reference after this call.
        addInputRoutes (svr, command);
        addDeviceRoutes (svr, command);
        addOscAndSaveRoutes (svr, command);
    }

    //==============================================================================
    // The recording folder: chosen among the places the user allowed and the
    // folders inside them, never as a path from the network. Reads the disk
    // here, on the server's thread.
    void addFolders (PageServer& svr, std::shared_ptr<SharedState> s, const Command& command)
    {
        // Returns a copy made under the lock, so the lock is released before chooseFolder and
        // subFolders touch the disk, and a slow drive does not hold up others who need the shared
        // state. Returning a reference would let the list be read outside the lock.
        auto places = [s]
        {
            const std::lock_guard<std::mutex> lock (s->mutex);
            return s->folderPlaces;
        };

        svr.Get (R"(/r/[0-9a-f]+/folders)", [places] (const httplib::Request& req, httplib::Response& res)
        {
            const auto allowed = places();
            // The var on the next line shares ownership of this object, so it must not be deleted
            // by hand; properties set through o later on appear in answer.
            auto* o = new juce::DynamicObject();
            juce::var answer (o);

            // One route gives two answers: without place the list of allowed places, with it the
            // folders inside the chosen one.
            if (! req.has_param ("place"))
            {
                juce::Array<juce::var> list;

                for (size_t i = 0; i < allowed.size(); ++i)
                {
                    // Each place is tried as if it had been picked with no subfolder, and one that
                    // cannot be chosen is left out of the list.
                    const auto chosen = chooseFolder (allowed, std::to_string (i), {});

                    if (chosen.path.empty())
                        continue;

                    auto* p = new juce::DynamicObject();
                    // The index in the whole allowed list, not in the shortened one: if place 1 of
                    // 0 to 2 is left out, the page gets 0 and 2, the numbers chooseFolder expects
                    // back.
                    p->setProperty ("place", (int) i);
                    p->setProperty ("path", juce::String (allowed[i]));
                    list.add (juce::var (p));
                }

                o->setProperty ("places", list);
                return res.set_content (juce::JSON::toString (answer, true).toStdString(), "application/json");
            }

            // Both fields go in as the request spelled them; chooseFolder decides, and an empty
            // path is its refusal, with the words in problem.
            const auto chosen = chooseFolder (allowed, req.get_param_value ("place"), req.get_param_value ("sub"));

            if (chosen.path.empty())
                return refuseRequest (res, 404, chosen.problem);

            juce::Array<juce::var> folders;

            for (auto& name : subFolders (chosen.path))
                folders.add (juce::String (name));

            // Sent as chooseFolder settled them, so the next request can start from these values.
            o->setProperty ("place", chosen.place);
            o->setProperty ("sub", juce::String (chosen.sub));
            o->setProperty ("path", juce::String (chosen.path));
            o->setProperty ("folders", folders);
            res.set_content (juce::JSON::toString (answer, true).toStdString(), "application/json");
        });

        svr.Post (R"(/r/[0-9a-f]+/folder)", [command, places] (const httplib::Request& req, httplib::Response& res)
        {
            // Chosen afresh from the current places, even when the page has just listed the same
            // folder, so a change in the allowed list counts at once.
            const auto chosen = chooseFolder (places(), req.get_param_value ("place"), req.get_param_value ("sub"));

            // Unlike /folders, which answers 404, this sets no error status: the refusal has the
            // form of one from the recorder.
            if (chosen.path.empty())
                return res.set_content ("{\"result\":\"refused\",\"reason\":" + jsonString (juce::String (chosen.problem)) + "}",
                                        "application/json");

            reply (res, command ([path = juce::String (chosen.path)] (RemoteHost& h) { return answerJson (h.setFolder (path), "ok", "refused"); }));
        });
    }
}
