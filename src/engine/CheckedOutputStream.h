#pragma once

// The stream each file of a take is written through; for the engine's own
// source files.
#include "RecordingEngine.h"

#include <cerrno>
#include <cstring>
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
