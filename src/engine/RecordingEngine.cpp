#include "RecordingEngine.h"
#include "BroadcastWav.h"
#include "PreRecord.h"
#include "TakeRecovery.h"
#include "WavRepair.h"

#include <limits>
#include <thread>

//==============================================================================
// A file stream that remembers when a write, seek or sync failed (a full
// disk): JUCE's WAV writer does not report every failure of its stream.
class RecordingEngine::CheckedOutputStream  : public juce::OutputStream
{
public:
    CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> target, RecordingEngine& e)
        : stream (std::move (target)), engine (e)
    {
    }

    // Writes out the buffer and syncs the file's data and size to the device.
    void flush() override                          { stream->flush(); check (true); }
    bool setPosition (juce::int64 position) override { return check (stream->setPosition (position)); }
    juce::int64 getPosition() override             { return stream->getPosition(); }
    bool write (const void* data, size_t numBytes) override { return check (stream->write (data, numBytes)); }

private:
    bool check (bool ok)
    {
        if (! ok || stream->getStatus().failed())
        {
            // The first reason is kept, before the flag that publishes it.
            if (! engine.writeFailedFlag.load())
                engine.writeFailureText = stream->getStatus().getErrorMessage();

            engine.writeFailedFlag = true;
            return false;
        }

        return true;
    }

    std::unique_ptr<juce::FileOutputStream> stream;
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
            bool working = ok && ! engine.holdDiskThread.load();

            if (working)
            {
                ok = engine.drain (false);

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
    : livePositions (new std::atomic<juce::int64>[(size_t) maxListedDropouts])
{
}

RecordingEngine::~RecordingEngine()
{
    stop();
    waitUntilFinalised();
    delete pendingLog.exchange (nullptr);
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
            return "the disk did not keep up (disk write error)";

        case Failure::writeFailed:
        {
            if (wasDiskFull())
                return "the disk was full";

            const auto reason = getWriteFailureText().substring (0, 200);
            return "a write to the disk failed" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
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

    // The take's counts and log, from nothing.
    framesWritten = 0;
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

    // The streams now, the writers once the time of the first sample is
    // known: their headers say it.
    std::vector<std::unique_ptr<CheckedOutputStream>> openStreams (numSlots);

    for (size_t k = 0; k < numSlots; ++k)
    {
        const auto& file = take.files[k];

        // A file that cannot be removed is not recorded: JUCE's file stream
        // would append to it.
        std::unique_ptr<juce::FileOutputStream> fileStream;

        if (file.deleteFile() && ! file.exists())
            fileStream = file.createOutputStream (65536);

        if (fileStream != nullptr && fileStream->openedOk())
        {
            openStreams[k] = std::make_unique<CheckedOutputStream> (std::move (fileStream), *this);
            slotInput[k] = take.slotChannels[k];
            ++openFiles;
        }
        else
        {
            failedFiles.add (file.getFullPathName());
        }
    }

    writers.resize (numSlots);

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
    fifoCapacity = juce::jmax (1, (int) (take.sampleRate * fifoSeconds)) + 1;
    fifoStorage.assign (numSlots * (size_t) fifoCapacity, 0.0f);
    slotData.resize (numSlots);

    for (size_t k = 0; k < numSlots; ++k)
        slotData[k] = fifoStorage.data() + k * (size_t) fifoCapacity;

    fifo = std::make_unique<juce::AbstractFifo> (fifoCapacity);
    intBuffer.assign (chunkFrames, 0);
    chunkSources.assign (numSlots, nullptr);

    numOpenFiles = openFiles;
    bytesPerFrame = (juce::int64) bytesPerSample * openFiles;
    takeRate = take.sampleRate;
    bytesRecorded = 0;
    samplesRecorded = 0;
    preRecordedFrames = 0;
    failureState = Failure::none;
    diskFull = false;
    holdDiskThread = false;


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

    bwf::Stamp stamp;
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

        stamp.track = stamp.takeTracks[k];
        stamp.fileUid = juce::Uuid().toString().toUpperCase();
        streams[k] = openStreams[k].get();
        writers[k] = std::make_unique<bwf::Writer> (openStreams[k].release(), stamp); // owns the stream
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

        if (size1 + size2 < numSamples)
        {
            fail (Failure::fellBehind);
        }
        else
        {
            if (dropoutBefore)
                noteDropout();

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
        }
    }

    callbacksInside.fetch_sub (1);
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
        const int ready = juce::jmin (fifo->getNumReady(), left, chunkFrames);

        if (ready == 0)
            return true;

        int start1, size1, start2, size2;
        fifo->prepareToRead (ready, start1, size1, start2, size2);
        left -= size1 + size2;

        const bool ok = writeSlots (start1, size1) && writeSlots (start2, size2);
        fifo->finishedRead (size1 + size2);

        if (! ok || writeFailedFlag.load())
        {
            failWrite();
            return false;
        }
    }

    return true;
}

