/*
 * Makes, stores and checks the remote control's secret, and checks take prefixes. A new secret
 * comes from makeSecret, goes to the disk through writeSecretFile and comes back through
 * readSecretFile, which hands on only what isWellFormedSecret accepts; secretsMatch then compares
 * it with a given one. The functions share no state and report failure by what they return: an
 * empty secret, a text with the reason, or false.
 */
#include "RemoteSecurity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace remote
{
    std::string makeSecret()
    {
        unsigned char bytes[16];
        std::FILE* f = std::fopen ("/dev/urandom", "rb");

        if (f == nullptr)
            return {};

        const auto got = std::fread (bytes, 1, sizeof (bytes), f);
        std::fclose (f);

        // A short read gives no secret at all, rather than one made partly of bytes that were
        // never filled.
        if (got != sizeof (bytes))
            return {};

        static const char* digits = "0123456789abcdef";
        std::string secret;

        // Two digits a byte, the high half first: 0xa7 gives "a7", so 16 bytes make the 32
        // characters isWellFormedSecret asks for.
        for (auto b : bytes)
        {
            secret += digits[b >> 4];
            secret += digits[b & 15];
        }

        return secret;
    }

    std::string readSecretFile (const std::string& path)
    {
        const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return {};

        // Room for 63 characters, where a secret and its newline take 33. A longer run of digits
        // is cut here and is still too long to pass the check below.
        char text[64] {};
        ssize_t n = 0;

        do
            n = ::read (fd, text, sizeof (text) - 1);
        while (n < 0 && errno == EINTR);

        ::close (fd);

        if (n <= 0)
            return {};

        std::string secret (text, (size_t) n);

        // writeSecretFile ends the text with a newline, which would otherwise make it 33
        // characters and fail the check.
        while (! secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
            secret.pop_back();

        return isWellFormedSecret (secret) ? secret : std::string();
    }

    std::string writeSecretFile (const std::string& path, const std::string& secret)
    {
        const auto slash = path.rfind ('/');

        // The folder first (with its parents), private to the user as it is made.
        if (slash != std::string::npos && slash > 0)
        {
            const auto folder = path.substr (0, slash);

            // Each parent in turn: for "/home/a/b" this makes "/home", "/home/a" and, once find
            // returns npos, the whole path. A folder that exists already is no error.
            for (size_t at = 1; at != std::string::npos;)
            {
                at = folder.find ('/', at + 1);
                const auto part = folder.substr (0, at);

                if (::mkdir (part.c_str(), 0700) != 0 && errno != EEXIST)
                    return "The folder " + part + " cannot be made: " + std::strerror (errno);
            }
        }

        // Written beside it, then renamed over it: the old secret stays whole
        // until the new one is on the disk.
        const auto temporary = path + ".new";
        const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        if (fd < 0)
            return temporary + " cannot be written: " + std::strerror (errno);

        const auto text = secret + "\n";
        // The mode given to open counts only for a file it creates, so a ".new" file left from
        // before would keep its old one.
        bool ok = ::fchmod (fd, 0600) == 0;
        size_t done = 0;

        // write may take only part of the text, so the loop goes on from done. An interrupted call
        // is repeated; a result of 0 ends the loop as a failure.
        while (ok && done < text.size())
        {
            const auto n = ::write (fd, text.data() + done, text.size() - done);

            if (n < 0 && errno == EINTR)
                continue;

            ok = n > 0;
            done += n > 0 ? (size_t) n : 0;
        }

        const auto error = errno;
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

    bool secretsMatch (const std::string& expected, const std::string& given)
    {
        // Without this, an empty given secret would equal an empty expected one, which is what
        // readSecretFile returns when it has none.
        if (expected.empty())
            return false;

        // Every byte of the expected secret is looked at, whatever is given.
        unsigned difference = expected.size() != given.size() ? 1u : 0u;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const unsigned char g = i < given.size() ? (unsigned char) given[i] : 0;
            difference |= (unsigned) ((unsigned char) expected[i] ^ g);
        }

        return difference == 0;
    }

    bool isWellFormedSecret (const std::string& secret)
    {
        if (secret.size() != 32)
            return false;

        for (char c : secret)
            if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;

        return true;
    }

    bool isValidPrefix (const std::string& prefix)
    {
        if (prefix.empty() || prefix.size() > (size_t) maxPrefixLength)
            return false;

        // strchr also finds the terminating zero of the character list, so a zero byte in the
        // prefix has to be refused separately.
        for (char c : prefix)
            if (c == 0 || std::strchr (prefixCharacters, c) == nullptr)
                return false;

        return true;
    }
}
