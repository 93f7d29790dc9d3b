#include "remote/PageRoutes.h"

namespace remote::routes
{
    // The board's group: made here, joined with another board's join code,
    // left; this board's name; a board added by its address where
    // avahi-daemon finds none; a board that does not answer removed from the
    // list, by its id. The recorder's group client checks what is given.
    void addGroup (PageServer& svr, const Command& command)
    {
        svr.Post (R"(/r/[0-9a-f]+/group)", [command] (const httplib::Request& req, httplib::Response& res)
        {
            const auto action = req.get_param_value ("action");
            const auto value = textField (req, "value", 300);

            if ((action != "make" && action != "join" && action != "leave" && action != "name" && action != "add" && action != "fileNames"
                 && action != "remove")
                || ! value)
                return refuseRequest (res, 400, "bad request");

            // Done, with what it did in a sentence ("message"); or refused, with why.
            reply (res, command ([action = juce::String (action), value = *value] (RemoteHost& h) -> std::string
            {
                const auto answer = h.setUpGroup (action, value);

                if (answer.accepted)
                    return "{\"result\":\"ok\",\"message\":" + jsonString (answer.reason) + "}";

                return answerJson (answer, "ok", "refused");
            }));
        });
    }
}
