/*
 * Times chunked writes and volume syncs to a temporary file and turns them into a sustained rate
 * and a longest stall. start() resets the members and launches run(), which reads the free room
 * and, if there is enough, has writeAndMeasure() fill a Result of its own. That Result is copied
 * to the shared member just before the finished flag is set, and getResult() hands out an empty
 * one until then.
 */
#include "engine/CardCheck.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

CardCheck::CardCheck() : juce::Thread ("Veltra card check") {}

CardCheck::~CardCheck()
{
    // The write loop looks at this signal between chunks; the wait has no time limit, so the
    // thread is done with the members before they are destroyed.
    signalThreadShouldExit();
    stopThread (-1);
}

bool CardCheck::start (const juce::File& folderToCheck, double secondsToWrite)
{
    if (running.load())
        return false;

    stopThread (-1);   // the last check's thread has ended; let it go
    folder = folderToCheck;
    seconds = secondsToWrite;
    result = {};
    finished = false;
    // Set here rather than in run(), so that a second start() is refused even before the new
    // thread gets going.
    running = true;
    startThread (juce::Thread::Priority::high);
    return true;
}

CardCheck::Result CardCheck::getResult() const
{
    return finished.load() ? result : Result();
}

juce::int64 CardCheck::bytesToWrite (juce::int64 freeBytes)
{
    // Rounded down to whole chunks: 41 MiB free gives a share of 4.1 MiB, so 16 chunks or 4 MiB; 1
    // GiB free is capped at 64 MiB.
    const auto bytes = juce::jmin (maxBytes, juce::jmax ((juce::int64) 0, freeBytes) / roomShare);
    return bytes / chunkBytes * chunkBytes;
}

namespace
{
    bool isOutOfRoom (int error)
    {
        return error == ENOSPC || error == EDQUOT;
    }

    // Not all zeros: a file system that compresses must still write it.
    std::vector<char> testPattern (size_t bytes)
    {
        std::vector<char> chunk (bytes);

        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = (char) (i * 2654435761u >> 13);

        return chunk;
    }

    // Writes the whole chunk; 0, or the error that stopped it.
    int writeAll (int fd, const std::vector<char>& chunk)
    {
        for (size_t done = 0; done < chunk.size();)
        {
            const auto n = ::write (fd, chunk.data() + done, chunk.size() - done);

            if (n < 0 && errno == EINTR)
                continue;

            // A write that returns 0 sets no errno, so it is reported as a full disk.
            if (n <= 0)
                return n < 0 ? errno : ENOSPC;

            done += (size_t) n;
        }

        return 0;
    }
}

void CardCheck::run()
{
    const auto file = folder.getChildFile (fileName);
    Result r;

    // A test file a crash left behind would count as taken room.
    file.deleteFile();

    struct statvfs volume {};

    if (::statvfs (folder.getFullPathName().toRawUTF8(), &volume) != 0)
    {
        r.error = juce::String (std::strerror (errno));
    }
    else
    {
        r.freeBytes = (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;

        if (bytesToWrite (r.freeBytes) < minBytes)
            r.tooLittleRoom = true;
        else
            writeAndMeasure (file, r);
    }

    file.deleteFile();
    r.finished = true;
    // The result goes in before the flag that lets readers at it, and running is cleared last, so
    // a new start() cannot reset the members while they are still being set here.
    result = r;
    finished = true;
    running = false;
}

namespace
{
    // A failed write or sync: the disk filled up under the check (it can
    // still judge what it wrote), or an error.
    void noteFailure (CardCheck::Result& r, int error)
    {
        // Running out of room after minBytes leaves r as it is: what was written still counts as a
        // measurement.
        if (! isOutOfRoom (error))
            r.error = juce::String (std::strerror (error));
        else if (r.bytesWritten < CardCheck::minBytes)
            r.tooLittleRoom = true;
    }
}

void CardCheck::writeAndMeasure (const juce::File& file, Result& r)
{
    using Clock = std::chrono::steady_clock;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
    {
        if (isOutOfRoom (errno))
            r.tooLittleRoom = true;
        else
            r.error = juce::String (std::strerror (errno));

        return;
    }

    const auto limit = bytesToWrite (r.freeBytes);

    // Made before the clock starts, so that filling it does not lower the rate.
    const auto chunk = testPattern ((size_t) chunkBytes);

    const auto begin = Clock::now();
    auto lastSync = begin;
    juce::int64 sinceSync = 0;
    double longest = 0.0;
    int error = 0;   // of the last write or sync that failed

    auto secondsSince = [] (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); };

    // Times one write or sync: the longest is the longest stall.
    auto timed = [&] (auto&& call)
    {
        const auto t = Clock::now();
        const bool ok = call();
        longest = juce::jmax (longest, secondsSince (t));
        return ok;
    };

    auto sync = [&]
    {
        error = ::syncfs (fd) == 0 ? 0 : errno;
        return error == 0;
    };

    auto failed = [&r, &error] { noteFailure (r, error); };

    while (! threadShouldExit() && r.bytesWritten + chunkBytes <= limit)
    {
        const auto elapsed = secondsSince (begin);

        // The longest stall so far extends the run: with 5 seconds asked for and one stall of 3,
        // writing goes on until 8, but maxSeconds ends it regardless.
        if (elapsed - longest >= seconds || elapsed >= maxSeconds)
            break;

        const bool wrote = timed ([&]
        {
            error = writeAll (fd, chunk);
            return error == 0;
        });

        if (! wrote)
        {
            failed();
            break;
        }

        r.bytesWritten += chunkBytes;
        sinceSync += chunkBytes;

        if (sinceSync >= syncEveryBytes || secondsSince (lastSync) * 1000.0 >= syncIntervalMs)
        {
            if (! timed (sync))
            {
                failed();
                break;
            }

            sinceSync = 0;
            lastSync = Clock::now();
        }
    }

    // Data still in the system's memory must reach the disk before the time is taken, or the rate
    // would be too high. This also runs after the disk filled up past minBytes.
    if (r.error.isEmpty() && ! r.tooLittleRoom && ! timed (sync))
        failed();

    const auto elapsed = secondsSince (begin);
    r.longestStallSeconds = longest;
    // 64 MiB in 4 s with a longest stall of 0.8 s gives 20 MiB/s; the floor keeps the divisor
    // above zero when one stall took nearly all the time.
    r.bytesPerSecond = (double) r.bytesWritten / juce::jmax (0.001, elapsed - longest);
    ::close (fd);
}
