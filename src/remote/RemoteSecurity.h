#pragma once

#include "logic/TakeFolder.h"

#include <string>

namespace remote
{
    // A fresh secret: 128 random bits from the kernel's CSPRNG (/dev/urandom)
    // as 32 lower-case hex digits. Empty if the random source cannot be read.
    std::string makeSecret();

    // The secret kept in a file of its own, readable by its user only; empty
    // when there is none (or what is there is not a secret this program made).
    std::string readSecretFile (const std::string& path);

    // Writes the secret to that file at once (mode 0600, synced, replacing
    // the old one whole). Returns an empty string, or why it failed.
    std::string writeSecretFile (const std::string& path, const std::string& secret);

    // Compares two secrets in time that depends only on the expected one's length.
    bool secretsMatch (const std::string& expected, const std::string& given);

    // True for a secret this program could have made (32 hex digits).
    bool isWellFormedSecret (const std::string& secret);

    // The prefix rules of the window's prefix editor: 1 to 20 of letters,
    // digits, '-' and '_' (nothing that could leave the recording folder).
    bool isValidPrefix (const std::string& prefix);
    using takefolder::maxPrefixLength;
    using takefolder::prefixCharacters;
}
