#include "RecordingEngine.h"
#include "BroadcastWav.h"
#include "PreRecord.h"
#include "TakeRecovery.h"
#include "WavRepair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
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

//==============================================================================
RecordingEngine::RecordingEngine()
    : gapPositions (new std::atomic<juce::int64>[(size_t) gapRingSize]),
      gapLengths (new std::atomic<juce::int64>[(size_t) gapRingSize]),
      livePositions (new std::atomic<juce::int64>[(size_t) maxListedDropouts])
{
}

RecordingEngine::~RecordingEngine()
{
    stop();
    waitUntilFinalised();
    delete pendingLog.exchange (nullptr);

    if (syncFd >= 0)
        ::close (syncFd);
}

void RecordingEngine::fail (Failure f) noexcept
{
    auto expected = Failure::none;
    failureState.compare_exchange_strong (expected, f);
    recording = false;
}

// Disk thread: a write, header update or sync failed. Whether the disk is
// full is judged now, before the files are trimmed, and published with the
// failure.
void RecordingEngine::failWrite()
{
    if (failureState.load() == Failure::none)
    {
        auto folder = files.empty() ? juce::File() : files.front().getParentDirectory();
        const auto perSecond = (juce::int64) ((double) bytesPerFrame * takeRate);

        diskFull = getWriteFailureText().containsIgnoreCase ("no space")
                   || (folder != juce::File() && folder.getBytesFreeOnVolume() < juce::jmax ((juce::int64) 65536, perSecond));
    }

    fail (Failure::writeFailed);
}

juce::String RecordingEngine::getFailureEnding() const
{
    switch (failure())
    {
        case Failure::fellBehind:
            return "the disk did not keep up: it stalled too often (disk write error)";

        case Failure::writeFailed:
        {
            if (wasDiskFull())
                return "the disk was full";

            const auto reason = getWriteFailureText().substring (0, 200);
            return "a write to the disk failed" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
        }

        case Failure::filesRemoved:
        {
            const auto folder = files.empty() ? juce::String() : files.front().getParentDirectory().getFullPathName();

            if (wasFolderRemoved())
                return "the take's folder " + folder + " was removed with its files";

            juce::StringArray names;

            for (auto& f : removedFiles)
                names.add (juce::File (f).getFileName());

            return "the take's files were removed from " + folder + ": " + names.joinIntoString (", ");
        }

        case Failure::none:
            break;
    }

    return {};
}

int RecordingEngine::getDropoutCount() const noexcept
{
    return (int) preDropouts.size() + liveDropouts.load (std::memory_order_acquire);
}

juce::int64 RecordingEngine::getDropoutPosition (int index) const noexcept
{
    const auto pre = (int) preDropouts.size();

    if (index < pre)
        return preDropouts[(size_t) index];

    return preRecordedFrames.load() + livePositions[(size_t) (index - pre)].load (std::memory_order_relaxed);
}

TakeLog::Gap RecordingEngine::getGap (int index) const noexcept
{
    const auto i = (size_t) index % gapRingSize;
    return { preRecordedFrames.load() + gapPositions[i].load (std::memory_order_relaxed),
             gapLengths[i].load (std::memory_order_relaxed) };
}

float RecordingEngine::getBufferFill() const noexcept
{
    if (fifo == nullptr || fifoCapacity <= 1)
        return 0.0f;

    return juce::jmin (1.0f, (float) fifo->getNumReady() / (float) (fifoCapacity - 1));
}

float RecordingEngine::getHighestBufferFill() const noexcept
{
    return fifoCapacity > 1 ? juce::jmin (1.0f, (float) highestReady.load() / (float) (fifoCapacity - 1)) : 0.0f;
}

int RecordingEngine::getOvers (size_t slot) const noexcept
{
    return overs != nullptr && slot < slotInput.size() ? overs[slot].load (std::memory_order_relaxed) : 0;
}

