#pragma once

#include <cstdlib>

// A test that feeds a take in real time for tens of seconds runs in a short
// form, a tenth as long with the same threads and hand-offs, where
// VELTRA_SHORT_REAL_TIME is set: in the sanitizer trees and under qemu,
// which look for races and bad memory, which a long take shows no more of.
namespace realtime
{
    inline double scale()
    {
        const char* v = std::getenv ("VELTRA_SHORT_REAL_TIME");
        return v != nullptr && *v != '\0' && *v != '0' ? 0.1 : 1.0;
    }
}
