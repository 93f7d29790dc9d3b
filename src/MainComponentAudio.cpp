// The capture callback. Runs on the audio device's thread: it never
// allocates, waits or touches a widget.

#include "MainComponent.h"

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (isClosing.load())
        return;

    auto* buffer = info.buffer;
    const int numChannels = buffer->getNumChannels();
    const int n = info.numSamples;

    if (numChannels == 0)
        return;

    // Writers are only used while this lock is held. doStop() clears
    // isRecording and then takes the lock once, so no writer is deleted while
    // a block is being written. The callback only tries the lock: if it is
    // taken, a stop is under way and there is nothing to write anyway.
    const juce::ScopedTryLock writeLock (audioWriteLock);
    const bool canWrite = writeLock.isLocked();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = buffer->getReadPointer (ch, info.startSample);

        auto* level = channelLevels[ch];
        auto* follower = channelFollowers[ch];

        if (level != nullptr && follower != nullptr)
        {
            for (int s = 0; s < n; ++s)
                follower->process (samples[s]);

            level->store (follower->envelope, std::memory_order_relaxed);
        }

        if (canWrite && isRecording.load() && ch < (int) recordSlots.size())
        {
            const int slot = recordSlots[(size_t) ch];

            if (slot < 0)
                continue;

            if (auto* writer = threadedWriters[slot])
            {
                if (! writer->write (&samples, n))
                {
                    isRecording = false;
                    diskWriteError = true;
                    break;
                }

                bytesRecorded.fetch_add ((juce::int64) n * recordBytesPerSample, std::memory_order_relaxed);
            }
        }
    }

    info.clearActiveBufferRegion();
}