juce::StringArray RecordingEngine::start (const Take& take)
{
    stop();
    waitUntilFinalised();

    const auto numSlots = take.files.size();
    jassert (take.slotChannels.size() == numSlots);

    files = take.files;
    note = take.note;
    writers.clear();
    streams.assign (numSlots, nullptr);
    slotInput.assign (numSlots, -1);

    writeFailedFlag = false;
    writeFailureText = {};
    removedSlots.assign (numSlots, false);
    removedFiles.clear();
    folderRemoved = false;

    // The take's counts and log, from nothing.
    framesWritten = 0;
    liveWritten = 0;
    gapsStarted = 0;
    gapsClosed = 0;
    gapsWritten = 0;
    gapFrames = 0;
    inGap = false;
    highestReady = 0;
    writtenGaps.clear();
    overs.reset (new std::atomic<int>[numSlots]);

    for (size_t k = 0; k < numSlots; ++k)
        overs[k] = 0;

    lastOverSpan.assign (numSlots, -1);
    overSpanFrames = juce::jmax ((juce::int64) 1, (juce::int64) std::llround (take.sampleRate * TakeLog::overSpanSeconds));

    preDropouts.clear();
    preDropouts.reserve ((size_t) keptDropouts.size());
    liveDropouts = 0;
    liveFrames = 0;

    logOutput = take.logFile;

    delete pendingLog.exchange (nullptr);
    logContent = std::make_unique<TakeLog> (take.log);
    loggedDropouts = -1;

    juce::StringArray failedFiles;
    const int bytesPerSample = take.bitsPerSample / 8;
    int openFiles = 0;
    takeRate = take.sampleRate;
    takeBits = take.bitsPerSample;
    writers.resize (numSlots);

    // The streams now, the writers once the time of the first sample is
    // known: their headers say it.
    std::vector<std::unique_ptr<CheckedOutputStream>> openStreams (numSlots);

    for (size_t k = 0; k < numSlots; ++k)
    {
        if ((openStreams[k] = openStream (take.files[k])) != nullptr)
        {
            slotInput[k] = take.slotChannels[k];
            ++openFiles;
        }
        else
        {
            failedFiles.add (take.files[k].getFullPathName());
        }
    }

    // Parts: every file goes on in a next one at the same frame.
    parts = 1;
    partFrames = 0;
    partStarts.assign (1, 0);
    partLimitFrames = take.maxFileBytes > 0 ? juce::jmax ((juce::int64) 1, (take.maxFileBytes - headerRoom) / bytesPerSample) : 0;

    // No file to write: no take.
    if (openFiles == 0)
    {
        writers.clear();
        openStreams.clear();
        std::fill (streams.begin(), streams.end(), nullptr);
        std::fill (slotInput.begin(), slotInput.end(), -1);
        numOpenFiles = 0;
        logOutput.reset();
        return failedFiles;
    }

    // Every buffer of the take, allocated and touched before the audio thread sees it.
    fifoCapacity = (take.bufferFrames > 0 ? take.bufferFrames
                                          : juce::jmax (1, (int) (take.sampleRate * defaultBufferSeconds))) + 1;
    fifoStorage.allocate (numSlots * (size_t) fifoCapacity);
    slotData.resize (numSlots);

    for (size_t k = 0; k < numSlots; ++k)
        slotData[k] = fifoStorage.data + k * (size_t) fifoCapacity;

    fifo = std::make_unique<juce::AbstractFifo> (fifoCapacity);
    resumeRoom = (fifoCapacity - 1) / resumeRoomFraction;
    intBuffer.assign (chunkFrames, 0);
    chunkSources.assign (numSlots, nullptr);

    numOpenFiles = openFiles;
    bytesPerFrame = (juce::int64) bytesPerSample * openFiles;
    bytesRecorded = 0;
    samplesRecorded = 0;
    preRecordedFrames = 0;
    failureState = Failure::none;
    diskFull = false;
    holdDiskThread = false;


    // One sync for the volume of the take's files once a second.
    if (syncFd >= 0)
        ::close (syncFd);

    syncFd = ::open (take.files.front().getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (note != juce::File())
        takerecovery::writeNote (note, files);

    // Publishes the take to the audio thread: from the next block on, audio
    // goes to the FIFO (`recording` first: a callback that sees the take
    // active must see it recording).
    recording = true;
    takeActive = true;

    // The next block is the take's first live one: its first sample reached
    // the device at most a period before now, and came in through the
    // device's input latency.
    const auto publishedAt = juce::Time::getCurrentTime();

    // A callback that began before still puts its block into the ring. Once
    // none is inside, the ring ends where the FIFO begins.
    waitForCallbacks();

    slotPre.assign (numSlots, -1);

    if (preArmed.load() && preFill > 0 && preRate == take.sampleRate)
    {
        for (size_t k = 0; k < numSlots; ++k)
            for (size_t i = 0; i < preChannels.size(); ++i)
                if (preChannels[i] == take.slotChannels[k])
                    slotPre[k] = (int) i;

        preRecordedStart = (preWritePos - preFill + preCapacity) % preCapacity;
        preRecordedFrames = preFill;

        // The dropouts the ring's frames had (the last ones noted, oldest first).
        const auto firstKept = keptTotal - preFill;

        for (int i = juce::jmax (0, keptDropoutsNoted - (int) keptDropouts.size()); i < keptDropoutsNoted; ++i)
            if (const auto position = keptDropouts[(size_t) i % keptDropouts.size()]; position >= firstKept)
                preDropouts.push_back (position - firstKept);

        samplesRecorded.fetch_add (preFill, std::memory_order_relaxed);
        bytesRecorded.fetch_add (bytesPerFrame * preFill, std::memory_order_relaxed);
        preBusy = true; // the disk thread's until it has written them
    }

    // After this take the ring fills again from empty: what it holds now
    // lies before the take.
    preWritePos = 0;
    preFill = 0;
    keptFrames = 0;
    keptTotal = 0;
    keptDropoutsNoted = 0;

    // Every file of the take begins at the same sample, the pre-recorded
    // ones included: one time for all.
    const auto earlierFrames = (double) preRecordedFrames.load() + juce::jmax (0, take.inputLatencyFrames);
    firstSampleTime = publishedAt - juce::RelativeTime::milliseconds ((juce::int64) std::llround (earlierFrames * 1000.0 / take.sampleRate));

    auto& stamp = takeStamp;
    stamp = {};
    stamp.project = take.project;
    stamp.take = take.takeNumber;
    stamp.takeReference = bwf::takeReference (firstSampleTime);
    stamp.firstSample = firstSampleTime;
    stamp.sampleRate = take.sampleRate;
    stamp.bitsPerSample = take.bitsPerSample;

    for (size_t k = 0; k < numSlots; ++k)
        stamp.takeTracks.push_back ({ take.slotChannels[k] + 1, k < take.slotNames.size() ? take.slotNames[k] : juce::String(),
                                      take.files[k].getFileName() });

    for (size_t k = 0; k < numSlots; ++k)
    {
        if (openStreams[k] == nullptr)
            continue;

        streams[k] = openStreams[k].get();
        writers[k] = std::make_unique<bwf::Writer> (openStreams[k].release(), stampOf (k, 1)); // owns the stream
    }

    diskThread = std::make_unique<DiskThread> (*this);
    filesOpen = true;
    diskThread->startThread (juce::Thread::Priority::highest);

    return failedFiles;
}

void RecordingEngine::waitForCallbacks() const noexcept
{
    while (callbacksInside.load() != 0)
        std::this_thread::yield();
}

void RecordingEngine::stop()
{
    recording = false;
    takeActive = false;

    // A callback that saw the flags still set may be copying a block: let it
    // finish, so that its block is in the FIFO before the last drain.
    waitForCallbacks();

    if (diskThread != nullptr)
    {
        diskThread->finishRequested = true;
        diskThread->notify();
    }
}

void RecordingEngine::waitUntilFinalised()
{
    if (diskThread != nullptr)
    {
        diskThread->waitForThreadToExit (-1);
        diskThread.reset();
    }
}

void RecordingEngine::updateLog (const TakeLog& log)
{
    delete pendingLog.exchange (new TakeLog (log));

    if (diskThread != nullptr)
        diskThread->notify();
}

bool RecordingEngine::releaseFinishedTake()
{
    if (filesOpen.load())
        return false;

    // The thread's last step was to clear filesOpen: it is ending, if not gone.
    if (diskThread != nullptr && diskThread->waitForThreadToExit (100))
        diskThread.reset();

    return diskThread == nullptr;
}

bool RecordingEngine::setPreRecord (const std::vector<int>& channels, double sampleRate, double seconds)
{
    // Take the ring from the audio thread, and from a disk thread still
    // writing a take's first frames out of it.
    preArmed = false;
    waitForCallbacks();

    while (preBusy.load())
        juce::Thread::sleep (1);

    const auto frames = prerecord::framesFor (seconds, sampleRate);
    const auto numChannels = (int) channels.size();
    const bool wanted = frames > 0 && numChannels > 0;
    const bool fits = prerecord::bytesFor (seconds, numChannels, sampleRate) <= prerecord::maxBytes;

    // The old ring's memory goes back first; every sample of the new one is
    // allocated and touched here, never on the audio thread.
    std::vector<float>().swap (preStorage);
    preStorage.assign (wanted && fits ? (size_t) frames * (size_t) numChannels : 0, 0.0f);
    preChannels = wanted && fits ? channels : std::vector<int>();
    preData.resize (preChannels.size());

    for (size_t i = 0; i < preChannels.size(); ++i)
        preData[i] = preStorage.data() + i * (size_t) frames;

    preCapacity = wanted && fits ? (int) frames : 0;
    preRate = sampleRate;
    preWritePos = 0;
    preFill = 0;
    keptFrames = 0;
    keptTotal = 0;
    keptDropoutsNoted = 0;
    preArmed = preCapacity > 0;
    return fits || ! wanted;
}

//==============================================================================
void RecordingEngine::process (const float* const* inputs, int numInputs, int startSample, int numSamples,
                               bool dropoutBefore) noexcept
{
    callbacksInside.fetch_add (1);

    if (! takeActive.load())
    {
        if (numSamples > 0 && preArmed.load() && ! preBusy.load())
            keep (inputs, numInputs, startSample, numSamples, dropoutBefore);
    }
    else if (recording.load() && numSamples > 0)
    {
        int start1, size1, start2, size2;
        fifo->prepareToWrite (numSamples, start1, size1, start2, size2);

        if (dropoutBefore)
            noteDropout();

        // A gap ends only once the disk has made some room again: a disk
        // that has just come back from a stall is often slow for a moment
        // more, and a handful of blocks between two gaps helps nobody.
        if (size1 + size2 < numSamples || (inGap && fifo->getFreeSpace() < resumeRoom))
        {
            countGap (numSamples);
        }
        else
        {
            // The first block after a gap: the gap's length is final.
            if (inGap)
            {
                gapsClosed.store (gapsStarted.load (std::memory_order_relaxed), std::memory_order_release);
                inGap = false;
            }

            const size_t numSlots = slotData.size();

            for (size_t k = 0; k < numSlots; ++k)
            {
                const int ch = slotInput[k];

                if (ch < 0)
                    continue;

                float* dest = slotData[k];
                const float* src = ch < numInputs && inputs[ch] != nullptr ? inputs[ch] + startSample : nullptr;

                if (src != nullptr)
                {
                    juce::FloatVectorOperations::copy (dest + start1, src, size1);

                    if (size2 > 0)
                        juce::FloatVectorOperations::copy (dest + start2, src + size1, size2);
                }
                else
                {
                    juce::FloatVectorOperations::clear (dest + start1, size1);

                    if (size2 > 0)
                        juce::FloatVectorOperations::clear (dest + start2, size2);
                }
            }

            fifo->finishedWrite (numSamples);
            liveFrames += numSamples;
            samplesRecorded.fetch_add (numSamples, std::memory_order_relaxed);
            bytesRecorded.fetch_add (bytesPerFrame * numSamples, std::memory_order_relaxed);

            if (const int ready = fifo->getNumReady(); ready > highestReady.load (std::memory_order_relaxed))
                highestReady.store (ready, std::memory_order_relaxed);
        }
    }

    callbacksInside.fetch_sub (1);
}

// The FIFO has no room for a block: its frames become (part of) a gap that
// the disk thread fills with silence, and the take goes on.
void RecordingEngine::countGap (int numSamples) noexcept
{
    int started = gapsStarted.load (std::memory_order_relaxed);

    if (! inGap)
    {
        // Every slot of the ring holds a gap the disk thread has not written.
        if (started - gapsWritten.load (std::memory_order_acquire) >= gapRingSize)
        {
            fail (Failure::fellBehind);
            return;
        }

        const auto i = (size_t) started % gapRingSize;
        gapPositions[i].store (liveFrames, std::memory_order_relaxed);
        gapLengths[i].store (0, std::memory_order_relaxed);
        gapsStarted.store (++started, std::memory_order_release);
        inGap = true;
        highestReady.store (fifoCapacity - 1, std::memory_order_relaxed);
    }

    auto& length = gapLengths[(size_t) (started - 1) % gapRingSize];
    length.store (length.load (std::memory_order_relaxed) + numSamples, std::memory_order_relaxed);
    gapFrames.fetch_add (numSamples, std::memory_order_relaxed);
    liveFrames += numSamples;
    samplesRecorded.fetch_add (numSamples, std::memory_order_relaxed);
    bytesRecorded.fetch_add (bytesPerFrame * numSamples, std::memory_order_relaxed);
}

// During a take: a dropout at the start of the block about to go into the FIFO.
void RecordingEngine::noteDropout() noexcept
{
    const int n = liveDropouts.load (std::memory_order_relaxed);

    if (n < maxListedDropouts)
        livePositions[(size_t) n].store (liveFrames, std::memory_order_relaxed);

    liveDropouts.store (n + 1, std::memory_order_release);
}

// Between takes: the block joins the ring, over its oldest frames.
void RecordingEngine::keep (const float* const* inputs, int numInputs, int startSample, int numSamples,
                            bool dropoutBefore) noexcept
{
    if (dropoutBefore)
        keptDropouts[(size_t) keptDropoutsNoted++ % keptDropouts.size()] = keptTotal;

    keptTotal += numSamples;

    // A block longer than the ring: only its last frames count.
    const int skip = juce::jmax (0, numSamples - preCapacity);
    const int count = numSamples - skip;
    const int first = juce::jmin (count, preCapacity - preWritePos);
    const int second = count - first;

    for (size_t i = 0; i < preChannels.size(); ++i)
    {
        const int ch = preChannels[i];
        float* dest = preData[i];
        const float* src = ch < numInputs && inputs[ch] != nullptr ? inputs[ch] + startSample + skip : nullptr;

        if (src != nullptr)
        {
            juce::FloatVectorOperations::copy (dest + preWritePos, src, first);

            if (second > 0)
                juce::FloatVectorOperations::copy (dest, src + first, second);
        }
        else
        {
            juce::FloatVectorOperations::clear (dest + preWritePos, first);

            if (second > 0)
                juce::FloatVectorOperations::clear (dest, second);
        }
    }

    preWritePos = (preWritePos + count) % preCapacity;
    preFill = juce::jmin (preCapacity, preFill + count);
    keptFrames.store (preFill, std::memory_order_relaxed);
}

//==============================================================================
// Disk thread.

bool RecordingEngine::writePreRecorded()
{
    auto left = preRecordedFrames.load();
    int position = preRecordedStart;

    while (left > 0)
    {
        const int count = (int) juce::jmin (left, (juce::int64) chunkFrames, (juce::int64) (preCapacity - position));

        for (size_t k = 0; k < chunkSources.size(); ++k)
            chunkSources[k] = slotPre[k] >= 0 ? preData[(size_t) slotPre[k]] + position : nullptr;

        if (! writeChunk (count) || writeFailedFlag.load())
        {
            failWrite();
            return false;
        }

        position = (position + count) % preCapacity;
        left -= count;
    }

    return true;
}

bool RecordingEngine::drain (bool everything)
{
    // While recording, only what is there now: the caller syncs between drains.
    int left = everything ? std::numeric_limits<int>::max() : fifo->getNumReady();

    while (left > 0)
    {
        // The FIFO first: a frame queued after a gap was queued after the
        // gap was begun and closed, so the gap is seen too.
        int ready = juce::jmin (fifo->getNumReady(), left, chunkFrames);

        if (const int next = gapsWritten.load (std::memory_order_relaxed); next < gapsStarted.load (std::memory_order_acquire))
        {
            const auto i = (size_t) next % gapRingSize;
            const auto position = gapPositions[i].load (std::memory_order_relaxed);

            if (position == liveWritten)
            {
                // A gap still growing waits for its end; after stop() none
                // grows any more.
                if (! everything && next >= gapsClosed.load (std::memory_order_acquire))
                    return true;

                if (! writeGap (gapLengths[i].load (std::memory_order_relaxed)))
                {
                    failWrite();
                    return false;
                }

                gapsWritten.store (next + 1, std::memory_order_release);
                continue;
            }

            ready = (int) juce::jmin ((juce::int64) ready, position - liveWritten);
        }

        if (ready == 0)
            return true;

        int start1, size1, start2, size2;
        fifo->prepareToRead (ready, start1, size1, start2, size2);
        left -= size1 + size2;

        const bool ok = writeSlots (start1, size1) && writeSlots (start2, size2);
        fifo->finishedRead (size1 + size2);
        liveWritten += size1 + size2;

        if (! ok || writeFailedFlag.load())
        {
            failWrite();
            return false;
        }
    }

    return true;
}

// Silence in every file where the audio thread counted a gap.
bool RecordingEngine::writeGap (juce::int64 length)
{
    writtenGaps.push_back ({ preRecordedFrames.load() + liveWritten, length });
    std::fill (chunkSources.begin(), chunkSources.end(), nullptr);

    for (auto left = length; left > 0;)
    {
        const int count = (int) juce::jmin (left, (juce::int64) chunkFrames);

        if (! writeChunk (count) || writeFailedFlag.load())
            return false;

        left -= count;
        liveWritten += count;
    }

    return true;
}

bool RecordingEngine::writeSlots (int start, int count)
{
    for (size_t k = 0; k < chunkSources.size(); ++k)
        chunkSources[k] = slotData[k] + start;

    return writeChunk (count);
}

void RecordingEngine::FifoMemory::allocate (size_t samples)
{
    if (samples == count && data != nullptr)
        return;   // the last take's: what it holds is written over before it is read

    release();

    if (samples == 0)
        return;

    void* p = ::mmap (nullptr, samples * sizeof (float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);

    if (p != MAP_FAILED)
    {
        data = static_cast<float*> (p);
        mapped = true;

        // The kernel brought every page in, but under a hypervisor that keeps
        // page tables of its own (as some cloud machines do) a page's first
        // access from the program still traps to it: a few microseconds a
        // page, which the audio thread would pay at every write of the take's
        // first pass through the buffer. One read of each page here pays it
        // before the take; on a board it costs a pass over the page tables.
        const auto pageFloats = (size_t) juce::jmax (1L, ::sysconf (_SC_PAGESIZE)) / sizeof (float);
        float sum = 0.0f;

        for (size_t i = 0; i < samples; i += pageFloats)
            sum += static_cast<volatile const float*> (data)[i];

        juce::ignoreUnused (sum);
    }
    else
    {
        fallback.assign (samples, 0.0f);
        data = fallback.data();
    }

    count = samples;
}

void RecordingEngine::FifoMemory::release()
{
    if (mapped)
        ::munmap (data, count * sizeof (float));

    std::vector<float>().swap (fallback);
    data = nullptr;
    count = 0;
    mapped = false;
}

juce::int64 RecordingEngine::fileSizeLimitFor (const juce::File& folder)
{
    // The mount that holds the folder: the longest mount point its path begins with.
    const auto path = folder.getLinkedTarget().getFullPathName() + "/";
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/mounts").loadFileAsString());
    juce::String type;
    int longest = -1;

    for (auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() < 3)
            continue;

        // Spaces and such in a mount point are written as octal escapes.
        auto mountPoint = fields[1].replace ("\\040", " ").replace ("\\011", "\t").replace ("\\134", "\\");

        if (! mountPoint.endsWith ("/"))
            mountPoint << "/";

        if (path.startsWith (mountPoint) && mountPoint.length() > longest)
        {
            longest = mountPoint.length();
            type = fields[2];
        }
    }

    // FAT in the kernel, or through FUSE (fusefat); exFAT holds big files.
    const bool fat = type == "vfat" || type == "msdos" || type == "fat" || type == "umsdos"
                     || type == "fuse.fusefat" || type == "fuse.fatfs" || type == "fuseblk.fusefat";
    return fat ? (juce::int64) 0xffffffffLL : 0;
}

juce::File RecordingEngine::partFile (const juce::File& first, int part)
{
    if (part <= 1)
        return first;

    return first.getSiblingFile (first.getFileNameWithoutExtension() + "-" + juce::String (part) + first.getFileExtension());
}

// Disk thread (and start()): a new file. A file that cannot be removed is
// not recorded: it is made anew.
std::unique_ptr<RecordingEngine::CheckedOutputStream> RecordingEngine::openStream (const juce::File& file)
{
    int fd = -1;

    if (file.deleteFile() && ! file.exists())
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return {};

    return std::make_unique<CheckedOutputStream> (fd, *this);
}

// What part `part` of a slot's file says of itself: the take's stamp, the
// file's own name and id, and the time of its own first sample.
bwf::Stamp RecordingEngine::stampOf (size_t slot, int part) const
{
    auto stamp = takeStamp;
    stamp.track = stamp.takeTracks[slot];
    stamp.track.fileName = partFile (files[slot], part).getFileName();
    stamp.fileUid = juce::Uuid().toString().toUpperCase();
    const auto before = part >= 1 && (size_t) part <= partStarts.size() ? partStarts[(size_t) part - 1] : 0;
    stamp.firstSample = takeStamp.firstSample + juce::RelativeTime::milliseconds ((juce::int64) std::llround ((double) before * 1000.0 / takeRate));
    return stamp;
}

// Disk thread: the next part's file for a slot, with its writer.
bool RecordingEngine::openWriter (size_t slot, const juce::File& file, int part)
{
    writers[slot].reset();
    streams[slot] = nullptr;

    auto stream = openStream (file);

    if (stream == nullptr)
        return false;

    streams[slot] = stream.get();
    writers[slot] = std::make_unique<bwf::Writer> (stream.release(), stampOf (slot, part)); // owns the stream
    return true;
}

// Every file of the take is at the volume's limit: each is closed, whole,
// and goes on in its next part from the next frame. The note lists the parts.
bool RecordingEngine::nextPart()
{
    const int part = parts.load() + 1;
    partStarts.push_back (framesWritten);
    std::vector<juce::File> noted;

    for (size_t k = 0; k < writers.size(); ++k)
    {
        if (writers[k] == nullptr)
            continue;

        writers[k].reset();   // its header declares all it holds

        if (! openWriter (k, partFile (files[k], part), part))
        {
            if (! writeFailedFlag.load())
                writeFailureText = partFile (files[k], part).getFullPathName() + " could not be made";

            writeFailedFlag = true;
            return false;
        }
    }

    parts = part;
    partFrames = 0;

    if (note != juce::File())
    {
        for (int p = 1; p <= part; ++p)
            for (size_t k = 0; k < files.size(); ++k)
                if (slotInput[k] >= 0)
                    noted.push_back (partFile (files[k], p));

        takerecovery::writeNote (note, noted);
    }

    return true;
}

// Writes `count` frames of each slot from chunkSources, going on in the
// next part where the volume's limit comes.
bool RecordingEngine::writeChunk (int count)
{
    while (partLimitFrames > 0 && partFrames + count > partLimitFrames)
    {
        const int first = (int) (partLimitFrames - partFrames);

        if (! writeChunkToPart (first))
            return false;

        for (auto& source : chunkSources)
            if (source != nullptr)
                source += first;

        if (! nextPart())
            return false;

        count -= first;
    }

    return writeChunkToPart (count);
}

bool RecordingEngine::writeChunkToPart (int count)
{
    if (count <= 0)
        return true;

    for (size_t k = 0; k < writers.size(); ++k)
    {
        auto* writer = writers[k].get();

        if (writer == nullptr)
            continue;

        const float* src = chunkSources[k];
        int* dest = intBuffer.data();

        if (src == nullptr)
        {
            std::fill (dest, dest + count, 0);
        }
        else
        {
            countOvers (k, src, count);
            convertToSteps (src, dest, count, takeBits);
        }

        const int* channels[] = { dest, nullptr };

        if (! writer->write (channels, count))
            return false;
    }

    framesWritten += count;
    partFrames += count;
    return true;
}

// Overs are rare: the chunk's peak is found first (a loop the compiler
// vectorises), and only a chunk that holds one is looked at sample by sample.
// The first over in each span of the file counts.
void RecordingEngine::countOvers (size_t slot, const float* src, int count)
{
    float peak = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const float a = std::abs (src[i]);
        peak = a > peak ? a : peak;
    }

    if (! (peak >= TakeLog::overThreshold))
        return;

    for (int i = 0; i < count; ++i)
    {
        if (std::abs (src[i]) >= TakeLog::overThreshold)
        {
            const auto span = (framesWritten + i) / overSpanFrames;

            if (span != lastOverSpan[slot])
            {
                lastOverSpan[slot] = span;
                overs[slot].fetch_add (1, std::memory_order_relaxed);
            }
        }
    }
}

