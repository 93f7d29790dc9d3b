#pragma once

// The stream each file of a take is written through; for the engine's own
// source files.
#include "engine/RecordingEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

//==============================================================================
// A take's file that remembers when a write or seek failed (a full disk):
// the WAV writer does not report every failure of its stream. Writes gather
// in a buffer of 64 KB (the disk thread hands over what came in since its last
// poll, a few KB per file), so that a file costs a system call every 64 KB.
// It never syncs: the disk thread syncs the take's files together (see
// syncFiles()), after flush() has handed it all that is in the buffer.
//
// Between syncs only whole pages of the file go out, the rest waits in the
// buffer: a page that reached the card (synced by this program or by any
// other on the same volume) and is then written again goes to the card
// again, so a page half written would be written twice or more. After a sync
// the file's last, partial page is the only one written again.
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
        if (buffer.size() + numBytes > bufferSize && ! writeWholePages())
            return false;

        if (buffer.size() + numBytes > bufferSize)
            return writeOut() && writeToFile (data, numBytes);   // more than the buffer holds

        auto* bytes = static_cast<const char*> (data);
        buffer.insert (buffer.end(), bytes, bytes + numBytes);
        return true;
    }

private:
    static constexpr size_t bufferSize = 65536;
    static constexpr size_t pageSize = 4096;
    static constexpr juce::int64 firstPagesBytes = 16 * (juce::int64) pageSize;   // room for the longest header

    // The buffer up to the last page boundary of the file; the rest stays.
    bool writeWholePages()
    {
        const auto end = position + (juce::int64) buffer.size();
        const auto boundary = end - end % (juce::int64) pageSize;
        return boundary <= position || writeFromBuffer ((size_t) (boundary - position));
    }

    bool writeOut()
    {
        return buffer.empty() || writeFromBuffer (buffer.size());
    }

    // The buffer's first `count` bytes to the file. The file's first pages
    // (its header, which is brought up to date each second) go one page per
    // call: the system then keeps each in a page of its own rather than in a
    // larger folio (it sizes a new folio by the write), and the header's
    // sizes make only the pages that hold them go out again, not a folio of
    // 32 KB.
    bool writeFromBuffer (size_t count)
    {
        bool ok = true;
        const auto firstPagesLeft = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) count, firstPagesBytes - position);

        for (size_t from = 0; from < firstPagesLeft && ok;)
        {
            const auto pageEnd = (position / (juce::int64) pageSize + 1) * (juce::int64) pageSize;
            const auto length = (size_t) juce::jmin ((juce::int64) (firstPagesLeft - from), pageEnd - position);
            ok = writeToFile (buffer.data() + from, length);
            from += length;
        }

        ok = ok && writeToFile (buffer.data() + firstPagesLeft, count - firstPagesLeft);
        buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) count);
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
