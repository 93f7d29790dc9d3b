#pragma once

#include "TakeFolder.h"

#include <string>

namespace remote
{
    // A fresh secret: 128 random bits from the kernel's CSPRNG (/dev/urandom)
    // as 32 lower-case hex digits. Empty if the random source cannot be read.
    std::string makeSecret();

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