// Each sample to the nearest step of the file's resolution, ties to even
// (JUCE's writeFromFloatArrays rounds to 32 bits and its writer then cuts
// off the low bits, losing half a step); full scale is clipped. A step of
// b bits is 2^-(b-1) of full scale, as readers take it, and the result sits
// in the top b bits of an int, as the writer takes it. Scaling a float by a
// power of two is exact in a double, and the loop has no branch, so it
// vectorises.
void RecordingEngine::convertToSteps (const float* src, int* dest, int count, int bits)
{
    if (bits >= 32)
    {
        for (int i = 0; i < count; ++i)
        {
            const double s = src[i];
            dest[i] = s <= -1.0 ? std::numeric_limits<int>::min()
                    : s >= 1.0  ? std::numeric_limits<int>::max()
                                : juce::roundToInt (std::numeric_limits<int>::max() * s);
        }

        return;
    }

    const double scale = (double) (1 << (bits - 1));
    const double lowest = -scale, highest = scale - 1.0;
    const int shift = 32 - bits;

    for (int i = 0; i < count; ++i)
    {
        double s = (double) src[i] * scale;
        s = s < lowest ? lowest : s;
        s = s > highest ? highest : s;
        // s + 1.5 * 2^52 holds s rounded to an integer, ties to even, in its
        // low 32 bits (as juce::roundToInt does)
        const double shifted = s + 6755399441055744.0;
        juce::uint64 pattern;
        std::memcpy (&pattern, &shifted, sizeof (pattern));
        dest[i] = (int) ((juce::uint32) pattern << shift);
    }
}

