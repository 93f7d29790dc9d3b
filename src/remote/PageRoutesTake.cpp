/*
 * Registers the routes that start a take, stop it and mark a place in it, each run as a command on
 * the message thread. Starting may take two requests: when=ask has the host refuse if files are in
 * the way, and the answer then carries their names and the question's wording; a second request
 * with overwrite or newTake settles it.
 */
#include "remote/PageRoutes.h"
#include "logic/StatusText.h"

namespace remote::routes
{
    void addTakeCommands (PageServer& svr, const Command& command)
    {
        svr.Post (R"(/r/[0-9a-f]+/record)", [command] (const httplib::Request& req, httplib::Response& res)
        {
            const auto when = req.get_param_value ("when");

            if (when != "ask" && when != "overwrite" && when != "newTake")
                return refuseRequest (res, 400, badRequest, "bad request");

            reply (res, command ([when] (RemoteHost& h) -> std::string
            {
                using When = RemoteHost::WhenTaken;
                // The check above leaves three words, so the last branch means newTake; a word
                // added there without a branch here would be taken for newTake too.
                const auto answer = h.record (when == "ask" ? When::refuse : when == "overwrite" ? When::overwrite : When::newTake);

                // The page asks before anything is replaced.
                if (! answer && ! answer.existingFiles.isEmpty())
                {
                    std::string files;

                    // jsonString brings the quotes, so only commas are added: two files give
                    // "a.wav","b.wav".
                    for (auto& f : answer.existingFiles)
                        files += (files.empty() ? "" : ",") + jsonString (f);

                    namespace words = status::overwrite;
                    return "{\"result\":\"exists\",\"files\":[" + files + "],\"question\":{"
                           "\"title\":" + jsonString (words::title) + ",\"question\":" + jsonString (words::question)
                           + ",\"filesHeading\":" + jsonString (words::filesHeading) + ",\"note\":" + jsonString (words::newTakeNote)
                           + ",\"newTake\":" + jsonString (words::newTakeButton) + ",\"yes\":" + jsonString (words::yesButton)
                           + ",\"no\":" + jsonString (words::noButton) + "}}";
                }

                // A start refused with no existing files to show ends here as "failed", with its
                // reason.
                return answerJson (answer, "started", "failed");
            }));
        });

        svr.Post (R"(/r/[0-9a-f]+/stop)", [command] (const httplib::Request&, httplib::Response& res)
        {
            reply (res, command ([] (RemoteHost& h) -> std::string
            {
                return answerJson (h.stop(), "stopped", "idle");
            }));
        });

        // The recorder makes one line of the label and shortens it as the window does.
        svr.Post (R"(/r/[0-9a-f]+/marker)", [command] (const httplib::Request& req, httplib::Response& res)
        {
            // Text over 1000 bytes is refused whole; only a label within the limit gets as far as
            // being shortened.
            const auto label = textField (req, "label", 1000);

            if (! label)
                return refuseRequest (res, 400, "bad request");

            reply (res, command ([label = *label] (RemoteHost& h) -> std::string
            {
                return answerJson (h.addMarker (label), "marked", "refused");
            }));
        });
    }
}
