#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The takes in a recording folder and their files, as the page and the
// other boards of a group may see them, read on a server's thread (never on
// the message thread). A file is named by its take's folder and its own
// name, both checked; it is opened through the recording folder without
// following a symbolic link at either step.
namespace takefiles
{
    //==============================================================================
    // The takes: sub-folders of the recording folder named as take folders
    // (<prefix>, <prefix>-N) that hold a take log or recordings.
    inline constexpr const char* takeNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    bool isTakeName (const std::string& name);

    // A file of the take in the folder `take`: a recording of any of its
    // inputs, named or not, each part a file went on in, and the take log
    // (takefolder::isTakeFileName()).
    bool isTakeFileName (const std::string& take, const std::string& name);

    // The take being recorded, or whose files are still being closed, as the
    // status last said; its files are not served.
    struct BusyTake
    {
        std::string folder;           // empty: none
        bool recording = false;       // else its files are being closed
    };

    // Every take of the recording folder as JSON, newest first: name,
    // started, length, size, dropouts, state and files (name, size).
    std::string takesJson (const std::string& recordingFolder, const BusyTake& busy);
    constexpr size_t maxListedTakes = 1000;

    // A file of a take, opened for reading.
    struct TakeFile
    {
        int fd = -1;                  // owned by the caller when >= 0
        std::int64_t size = 0;
        std::time_t modified = 0;
        int status = 200;             // else 404, or 409 while the take records
        std::string reason;
    };

    TakeFile openTakeFile (const std::string& recordingFolder, const BusyTake& busy,
                           const std::string& take, const std::string& file);

    //==============================================================================
    // A descriptor closed when it goes out of scope.
    struct Fd
    {
        int fd = -1;

        explicit Fd (int f) : fd (f) {}
        ~Fd()                               { if (fd >= 0) ::close (fd); }
        Fd (const Fd&) = delete;
        Fd& operator= (const Fd&) = delete;

        bool ok() const                     { return fd >= 0; }
        int release()                       { const int f = fd; fd = -1; return f; }
    };

    // The names in a folder (by descriptor, which stays open), without "." and
    // "..", and a name's stat there, following no symbolic link.
    std::vector<std::string> namesIn (int folderFd);
    bool statNoFollow (int folderFd, const std::string& name, struct stat& st);
}
