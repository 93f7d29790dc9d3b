// The recording engine: a take's start and end, the pre-record ring's set-up,
// and what the other threads read of a take (RecordingEngineAudio.cpp: the
// audio thread's part; RecordingEngineDisk.cpp and RecordingEngineFiles.cpp:
// the disk thread's).
#include "RecordingEngineParts.h"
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
RecordingEngine::RecordingEngine()
    : gapPositions (new std::atomic<juce::int64>[(size_t) gapRingSize]),
      gapLengths (new std::atomic<juce::int64>[(size_t) gapRingSize]),
      livePositions (new std::atomic<juce::int64>[(size_t) maxListedDropouts]),
      liveMissing (new std::atomic<juce::int64>[(size_t) maxListedDropouts]),
      liveSuspected (new std::atomic<bool>[(size_t) maxListedDropouts])
{
}

// The owner destroys an engine only once its files are closed, or on a
// thread that may wait for them (see RecorderCore's destructor).
RecordingEngine::~RecordingEngine()
{
    stop();

    while (! waitUntilFinalised (1000)) {}
    delete pendingLog.exchange (nullptr);

    if (syncFd >= 0)
        ::close (syncFd);
}

// The take stops before the failure is published: whoever sees the failure
// sees a take that no longer records.
void RecordingEngine::fail (Failure f) noexcept
{
    recording = false;
    auto expected = Failure::none;
    failureState.compare_exchange_strong (expected, f);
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
    return (int) preDropouts.size() + foundDropouts.load (std::memory_order_acquire) + liveDropouts.load (std::memory_order_acquire);
}

juce::int64 RecordingEngine::getDropoutPosition (int index) const noexcept
{
    return getDropout (index).position;
}

// In the order: the pre-recorded frames', those found by the clock, those
// the audio thread noted.
TakeLog::DropoutDetail RecordingEngine::getDropout (int index) const noexcept
{
    const auto pre = (int) preDropouts.size();

    if (index < pre)
        return { preDropouts[(size_t) index], -1, false };

    index -= pre;
    const auto found = foundDropouts.load (std::memory_order_acquire);

    if (index < found)
        return { foundPositions[(size_t) index].load (std::memory_order_relaxed), foundMissing[(size_t) index].load (std::memory_order_relaxed), false };

    index -= found;
    return { preRecordedFrames.load() + livePositions[(size_t) index].load (std::memory_order_relaxed),
             liveMissing[(size_t) index].load (std::memory_order_relaxed),
             liveSuspected[(size_t) index].load (std::memory_order_relaxed) };
}

void RecordingEngine::noteFoundDropout (juce::int64 position, juce::int64 missing) noexcept
{
    const auto n = foundDropouts.load (std::memory_order_relaxed);

    if (n >= maxFoundDropouts)
        return;

    foundPositions[(size_t) n].store (position, std::memory_order_relaxed);
    foundMissing[(size_t) n].store (missing, std::memory_order_relaxed);
    foundDropouts.store (n + 1, std::memory_order_release);
}

juce::int64 RecordingEngine::takePositionOf (juce::int64 deviceFrame) const noexcept
{
    const auto first = firstLiveDeviceFrame.load (std::memory_order_acquire);
    return first < 0 ? -1 : preRecordedFrames.load() + (deviceFrame - first);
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
    foundDropouts = 0;
    endSamples = -1;
    silentRunStart = -1;
    silentRunFrames = 0;
    audioInTake = false;
    firstLiveDeviceFrame = -1;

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
    liveFrom = take.firstFrame;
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
    framesLate = 0;
    bool beginsWhereAsked = false;

    // A take that begins at a given frame: the ring's frames before it are
    // left out, and so are live ones still to come before it.
    if (take.firstFrame >= 0)
    {
        const bool ringCounted = preArmed.load() && preRate == take.sampleRate && keptEndFrame >= 0;
        const auto ringEnd = ringCounted ? keptEndFrame : (juce::int64) -1;
        const auto ringStart = ringCounted ? keptEndFrame - preFill : (juce::int64) -1;
        beginsWhereAsked = ringCounted;

        if (ringCounted && take.firstFrame >= ringEnd)
        {
            preFill = 0;   // all before it: the take begins with a coming block
        }
        else if (ringCounted && take.firstFrame >= ringStart)
        {
            preFill = (int) (ringEnd - take.firstFrame);
        }
        else if (ringCounted)
        {
            framesLate = ringStart - take.firstFrame;   // the ring begins later: all of it
        }
        else
        {
            preFill = 0;   // no ring, or one whose frames were not counted: live frames only
        }
    }

    if (take.firstFrame < 0 && take.maxPreRecordFrames >= 0)
        preFill = (int) juce::jmin ((juce::int64) preFill, take.maxPreRecordFrames);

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
    keptEndFrame = -1;

    // Every file of the take begins at the same sample, the pre-recorded
    // ones included: one time for all.
    const auto earlierFrames = (double) preRecordedFrames.load() + juce::jmax (0, take.inputLatencyFrames);
    firstSampleTime = publishedAt - juce::RelativeTime::milliseconds ((juce::int64) std::llround (earlierFrames * 1000.0 / take.sampleRate));
    juce::int64 firstSampleMicros = -1;

    // Begun at a frame whose time the caller knows: that time, to the
    // sample (later by the frames the ring no longer held).
    if (beginsWhereAsked && take.firstSampleMicros >= 0)
    {
        firstSampleMicros = take.firstSampleMicros + (juce::int64) std::llround ((double) framesLate * 1.0e6 / take.sampleRate);
        firstSampleTime = juce::Time (firstSampleMicros / 1000);
    }

    auto& stamp = takeStamp;
    stamp = {};
    stamp.project = take.project;
    stamp.take = take.takeNumber;
    stamp.takeReference = bwf::takeReference (firstSampleTime);
    stamp.firstSample = firstSampleTime;
    stamp.firstSampleMicros = firstSampleMicros;
    stamp.sampleRate = take.sampleRate;
    stamp.bitsPerSample = take.bitsPerSample;
    stamp.clock = take.log.clock;
    stamp.board = take.log.board;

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

bool RecordingEngine::waitUntilFinalised (int timeoutMs)
{
    if (diskThread != nullptr)
    {
        if (! diskThread->waitForThreadToExit (timeoutMs))
            return false;

        diskThread.reset();
    }

    return true;
}

bool RecordingEngine::isFinalising() const
{
    return diskThread != nullptr && diskThread->isThreadRunning();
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

    // The thread's last step was to clear filesOpen: it is ending, if not
    // gone. It is let go once it has returned; never waited for.
    if (diskThread != nullptr && ! diskThread->isThreadRunning())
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
    keptEndFrame = -1;
    preArmed = preCapacity > 0;
    return fits || ! wanted;
}
