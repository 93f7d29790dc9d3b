#include "RecordingEngine.h"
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

        while (! finishRequested.load())
        {
            if (ok && ! engine.holdDiskThread.load())
            {
                ok = engine.drain (false);

                if (ok && Clock::now() - lastSync >= std::chrono::milliseconds (syncIntervalMs))
                {
                    ok = engine.syncFiles();
                    lastSync = Clock::now();
                }

                if (! ok)
                    continue;

                // Far behind: go on at once rather than sleep.
                if (engine.fifo->getNumReady() > engine.fifoCapacity / 4)
                    continue;
            }

            wait (pollIntervalMs);
        }

        if (ok)
            engine.drain (true);

        engine.closeFiles();

        // Finished cleanly: nothing to recover at the next start.
        if (engine.note != juce::File())
            engine.note.deleteFile();

        engine.filesOpen = false;
    }

    std::atomic<bool> finishRequested { false };

private:
    RecordingEngine& engine;
};

//==============================================================================
RecordingEngine::RecordingEngine() = default;

RecordingEngine::~RecordingEngine()
{
    stop();
    waitUntilFinalised();
}

void RecordingEngine::fail (Failure f) noexcept
{
    auto expected = Failure::none;
    failureState.compare_exchange_strong (expected, f);
    recording = false;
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

    juce::WavAudioFormat wav;
    juce::StringArray failedFiles;
    const int bytesPerSample = take.bitsPerSample / 8;
    int openFiles = 0;

    for (size_t k = 0; k < numSlots; ++k)
    {
        const auto& file = take.files[k];
        std::unique_ptr<juce::AudioFormatWriter> writer;

        file.deleteFile();
        std::unique_ptr<juce::FileOutputStream> fileStream (file.createOutputStream (65536));

        if (fileStream != nullptr && fileStream->openedOk())
        {
            auto stream = std::make_unique<CheckedOutputStream> (std::move (fileStream), *this);

            if (auto* w = wav.createWriterFor (stream.get(), take.sampleRate, 1, take.bitsPerSample, {}, 0))
            {
                streams[k] = stream.release(); // now owned by the writer
                writer.reset (w);
                slotInput[k] = take.slotChannels[k];
                ++openFiles;
            }
        }

        if (writer == nullptr)
            failedFiles.add (file.getFullPathName());

        writers.push_back (std::move (writer));
    }

    // Every buffer of the take, allocated and touched before the audio thread sees it.
    fifoCapacity = juce::jmax (1, (int) (take.sampleRate * fifoSeconds)) + 1;
    fifoStorage.assign (numSlots * (size_t) fifoCapacity, 0.0f);
    slotData.resize (numSlots);

    for (size_t k = 0; k < numSlots; ++k)
        slotData[k] = fifoStorage.data() + k * (size_t) fifoCapacity;

    fifo = std::make_unique<juce::AbstractFifo> (fifoCapacity);
    intBuffer.assign (chunkFrames, 0);

    numOpenFiles = openFiles;
    bytesPerFrame = (juce::int64) bytesPerSample * openFiles;
    bytesRecorded = 0;
    samplesRecorded = 0;
    failureState = Failure::none;
    holdDiskThread = false;

    if (note != juce::File())
        takerecovery::writeNote (note, files);

    diskThread = std::make_unique<DiskThread> (*this);
    filesOpen = true;
    diskThread->startThread (juce::Thread::Priority::highest);

    recording = true; // publishes the take to the audio thread
    return failedFiles;
}

void RecordingEngine::stop()
{
    recording = false;

    // A callback that saw the flag still set may be copying a block: let it
    // finish, so that its block is in the FIFO before the last drain.
    while (callbacksInside.load() != 0)
        std::this_thread::yield();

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

//==============================================================================
void RecordingEngine::process (const float* const* inputs, int numInputs, int startSample, int numSamples) noexcept
{
    callbacksInside.fetch_add (1);

    if (recording.load() && numSamples > 0)
    {
        int start1, size1, start2, size2;
        fifo->prepareToWrite (numSamples, start1, size1, start2, size2);

        if (size1 + size2 < numSamples)
        {
            fail (Failure::fellBehind);
        }
        else
        {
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
            samplesRecorded.fetch_add (numSamples, std::memory_order_relaxed);
            bytesRecorded.fetch_add (bytesPerFrame * numSamples, std::memory_order_relaxed);
        }
    }

    callbacksInside.fetch_sub (1);
}

//==============================================================================
// Disk thread.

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
            fail (Failure::writeFailed);
            return false;
        }
    }

    return true;
}

bool RecordingEngine::writeSlots (int start, int count)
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
        const float* src = slotData[k] + start;
        int* dest = intBuffer.data();

        for (int i = 0; i < count; ++i)
        {
            const double s = src[i];
            dest[i] = s <= -1.0 ? std::numeric_limits<int>::min()
                    : s >= 1.0  ? std::numeric_limits<int>::max()
                                : juce::roundToInt (std::numeric_limits<int>::max() * s);
        }

        const int* channels[] = { dest, nullptr };

        if (! writer->write (channels, count))
            return false;
    }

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
        fail (Failure::writeFailed);
        return false;
    }

    return true;
}

void RecordingEngine::closeFiles()
{
    syncFiles();

    for (auto& w : writers)
        w.reset(); // completes the header and closes the file

    if (writeFailedFlag.load())
        fail (Failure::writeFailed);

    // After a failed write a header can claim more than reached the disk.
    for (auto& file : files)
        if (file.existsAsFile())
            wavrepair::trimToFileLength (file);

    std::fill (streams.begin(), streams.end(), nullptr);
}
