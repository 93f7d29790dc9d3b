// The capture callback. Runs on the audio device's thread: it never
// allocates, locks, waits or touches a widget.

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

    blocksSeen.fetch_add (1, std::memory_order_relaxed);

    // The engine copies the ticked channels into its FIFO while a take runs.
    recorder.process (buffer->getArrayOfReadPointers(), numChannels, info.startSample, n);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* level = channelLevels[ch];
        auto* follower = channelFollowers[ch];

        if (level != nullptr && follower != nullptr)
        {
            const float* samples = buffer->getReadPointer (ch, info.startSample);
            float largest = 0.0f;

            for (int s = 0; s < n; ++s)
            {
                follower->process (samples[s]);
                largest = juce::jmax (largest, follower->lastMagnitude);
            }

            level->store (follower->envelope, std::memory_order_relaxed);

            // The largest sample since the meter job last took it (it resets it to 0).
            if (auto* peak = channelPeaks[ch])
            {
                float held = peak->load (std::memory_order_relaxed);

                while (largest > held && ! peak->compare_exchange_weak (held, largest, std::memory_order_relaxed))
                {
                }
            }
        }
    }

    info.clearActiveBufferRegion();
}
