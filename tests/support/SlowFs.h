#pragma once

#include "TestPaths.h"

#include <juce_core/juce_core.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// A real slowed file system for tests: slowfs.py (FUSE, pass-through) mounted
// over a folder of the test's, whose writes the test stalls for a set time
// or throttles to a set rate while a take or a card check writes. Needs
// /dev/fuse and the right to mount (root in a mount namespace of its own, as
// the tests run); isMounted() says whether it worked.
class SlowFs
{
public:
    explicit SlowFs (const juce::File& base)
        : backing (base.getChildFile ("backing")), mountPoint (base.getChildFile ("slow")), control (base.getChildFile ("slowfs-control"))
    {
        backing.createDirectory();
        mountPoint.createDirectory();
        control.replaceWithText ("");

        const juce::File script (testpaths::slowFsScript);
        pid = ::fork();

        if (pid == 0)
        {
            ::execl ("/usr/bin/python3", "python3", script.getFullPathName().toRawUTF8(), backing.getFullPathName().toRawUTF8(),
                     mountPoint.getFullPathName().toRawUTF8(), control.getFullPathName().toRawUTF8(), (char*) nullptr);
            ::_exit (127);
        }

        for (int i = 0; i < 100 && ! isMounted(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    ~SlowFs()
    {
        if (isMounted())
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);

        if (pid > 0)
        {
            int status = 0;

            for (int i = 0; i < 100 && ::waitpid (pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));

            if (::waitpid (pid, &status, WNOHANG) == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
            }
        }
    }

    bool isMounted() const
    {
        return juce::File ("/proc/self/mounts").loadFileAsString().contains (" " + mountPoint.getFullPathName() + " fuse");
    }

    // Every write waits until `seconds` from now have passed (from the
    // first write after this call).
    void stallFor (double seconds)
    {
        control.replaceWithText ("rate " + juce::String (rate) + "\nstall " + juce::String (seconds) + "\n");
    }

    // Writes together go no faster than this (0: no limit).
    void throttleTo (juce::int64 bytesPerSecond)
    {
        rate = bytesPerSecond;
        control.replaceWithText ("rate " + juce::String (rate) + "\n");
    }

    const juce::File backing, mountPoint, control;

private:
    pid_t pid = -1;
    juce::int64 rate = 0;

    JUCE_DECLARE_NON_COPYABLE (SlowFs)
};