// Every header declares what was written, then the take's files (data,
// headers and sizes) reach the device together: one syncfs for their volume
// rather than one fsync per file.
bool RecordingEngine::syncFiles()
{
    for (size_t k = 0; k < writers.size(); ++k)
    {
        if (writers[k] != nullptr)
        {
            writers[k]->flush();   // the header
            streams[k]->flush();   // to the system, unsynced
        }
    }

    syncVolume();

    if (writeFailedFlag.load())
    {
        failWrite();
        return false;
    }

    return true;
}

void RecordingEngine::takeHandedLog()
{
    if (auto* handed = pendingLog.exchange (nullptr))
        logContent.reset (handed);
}

void RecordingEngine::syncVolume()
{
    if (syncFd >= 0 && ::syncfs (syncFd) != 0 && ! writeFailedFlag.load())
    {
        writeFailureText = juce::String (std::strerror (errno));
        writeFailedFlag = true;
    }
}

// Disk thread: whether each open file of the take is still there, one fstat
// of its descriptor each (and of the take's folder). A file that was removed
// ends the take: what would be written to it goes nowhere. It is closed at
// once, so that its room goes back to the disk, and the others go on to the
// end of what the FIFO holds. True when it found one removed now.
bool RecordingEngine::findRemovedFiles()
{
    bool removedNow = false;

    for (size_t k = 0; k < streams.size() && k < removedSlots.size(); ++k)
    {
        if (streams[k] != nullptr && ! removedSlots[k] && streams[k]->wasRemoved())
        {
            removedSlots[k] = true;
            removedNow = true;
            writers[k].reset();
            streams[k] = nullptr;
        }
    }

    if (removedNow && failureState.load() == Failure::none)
    {
        // Published with the failure, and never changed after it.
        for (size_t k = 0; k < removedSlots.size(); ++k)
            if (removedSlots[k])
                removedFiles.add (partFile (files[k], parts.load()).getFullPathName());

        struct stat st {};
        folderRemoved = syncFd >= 0 && ::fstat (syncFd, &st) == 0 && st.st_nlink == 0;
        fail (Failure::filesRemoved);
    }

    return removedNow;
}