bool RecordingEngine::writeSlots (int start, int count)
{
    for (size_t k = 0; k < chunkSources.size(); ++k)
        chunkSources[k] = slotData[k] + start;

    return writeChunk (count);
}

// Writes `count` frames of each slot from chunkSources.
bool RecordingEngine::writeChunk (int count)
{
    if (count <= 0)
        return true;

    for (size_t k = 0; k < writers.size(); ++k)
    {
        auto* writer = writers[k].get();

        if (writer == nullptr)
            continue;

        // The same conversion as JUCE's writeFromFloatArrays, without its
        // allocations: full scale is clipped, the rest rounded.
        const float* src = chunkSources[k];
        int* dest = intBuffer.data();

        if (src == nullptr)
        {
            std::fill (dest, dest + count, 0);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                // An over: the first in its span of the file counts.
                if (std::abs (src[i]) >= TakeLog::overThreshold)
                {
                    const auto span = (framesWritten + i) / overSpanFrames;

                    if (span != lastOverSpan[k])
                    {
                        lastOverSpan[k] = span;
                        overs[k].fetch_add (1, std::memory_order_relaxed);
                    }
                }

                const double s = src[i];
                dest[i] = s <= -1.0 ? std::numeric_limits<int>::min()
                        : s >= 1.0  ? std::numeric_limits<int>::max()
                                    : juce::roundToInt (std::numeric_limits<int>::max() * s);
            }
        }

        const int* channels[] = { dest, nullptr };

        if (! writer->write (channels, count))
            return false;
    }

    framesWritten += count;
    return true;
}

bool RecordingEngine::syncFiles()
{
    for (size_t k = 0; k < writers.size(); ++k)
    {
        if (writers[k] == nullptr)
            continue;

        writers[k]->flush();   // the header now declares everything written
        streams[k]->flush();   // data, header and size reach the device
    }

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

void RecordingEngine::closeFiles()
{
    syncFiles();

    for (auto& w : writers)
        w.reset(); // completes the header and closes the file

    if (writeFailedFlag.load())
        failWrite();

    // After a failed write a header can claim more than reached the disk.
    for (auto& file : files)
        if (file.existsAsFile())
            wavrepair::trimToFileLength (file);

    // The markers pressed during the take, as the last log handed over has
    // them, follow the audio of every file.
    takeHandedLog();

    if (logContent != nullptr && ! logContent->markers.empty())
        for (size_t k = 0; k < files.size() && k < slotInput.size(); ++k)
            if (slotInput[k] >= 0 && files[k].existsAsFile())
                bwf::appendMarkers (files[k], logContent->cuePoints());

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
        log.files[k].overs = getOvers (k);
    }

    loggedDropouts = getDropoutCount();
    const int listed = juce::jmin (loggedDropouts, maxListedDropouts);
    log.dropouts.clear();

    for (int i = 0; i < listed; ++i)
        log.dropouts.push_back (getDropoutPosition (i));

    log.unlistedDropouts = loggedDropouts - listed;

    if (failure() != Failure::none)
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
        if (slotInput[k] < 0)
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (files[k]), true));
        lengths.emplace_back (files[k], reader != nullptr ? reader->lengthInSamples : (juce::int64) -1);
    }

    log.setLengths (lengths);
    log.closing = false;

    if (log.ending.isEmpty())
        log.ending = "the recording was stopped";

    logOutput->finish (log.toText(), true);
}
