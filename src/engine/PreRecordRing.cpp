/*
 * Keeps the newest frames of the chosen inputs in one allocation, a stretch of `capacity` floats
 * per channel. All channels share one write position, so a frame has the same offset in each.
 * keep() takes remainders by `capacity`, so allocate() must have made it nonzero first. Dropouts
 * are stored by running frame total, which wrapping leaves valid.
 */
#include "engine/PreRecordRing.h"
#include "logic/PreRecord.h"
#include "engine/RingCopy.h"

bool PreRecordRing::allocate (const std::vector<int>& wanted, double sampleRate, double seconds)
{
    const auto frames = prerecord::framesFor (seconds, sampleRate);
    const auto numChannels = (int) wanted.size();
    const bool any = frames > 0 && numChannels > 0;
    const bool fits = prerecord::bytesFor (seconds, numChannels, sampleRate) <= prerecord::maxBytes;

    // The old memory goes back first.
    std::vector<float>().swap (storage);
    storage.assign (any && fits ? (size_t) frames * (size_t) numChannels : 0, 0.0f);
    channels = any && fits ? wanted : std::vector<int>();
    data.resize (channels.size());

    for (size_t i = 0; i < channels.size(); ++i)
        data[i] = storage.data() + i * (size_t) frames;

    capacity = any && fits ? (int) frames : 0;
    rate = sampleRate;
    empty();
    // Asking for nothing counts as success; only a request over the limit returns false.
    return fits || ! any;
}

void PreRecordRing::empty() noexcept
{
    writePos = 0;
    fill = 0;
    kept = 0;
    total = 0;
    dropoutsNoted = 0;
    endFrame = -1;
}

void PreRecordRing::keep (const float* const* inputs, int numInputs, int startSample, int numSamples,
                          bool dropoutBefore, juce::int64 deviceFrame) noexcept
{
    // Noted before `total` grows, so the position is this block's first frame.
    if (dropoutBefore)
        dropouts[(size_t) dropoutsNoted++ % dropouts.size()] = total;

    total += numSamples;

    // A block longer than the ring: only its last frames count.
    const int skip = juce::jmax (0, numSamples - capacity);
    const int count = numSamples - skip;
    // With capacity 10, writePos 8 and count 5, 2 frames go to the end and 3 to the start.
    const int first = juce::jmin (count, capacity - writePos);

    for (size_t i = 0; i < channels.size(); ++i)
    {
        const int ch = channels[i];
        const float* src = ch < numInputs && inputs[ch] != nullptr ? inputs[ch] + startSample + skip : nullptr;
        copyIntoRing (data[i], writePos, first, 0, count - first, src);
    }

    writePos = (writePos + count) % capacity;
    fill = juce::jmin (capacity, fill + count);
    kept.store (fill, std::memory_order_relaxed);
    endFrame = deviceFrame >= 0 ? deviceFrame + numSamples : -1;
}

void PreRecordRing::dropoutsInNewest (int frames, std::vector<juce::int64>& positions) const
{
    // With total 1000 and 300 frames wanted, the first is 700; a dropout at 750 is returned as 50.
    const auto firstKept = total - frames;

    for (int i = juce::jmax (0, dropoutsNoted - (int) dropouts.size()); i < dropoutsNoted; ++i)
        if (const auto position = dropouts[(size_t) i % dropouts.size()]; position >= firstKept)
            positions.push_back (position - firstKept);
}

int PreRecordRing::indexOf (int inputChannel) const noexcept
{
    // The last one that keeps it.
    for (auto i = (int) channels.size(); --i >= 0;)
        if (channels[(size_t) i] == inputChannel)
            return i;

    return -1;
}
