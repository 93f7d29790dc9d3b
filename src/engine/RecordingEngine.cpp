// The recording engine: a take's start and end, the pre-record ring's set-up,
// and what the other threads read of a take (RecordingEngineAudio.cpp: the
// audio thread's part; RecordingEngineDisk.cpp and RecordingEngineFiles.cpp:
// the disk thread's).
#include "engine/RecordingEngine.h"
#include "engine/BroadcastWavWriter.h"
#include "engine/CheckedOutputStream.h"
#include "engine/DiskThread.h"
#include "engine/TakeRecovery.h"

#include <fcntl.h>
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
    jassert (take.slotChannels.size() == take.files.size());

    resetTake (take);

    // The streams now, the writers once the time of the first sample is
    // known: their headers say it.
    juce::StringArray failedFiles;
    auto openStreams = openTakeStreams (take, failedFiles);

    // No file to write: no take.
    if (numOpenFiles == 0)
    {
        dropTake();
        return failedFiles;
    }

    allocateBuffers (take);
    prepareVolume (take);

    const auto publishedAt = publish (take);
    const auto ring = takeFromRing (take);
    stampTake (take, publishedAt, ring);
    startWriters (openStreams);

    diskThread = std::make_unique<DiskThread> (*this);
    filesOpen = true;
    diskThread->startThread (juce::Thread::Priority::highest);

    return failedFiles;
}

// The take's files, failures, counts and log, from nothing.
void RecordingEngine::resetTake (const Take& take)
{
    const auto numSlots = take.files.size();

    files = take.files;
    note = take.note;
    writers.clear();
    writers.resize (numSlots);
    streams.assign (numSlots, nullptr);
    slotInput.assign (numSlots, -1);
    takeRate = take.sampleRate;
    takeBits = take.bitsPerSample;

    writeFailedFlag = false;
    writeFailureText = {};
    removedSlots.assign (numSlots, false);
    removedFiles.clear();
    folderRemoved = false;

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
    preDropouts.reserve (PreRecordRing::maxDropouts);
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

    // Parts: every file goes on in a next one at the same frame.
    parts = 1;
    partFrames = 0;
    partStarts.assign (1, 0);
    partLimitFrames = takestart::partLimitFrames (take.maxFileBytes, take.bitsPerSample / 8, headerRoom);
}

// A stream for every slot whose file can be made; the paths of those that
// cannot go into `failedFiles`.
std::vector<std::unique_ptr<RecordingEngine::CheckedOutputStream>> RecordingEngine::openTakeStreams (const Take& take,
                                                                                                     juce::StringArray& failedFiles)
{
    std::vector<std::unique_ptr<CheckedOutputStream>> opened (take.files.size());
    numOpenFiles = 0;

    for (size_t k = 0; k < opened.size(); ++k)
    {
        if ((opened[k] = openStream (take.files[k])) != nullptr)
        {
            slotInput[k] = take.slotChannels[k];
            ++numOpenFiles;
        }
        else
        {
            failedFiles.add (take.files[k].getFullPathName());
        }
    }

    return opened;
}

void RecordingEngine::dropTake()
{
    writers.clear();
    std::fill (streams.begin(), streams.end(), nullptr);
    std::fill (slotInput.begin(), slotInput.end(), -1);
    numOpenFiles = 0;
    logOutput.reset();
}

// Every buffer of the take, allocated and touched before the audio thread
// sees it, and the counts the other threads read.
void RecordingEngine::allocateBuffers (const Take& take)
{
    const auto numSlots = take.files.size();

    fifoCapacity = takestart::fifoCapacity (take.bufferFrames, take.sampleRate, defaultBufferSeconds);
    fifoStorage.allocate (numSlots * (size_t) fifoCapacity);
    slotData.resize (numSlots);

    for (size_t k = 0; k < numSlots; ++k)
        slotData[k] = fifoStorage.data + k * (size_t) fifoCapacity;

    fifo = std::make_unique<juce::AbstractFifo> (fifoCapacity);
    resumeRoom = (fifoCapacity - 1) / resumeRoomFraction;
    fileBytes.assign ((size_t) chunkFrames * (size_t) (take.bitsPerSample / 8), 0);
    chunkSources.assign (numSlots, nullptr);

    bytesPerFrame = (juce::int64) (take.bitsPerSample / 8) * numOpenFiles;
    bytesRecorded = 0;
    samplesRecorded = 0;
    preRecordedFrames = 0;
    failureState = Failure::none;
    diskFull = false;
    holdDiskThread = false;
}

