// The recording engine on the audio thread: each block into the FIFO or the
// pre-record ring, its dropouts and the gaps where the FIFO had no room.
#include "engine/RecordingEngine.h"
#include "engine/RingCopy.h"

//==============================================================================
void RecordingEngine::process (const float* const* inputs, int numInputs, int startSample, int numSamples,
                               bool dropoutBefore, juce::int64 deviceFrame) noexcept
{
    callbacksInside.fetch_add (1);

    if (! takeActive.load())
    {
        if (numSamples > 0 && preArmed.load() && ! preBusy.load())
            preRing.keep (inputs, numInputs, startSample, numSamples, dropoutBefore, deviceFrame);
    }
    else if (recording.load() && numSamples > 0 && deviceFrame >= 0 && liveFrom >= deviceFrame + numSamples)
    {
        // All before the frame the take begins at.
    }
    else if (recording.load() && numSamples > 0)
    {
        // The take begins inside this block: a dropout before it is none of the take's.
        if (deviceFrame >= 0 && liveFrom > deviceFrame)
        {
            const auto skip = (int) (liveFrom - deviceFrame);
            startSample += skip;
            numSamples -= skip;
            dropoutBefore = false;
        }

        if (liveFrames == 0 && deviceFrame >= 0)
            firstLiveDeviceFrame.store (deviceFrame + startSample, std::memory_order_release);

        if (dropoutBefore)
            noteDropout();

        queueBlock (inputs, numInputs, startSample, numSamples);
    }

    callbacksInside.fetch_sub (1);
}

// During a take: the block into the FIFO, or into a gap where it has no room.
void RecordingEngine::queueBlock (const float* const* inputs, int numInputs, int startSample, int numSamples) noexcept
{
    int start1, size1, start2, size2;
    fifo->prepareToWrite (numSamples, start1, size1, start2, size2);

    // A gap ends only once the disk has made some room again: a disk
    // that has just come back from a stall is often slow for a moment
    // more, and a handful of blocks between two gaps helps nobody.
    if (size1 + size2 < numSamples || (inGap && fifo->getFreeSpace() < resumeRoom))
    {
        countGap (numSamples);
        return;
    }

    // The first block after a gap: the gap's length is final.
    if (inGap)
    {
        gapsClosed.store (gapsStarted.load (std::memory_order_relaxed), std::memory_order_release);
        inGap = false;
    }

    for (size_t k = 0; k < slotData.size(); ++k)
    {
        if (const int ch = slotInput[k]; ch >= 0)
            copyIntoRing (slotData[k], start1, size1, start2, size2,
                          ch < numInputs && inputs[ch] != nullptr ? inputs[ch] + startSample : nullptr);
    }

    fifo->finishedWrite (numSamples);
    followSilence (inputs, numInputs, startSample, numSamples);
    liveFrames += numSamples;
    samplesRecorded.fetch_add (numSamples, std::memory_order_relaxed);
    bytesRecorded.fetch_add (bytesPerFrame * numSamples, std::memory_order_relaxed);

    if (const int ready = fifo->getNumReady(); ready > highestReady.load (std::memory_order_relaxed))
        highestReady.store (ready, std::memory_order_relaxed);
}

// The FIFO has no room for a block: its frames become (part of) a gap that
// the disk thread fills with silence, and the take goes on.
void RecordingEngine::countGap (int numSamples) noexcept
{
    int started = gapsStarted.load (std::memory_order_relaxed);

    silentRunStart = -1;   // a gap is told as one, never as silence
    silentRunFrames = 0;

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

// During a take: a dropout at the start of the block about to go into the
// FIFO (or, with a position, at that place in the live frames).
void RecordingEngine::noteDropout (juce::int64 position, juce::int64 missing, bool suspected) noexcept
{
    const int n = liveDropouts.load (std::memory_order_relaxed);

    if (n < maxListedDropouts)
    {
        livePositions[(size_t) n].store (position >= 0 ? position : liveFrames, std::memory_order_relaxed);
        liveMissing[(size_t) n].store (missing, std::memory_order_relaxed);
        liveSuspected[(size_t) n].store (suspected, std::memory_order_relaxed);
    }

    liveDropouts.store (n + 1, std::memory_order_release);
}

// A stretch in which every recorded input is exactly zero, with audio
// before and after it, is a suspected dropout: a sound server that passes
// silence on for a source that was late says nothing else of it. An
// interface's inputs are seldom exactly zero all at once; a desk muted
// looks the same, hence "suspected". A block of audio is told from one of
// zeros at its first sample in nearly every case.
void RecordingEngine::followSilence (const float* const* inputs, int numInputs, int startSample, int numSamples) noexcept
{
    bool silent = true;

    for (size_t k = 0; k < slotInput.size() && silent; ++k)
    {
        const int ch = slotInput[k];

        if (ch < 0 || ch >= numInputs || inputs[ch] == nullptr)
            continue;

        const float* src = inputs[ch] + startSample;

        for (int i = 0; i < numSamples; ++i)
        {
            if (src[i] != 0.0f)
            {
                silent = false;
                break;
            }
        }
    }

    if (silent)
    {
        if (silentRunStart < 0)
            silentRunStart = liveFrames;

        silentRunFrames += numSamples;
        return;
    }

    if (silentRunStart >= 0 && audioInTake && silentRunFrames >= minSilentRunFrames)
        noteDropout (silentRunStart, silentRunFrames, true);

    silentRunStart = -1;
    silentRunFrames = 0;
    audioInTake = true;
}