// Disk thread, once the files are closed and their headers declare what
// reached the disk: every file is cut to the frames of the shortest. A full
// disk cuts one file's last write short while another's went through (each
// file writes through a buffer of its own), and the files of a take must stay
// in step, with one length in the log.
void RecordingEngine::cutToShortest()
{
    const int numParts = parts.load();
    std::vector<std::vector<juce::int64>> lengths (files.size());
    auto shortest = std::numeric_limits<juce::int64>::max();

    for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
    {
        // A file that is not there (removed) holds no frame that could stay in step.
        if (slotInput[k] < 0 || removedSlots[k] || ! files[k].existsAsFile())
            continue;

        juce::int64 total = 0;

        for (int p = 1; p <= numParts; ++p)
        {
            const auto part = partFile (files[k], p);
            const auto frames = part.existsAsFile() ? wavrepair::framesDeclared (part) : (juce::int64) -1;

            if (frames < 0)
                break;

            lengths[k].push_back (frames);
            total += frames;
        }

        shortest = juce::jmin (shortest, total);
    }

    for (size_t k = 0; k < lengths.size(); ++k)
    {
        auto left = shortest;

        for (size_t p = 0; p < lengths[k].size(); ++p)
        {
            if (lengths[k][p] > left)
                wavrepair::cutToFrames (partFile (files[k], (int) p + 1), left);

            left -= juce::jmin (left, lengths[k][p]);
        }
    }
}