// One sync for the volume of the take's files once a second, and the note
// of them for a recovery.
void RecordingEngine::prepareVolume (const Take& take)
{
    if (syncFd >= 0)
        ::close (syncFd);

    syncFd = ::open (take.files.front().getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (note != juce::File())
        takerecovery::writeNote (note, files);
}

// Publishes the take to the audio thread: from the next block on, audio goes
// to the FIFO (`recording` first: a callback that sees the take active must
// see it recording). Returns when no callback that began before is still
// putting its block into the ring: the ring ends where the FIFO begins.
juce::Time RecordingEngine::publish (const Take& take)
{
    liveFrom = take.firstFrame;
    recording = true;
    takeActive = true;

    // The next block is the take's first live one: its first sample reached
    // the device at most a period before now, and came in through the
    // device's input latency.
    const auto publishedAt = juce::Time::getCurrentTime();
    waitForCallbacks();
    return publishedAt;
}

// The take's first frames out of the ring (for the disk thread to write
// first), with their dropouts; then the ring fills again from empty: what it
// holds now lies before the take.
takestart::FromRing RecordingEngine::takeFromRing (const Take& take)
{
    const auto ring = takestart::fromRing ({ preArmed.load(), preRing.getSampleRate(), preRing.getFill(), preRing.getEndFrame() },
                                           take.sampleRate, take.firstFrame, take.maxPreRecordFrames);
    slotPre.assign (take.files.size(), -1);
    framesLate = ring.framesLate;

    if (ring.frames > 0)
    {
        for (size_t k = 0; k < slotPre.size(); ++k)
            slotPre[k] = preRing.indexOf (take.slotChannels[k]);

        preRecordedStart = preRing.startOfNewest (ring.frames);
        preRecordedFrames = ring.frames;
        preRing.dropoutsInNewest (ring.frames, preDropouts);

        samplesRecorded.fetch_add (ring.frames, std::memory_order_relaxed);
        bytesRecorded.fetch_add (bytesPerFrame * ring.frames, std::memory_order_relaxed);
        preBusy = true; // the disk thread's until it has written them
    }

    preRing.empty();
    return ring;
}

// What every file of the take says of itself. Every file begins at the same
// sample, the pre-recorded ones included: one time for all.
void RecordingEngine::stampTake (const Take& take, juce::Time publishedAt, const takestart::FromRing& ring)
{
    const auto first = takestart::firstSample (publishedAt, preRecordedFrames.load(), take.inputLatencyFrames, take.sampleRate,
                                               ring, take.firstSampleMicros);
    firstSampleTime = first.time;

    auto& stamp = takeStamp;
    stamp = {};
    stamp.project = take.project;
    stamp.take = take.takeNumber;
    stamp.takeReference = bwf::takeReference (firstSampleTime);
    stamp.firstSample = firstSampleTime;
    stamp.firstSampleMicros = first.micros;
    stamp.sampleRate = take.sampleRate;
    stamp.bitsPerSample = take.bitsPerSample;
    stamp.clock = take.log.clock;
    stamp.board = take.log.board;

    for (size_t k = 0; k < take.files.size(); ++k)
        stamp.takeTracks.push_back ({ take.slotChannels[k] + 1, k < take.slotNames.size() ? take.slotNames[k] : juce::String(),
                                      take.files[k].getFileName() });
}

void RecordingEngine::startWriters (std::vector<std::unique_ptr<CheckedOutputStream>>& openStreams)
{
    for (size_t k = 0; k < openStreams.size(); ++k)
    {
        if (openStreams[k] == nullptr)
            continue;

        streams[k] = openStreams[k].get();
        writers[k] = std::make_unique<bwf::Writer> (openStreams[k].release(), stampOf (k, 1)); // owns the stream
    }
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

    const bool fits = preRing.allocate (channels, sampleRate, seconds);
    preArmed = preRing.getCapacity() > 0;
    return fits;
}
