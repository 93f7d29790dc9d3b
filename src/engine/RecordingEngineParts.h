#pragma once

// The engine's own parts, for its source files only: the stream each file of
// a take is written through, and the disk thread.
#include "RecordingEngine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

//==============================================================================
// A take's file that remembers when a write or seek failed (a full disk):
// the WAV writer does not report every failure of its stream. Writes gather
// in a buffer of 64 KB (the disk thread hands over what came in since its last
// poll, a few KB per file), so that a file costs a system call every 64 KB. It never syncs: the disk thread syncs the take's files together
// (see syncFiles()), after flush() has handed it what is in the buffer.
class RecordingEngine::CheckedOutputStream  : public juce::OutputStream
{
public:
    CheckedOutputStream (int fileDescriptor, RecordingEngine& e) : fd (fileDescriptor), engine (e)
    {
        buffer.reserve (bufferSize);
    }

    ~CheckedOutputStream() override
    {
        flush();
        ::close (fd);
    }

    void flush() override                          { writeOut(); }

    // The file was removed (unlinked) while open: its data goes nowhere.
    bool wasRemoved() const
    {
        struct stat st {};
        return ::fstat (fd, &st) == 0 && st.st_nlink == 0;
    }

    juce::int64 getPosition() override             { return position + (juce::int64) buffer.size(); }

    bool setPosition (juce::int64 newPosition) override
    {
        if (! writeOut())
            return false;

        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return failed();

        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (buffer.size() + numBytes <= bufferSize)
        {
            auto* bytes = static_cast<const char*> (data);
            buffer.insert (buffer.end(), bytes, bytes + numBytes);
            return true;
        }

        return writeOut() && writeToFile (data, numBytes);
    }

private:
    static constexpr size_t bufferSize = 65536;

    bool writeOut()
    {
        if (buffer.empty())
            return true;

        const bool ok = writeToFile (buffer.data(), buffer.size());
        buffer.clear();
        return ok;
    }

    bool writeToFile (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);

        for (size_t done = 0; done < numBytes;)
        {
            const auto n = ::write (fd, bytes + done, numBytes - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                if (n == 0)
                    errno = ENOSPC;

                return failed();
            }

            done += (size_t) n;
            position += n;
        }

        return true;
    }

    bool failed()
    {
        // The first reason is kept, before the flag that publishes it.
        if (! engine.writeFailedFlag.load())
            engine.writeFailureText = juce::String (std::strerror (errno));

        engine.writeFailedFlag = true;
        return false;
    }

    int fd;
    juce::int64 position = 0;         // of the file, where the buffer begins
    std::vector<char> buffer;
    RecordingEngine& engine;
};

//==============================================================================
class RecordingEngine::DiskThread  : public juce::Thread
{
public:
    explicit DiskThread (RecordingEngine& e) : juce::Thread ("Veltra disk writer"), engine (e) {}

    void run() override
    {
        using Clock = std::chrono::steady_clock;
        auto lastSync = Clock::now();
        auto lastCheck = lastSync;
        bool ok = true;

        // The log as the take begins, synced.
        engine.writeLog (false);
        auto lastLog = Clock::now();

        // The take's first frames: what the pre-record ring held at Record.
        if (engine.preBusy.load())
        {
            ok = engine.writePreRecorded();
            engine.preBusy = false; // the audio thread may fill the ring again
        }

        while (! finishRequested.load())
        {
            // A new text is written at once, and so is a dropout, though no
            // more often than every logSpacingMs: in a storm of dropouts the
            // log must not hold up the audio.
            bool logDue = engine.pendingLog.load() != nullptr
                          || (engine.getDropoutCount() != engine.loggedDropouts
                              && Clock::now() - lastLog >= std::chrono::milliseconds (logSpacingMs));
            const bool held = engine.holdDiskThread.load();
            engine.diskThreadHeld = held;
            bool working = ok && ! held;

            if (working)
            {
                ok = engine.drain (false);

                // Files removed: the take ends, and its log says so at once.
                // What the FIFO holds still goes to the files that are left.
                if (ok && Clock::now() - lastCheck >= std::chrono::milliseconds (removalCheckMs))
                {
                    logDue = engine.findRemovedFiles() || logDue;
                    lastCheck = Clock::now();
                }

                if (ok && Clock::now() - lastSync >= std::chrono::milliseconds (syncIntervalMs))
                {
                    ok = engine.syncFiles();
                    lastSync = Clock::now();
                    logDue = true;   // the log follows the files' headers
                }
            }

            if (logDue)
            {
                engine.writeLog (false);
                lastLog = Clock::now();
            }

            // Far behind: go on at once rather than sleep.
            if (working && ok && engine.fifo->getNumReady() > engine.fifoCapacity / 4)
                continue;

            wait (pollIntervalMs);
        }

        engine.diskThreadHeld = false;

        if (ok)
            engine.drain (true);

        engine.closeFiles();
        engine.writeLog (true);

        // Finished cleanly, its log too: nothing to recover at the next start.
        if (engine.note != juce::File())
            engine.note.deleteFile();

        engine.filesOpen = false;
    }

    std::atomic<bool> finishRequested { false };

private:
    RecordingEngine& engine;
};