void RecordingEngine::closeFiles()
{
    syncFiles();
    findRemovedFiles();   // while the descriptors can still tell

    for (auto& w : writers)
        w.reset(); // completes the header and closes the file

    syncVolume();   // the last headers too

    if (syncFd >= 0)
        ::close (syncFd);

    syncFd = -1;

    if (writeFailedFlag.load())
        failWrite();

    // After a failed write a header can claim more than reached the disk;
    // then the files are brought to one length. A removed file's name is
    // left alone: what may be there now is not the take's.
    for (int p = 1; p <= parts.load(); ++p)
        for (size_t k = 0; k < files.size(); ++k)
            if (const auto part = partFile (files[k], p); ! removedSlots[k] && part.existsAsFile())
                wavrepair::trimToFileLength (part);

    cutToShortest();

    // The markers pressed during the take, as the last log handed over has
    // them, follow the audio of every file.
    takeHandedLog();

    // On a volume with a file size limit, each part gets the markers that
    // fall into it, from its own first sample.
    if (logContent != nullptr && ! logContent->markers.empty())
    {
        const auto all = logContent->cuePoints();

        for (int p = 1; p <= parts.load() && (size_t) p <= partStarts.size(); ++p)
        {
            const auto start = partStarts[(size_t) p - 1];
            const auto end = (size_t) p < partStarts.size() ? partStarts[(size_t) p] : std::numeric_limits<juce::int64>::max();
            std::vector<bwf::Marker> inPart;

            for (auto& m : all)
                if (m.position >= start && m.position < end)
                    inPart.push_back ({ m.position - start, m.label });

            for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
                if (const auto file = partFile (files[k], p); slotInput[k] >= 0 && ! removedSlots[k] && ! inPart.empty() && file.existsAsFile())
                    bwf::appendMarkers (file, inPart);
        }
    }

    std::fill (streams.begin(), streams.end(), nullptr);
}

