#include "remote/PageRoutes.h"
#include "logic/TakeFolder.h"
#include "engine/TakeLog.h"

#include <cctype>
#include <cerrno>
#include <ctime>

#include <unistd.h>

namespace remote::routes
{
    namespace
    {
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

    // The takes in the recording folder the status last named, listed and
    // served from disk here, on the server's threads.
    void addTakeFiles (PageServer& svr, std::shared_ptr<SharedState> s, int maxDownloads)
    {
        auto filesState = [s]
        {
            const std::lock_guard<std::mutex> lock (s->mutex);
            return std::make_pair (s->recordingFolder, s->busyTake);
        };

        svr.Get (R"(/r/[0-9a-f]+/takes)", [filesState] (const httplib::Request&, httplib::Response& res)
        {
            const auto [folder, busy] = filesState();
            res.set_content (takesJson (folder, busy), "application/json");
        });

        // A take's file, streamed from disk; a Range request gets that part
        // (httplib answers 206 with its Content-Range), so a dropped download
        // resumes where it stopped.
        svr.Get (R"(/r/[0-9a-f]+/files/([^/]+)/([^/]+))", [s, filesState, maxDownloads] (const httplib::Request& req, httplib::Response& res)
        {
            const auto [folder, busy] = filesState();
            const auto file = openTakeFile (folder, busy, req.matches[1].str(), req.matches[2].str());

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

            const bool isLog = TakeLog::isFileName (juce::String (req.matches[2].str()));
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
    }

    //==============================================================================
    // The takes of the other boards of this board's group, and their files
    // through this board: asked of the boards on this thread, as they come.
    void addGroupTakeFiles (PageServer& svr, std::shared_ptr<SharedState> s, RemoteHost& host, int maxDownloads)
    {
        svr.Get (R"(/r/[0-9a-f]+/groupTakes)", [&host] (const httplib::Request&, httplib::Response& res)
        {
            res.set_content (host.groupTakesJson(), "application/json");
        });

        svr.Get (R"(/r/[0-9a-f]+/boardFiles/([^/]+)/([^/]+))", [&host, s, maxDownloads] (const httplib::Request& req, httplib::Response& res)
        {
            const auto take = req.matches[1].str(), file = req.matches[2].str();
            const auto board = textField (req, "board", 200);

            if (! board || board->isEmpty() || ! isTakeName (take) || ! isTakeFileName (take, file))
                return refuseRequest (res, 404, "No such file in a take of the group.");

            if (s->downloads.fetch_add (1) >= maxDownloads)
            {
                --s->downloads;
                res.set_header ("Retry-After", "10");
                return refuseRequest (res, 503, "Too many downloads at once: try again in a moment.");
            }

            res.set_header ("Content-Disposition", attachmentFor (takefolder::downloadName (juce::String::fromUTF8 (file.c_str()),
                                                                                            *board).toStdString()));
            res.set_chunked_content_provider (TakeLog::isFileName (juce::String (file)) ? "text/plain; charset=utf-8" : "audio/wav",
                [&host, board = *board, take, file] (size_t, httplib::DataSink& sink)
                {
                    std::string problem;
                    const bool whole = host.streamBoardFile (board, take, file, [&sink] (const char* data, size_t n) { return sink.write (data, n); },
                                                             problem);

                    // What did not come whole ends without the last chunk: the browser says the download failed.
                    if (whole)
                        sink.done();

                    return whole;
                },
                [s] (bool) { --s->downloads; });
        });
    }
}
