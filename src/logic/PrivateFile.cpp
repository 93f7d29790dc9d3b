/*
 * Reads a small file in one go, and replaces one by way of a temporary file in the same folder,
 * which a rename then puts in place.
 */
#include "logic/PrivateFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privatefile
{
    std::string read (const std::string& path, size_t maxBytes)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return {};

        std::string text (maxBytes, '\0');
        ssize_t n = 0;

        do
            n = ::read (fd, text.data(), text.size());
        while (n < 0 && errno == EINTR);

        ::close (fd);
        // Cut to what was read, or the zero filling would count as text; a failed read leaves it
        // empty, and a longer file is cut at maxBytes.
        text.resize (n > 0 ? (size_t) n : 0);
        return text;
    }

    std::string write (const std::string& path, const std::string& text)
    {
        const auto slash = path.rfind ('/');

        // The folder first (with its parents), private to the user as it is made.
        if (slash != std::string::npos && slash > 0)
        {
            const auto folder = path.substr (0, slash);

            // Makes one level per round, parents first: for "/a/b/key" it makes "/a", then "/a/b",
            // where find returns npos and substr takes the whole folder. A level that exists is
            // accepted and keeps its mode.
            for (size_t at = 1; at != std::string::npos;)
            {
                at = folder.find ('/', at + 1);
                const auto part = folder.substr (0, at);

                if (::mkdir (part.c_str(), 0700) != 0 && errno != EEXIST)
                    return "The folder " + part + " cannot be made: " + std::strerror (errno);
            }
        }

        // Written beside it, then renamed over it: the old text stays whole
        // until the new one is on the disk.
        const auto temporary = path + ".new";
        const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        if (fd < 0)
            return temporary + " cannot be written: " + std::strerror (errno);

        // The mode given to open counts only when the file is created; a ".new" left from an
        // earlier run would keep its old one.
        bool ok = ::fchmod (fd, 0600) == 0;
        size_t done = 0;

        // One write may take only part of the text, so the loop goes on from done until all of it
        // is handed over.
        while (ok && done < text.size())
        {
            const auto n = ::write (fd, text.data() + done, text.size() - done);

            if (n < 0 && errno == EINTR)
                continue;

            ok = n > 0;
            done += n > 0 ? (size_t) n : 0;
        }

        const auto error = errno;
        // Synced before the rename, or a power cut could leave the new name on incomplete
        // contents.
        ok = ok && ::fsync (fd) == 0;
        ::close (fd);

        if (! ok || ::rename (temporary.c_str(), path.c_str()) != 0)
        {
            const auto why = std::string (std::strerror (ok ? errno : error));
            ::unlink (temporary.c_str());
            return path + " cannot be written: " + why;
        }

        return {};
    }
}