// The log as the files are now: their length, overs and dropouts, and the
// ending (a failure's own, else the one handed over). The last one, once the
// files are closed, takes each file's length from its header.
void RecordingEngine::writeLog (bool last)
{
    takeHandedLog();

    if (logContent == nullptr || logOutput == nullptr || ! logOutput->isOpen())
        return;

    auto log = *logContent;
    log.samples = framesWritten;
    log.preRecorded = preRecordedFrames.load();

    for (size_t k = 0; k < log.files.size() && k < slotInput.size(); ++k)
    {
        log.files[k].opened = slotInput[k] >= 0;
        log.files[k].removed = removedSlots[k];
        log.files[k].overs = getOvers (k);
        log.files[k].parts = parts.load();
    }

    loggedDropouts = getDropoutCount();
    const int listed = juce::jmin (loggedDropouts, maxListedDropouts);
    log.dropouts.clear();

    for (int i = 0; i < listed; ++i)
        log.dropouts.push_back (getDropoutPosition (i));

    log.unlistedDropouts = loggedDropouts - listed;

    log.gaps.assign (writtenGaps.begin(), writtenGaps.begin() + (std::ptrdiff_t) juce::jmin (writtenGaps.size(), (size_t) TakeLog::maxListedGaps));
    log.gapCount = (int) writtenGaps.size();
    log.gapSamples = 0;

    for (auto& g : writtenGaps)
        log.gapSamples += g.length;

    log.highestBufferFill = juce::roundToInt (getHighestBufferFill() * 100.0f);

    // A failure's own words, unless the ending handed over already begins
    // with them (and says what follows).
    if (failure() != Failure::none && ! log.ending.startsWith (getFailureEnding()))
        log.ending = getFailureEnding();

    if (! last)
    {
        log.closing = log.ending.isNotEmpty();
        logOutput->write (log.toText(), true);
        return;
    }

    std::vector<std::pair<juce::File, juce::int64>> lengths;
    juce::WavAudioFormat wav;

    for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
    {
        if (slotInput[k] < 0 || removedSlots[k])
            continue;

        // A file that went on in parts holds them all.
        juce::int64 length = 0;

        for (int p = 1; p <= parts.load() && length >= 0; ++p)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (partFile (files[k], p)), true));
            length = reader != nullptr ? length + reader->lengthInSamples : (juce::int64) -1;
        }

        lengths.emplace_back (files[k], length);
    }

    log.setLengths (lengths);
    log.closing = false;

    if (log.ending.isEmpty())
        log.ending = "the recording was stopped";

    logOutput->finish (log.toText(), true);
}
