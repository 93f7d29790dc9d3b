// The parts of the recorder's choice of libjack that need no daemon: where
// PipeWire's socket and libjack are, and whether a socket takes a
// connection. (The choice itself is made once per process: see
// PipeWireRecorderTests.cpp.)

#include "core/JackLibrary.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace
{
    // Sets the variables (nullptr: unset) while it lives, then puts them back.
    struct Environment
    {
        // Each variable's old value is saved before it is changed. The map holds a name once, so a
        // value set here cannot be saved as if it were the old one. The environment belongs to the
        // whole process, so no other thread should use it meanwhile.
        explicit Environment (const std::map<std::string, const char*>& values)
        {
            for (auto& [name, value] : values)
            {
                // The pointer may go stale once setenv runs, so the next line copies the text.
                const char* old = std::getenv (name.c_str());
                saved.emplace_back (name, old != nullptr ? std::optional<std::string> (old) : std::nullopt);

                if (value != nullptr)
                    ::setenv (name.c_str(), value, 1);
                else
                    ::unsetenv (name.c_str());
            }
        }

        // A variable that was unset is removed again rather than left as an empty string.
        ~Environment()
        {
            for (auto& [name, value] : saved)
            {
                if (value)
                    ::setenv (name.c_str(), value->c_str(), 1);
                else
                    ::unsetenv (name.c_str());
            }
        }

        // An empty optional means the variable was not set, which differs from being set to "".
        std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    };

    // Makes a listening socket file at the path and returns its descriptor, or -1 on failure. The
    // caller closes the descriptor; the file stays on disk after that. The path must not exist
    // yet, or bind fails.
    int listenAt (const std::string& path)
    {
        // Zeroed first, so the path copied below, at most one byte short of the array, stays
        // terminated.
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);

        // The kernel completes connections into this queue by itself, so a client can connect
        // although nothing here calls accept.
        if (fd < 0 || ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0 || ::listen (fd, 4) != 0)
            return -1;

        return fd;
    }
}

TEST (JackLibrary, FindsPipeWiresSocketAsItsClientsDo)
{
    // The three variables as set for the row, nullptr meaning unset, then the path expected from
    // them.
    struct Row
    {
        const char* remote;
        const char* pipeWireRuntime;
        const char* runtime;
        const char* socket;
    };

    // A bare name goes below the runtime folder and an absolute path is taken as it is. An empty
    // name counts as none, giving pipewire-0. PipeWire's own runtime variable wins over
    // XDG_RUNTIME_DIR, and with no folder at all the result is empty.
    const Row rows[] {
        { nullptr,           nullptr,   "/run/user/1000", "/run/user/1000/pipewire-0" },
        { "pipewire-1",      nullptr,   "/run/user/1000", "/run/user/1000/pipewire-1" },
        { "/tmp/other/sock", nullptr,   "/run/user/1000", "/tmp/other/sock" },
        { "",                nullptr,   "/run/user/1000", "/run/user/1000/pipewire-0" },
        { nullptr,           "/tmp/pw", "/run/user/1000", "/tmp/pw/pipewire-0" },
        { nullptr,           nullptr,   nullptr,          "" },
    };

    for (const auto& row : rows)
    {
        // Sets or unsets all three each time, so the values of the machine running the test cannot
        // leak into a row. They are put back at the end of each pass.
        const Environment environment ({ { "PIPEWIRE_REMOTE", row.remote },
                                         { "PIPEWIRE_RUNTIME_DIR", row.pipeWireRuntime },
                                         { "XDG_RUNTIME_DIR", row.runtime } });
        EXPECT_EQ (jacklibrary::pipeWireSocket(), row.socket)
            << (row.remote ? row.remote : "-") << " " << (row.pipeWireRuntime ? row.pipeWireRuntime : "-") << " " << (row.runtime ? row.runtime : "-");
    }
}

// PipeWire runs while its socket takes a connection: not a socket that its
// daemon left behind, nor some other file, nor nothing.
TEST (JackLibrary, PipeWireRunsWhileItsSocketTakesAConnection)
{
    // A fresh folder, so that the first check finds no socket and bind meets no file from an
    // earlier run.
    const auto folder = juce::File (testhome::home()).getChildFile ("runtime").getNonexistentSibling();
    folder.createDirectory();
    const auto socket = folder.getChildFile ("pipewire-0").getFullPathName().toStdString();
    const Environment environment ({ { "PIPEWIRE_REMOTE", nullptr }, { "PIPEWIRE_RUNTIME_DIR", nullptr },
                                     { "XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8() } });

    EXPECT_FALSE (jacklibrary::pipeWireRuns()) << "no socket";

    const int fd = listenAt (socket);
    ASSERT_GE (fd, 0);
    EXPECT_TRUE (jacklibrary::pipeWireRuns()) << "a socket that listens";

    ::close (fd);
    // Closing must leave the file there, or the next check would merely repeat the "no socket"
    // case.
    ASSERT_TRUE (juce::File (socket).exists());
    EXPECT_FALSE (jacklibrary::pipeWireRuns()) << "a socket left behind";

    // The socket goes first, so that the path then holds an ordinary file.
    juce::File (socket).deleteFile();
    juce::File (socket).replaceWithText ("not a socket");
    EXPECT_FALSE (jacklibrary::pipeWireRuns()) << "a plain file";
}

TEST (JackLibrary, LooksForPipeWiresLibjackInTheSystemsLibraryFolders)
{
    const auto candidates = jacklibrary::pipeWireLibraryCandidates();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE (candidates.isEmpty());

    // Candidates are places to look, so these checks must hold whether or not a library is
    // installed there.
    for (const auto& candidate : candidates)
    {
        EXPECT_TRUE (candidate.endsWith ("/pipewire-0.3/jack/libjack.so.0")) << candidate;
        EXPECT_TRUE (jacklibrary::isPipeWireLibrary (candidate)) << candidate;
    }

    // Debian's multiarch folder, as the C library's folder gives it.
    EXPECT_TRUE (candidates.contains ("/usr/lib/x86_64-linux-gnu/pipewire-0.3/jack/libjack.so.0")
                 || candidates.contains ("/usr/lib/aarch64-linux-gnu/pipewire-0.3/jack/libjack.so.0"))
        << candidates.joinIntoString (", ");

    // The system's libjack has the same file name, so the name alone must not make it PipeWire's;
    // the empty path is not PipeWire's either.
    for (const auto* system : { "/usr/lib/x86_64-linux-gnu/libjack.so.0", "/lib/aarch64-linux-gnu/libjack.so.0.1.0", "" })
        EXPECT_FALSE (jacklibrary::isPipeWireLibrary (system)) << system;

    // The package's documentation folder tells that it is installed. Elsewhere the search may find
    // nothing, so its result is not checked.
    if (juce::File ("/usr/share/doc/pipewire-jack").isDirectory())
    {
        EXPECT_TRUE (juce::File (jacklibrary::findPipeWireLibrary()).existsAsFile()) << "pipewire-jack is installed";
    }
}
