/*
 * Makes, stores and checks the secret, and checks take prefixes. A secret from makeSecret() goes
 * through writeSecretFile() and comes back through readSecretFile(), which accepts the same form
 * makeSecret() produces. Failures show in the strings returned: an empty secret means there is
 * none, while an empty answer from writing means success.
 */
#include "remote/RemoteSecurity.h"

#include "logic/PrivateFile.h"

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

        // A short read gives no secret at all, rather than one with fewer random bits.
        if (got != sizeof (bytes))
            return {};

        static const char* digits = "0123456789abcdef";
        std::string secret;

        for (auto b : bytes)
        {
            // High half first: the byte 0x3f becomes "3f", so 16 bytes make 32 digits.
            secret += digits[b >> 4];
            secret += digits[b & 15];
        }

        return secret;
    }

    std::string readSecretFile (const std::string& path)
    {
        auto secret = privatefile::read (path, 64);

        // writeSecretFile() ends the line with a newline, which would fail the length check below.
        while (! secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
            secret.pop_back();

        return isWellFormedSecret (secret) ? secret : std::string();
    }

    std::string writeSecretFile (const std::string& path, const std::string& secret)
    {
        return privatefile::write (path, secret + "\n");
    }

    bool secretsMatch (const std::string& expected, const std::string& given)
    {
        // With no secret set, nothing matches, not even an empty one.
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

        // strchr also finds the terminating zero of its list, so a zero byte would pass without
        // its own test.
        for (char c : prefix)
            if (c == 0 || std::strchr (prefixCharacters, c) == nullptr)
                return false;

        return true;
    }
}
