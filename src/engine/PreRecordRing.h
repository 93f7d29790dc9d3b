#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <vector>

//==============================================================================
// Pre-record's memory: while no take runs, the last frames of each kept
// input channel, the dropouts the device had in them, and (where the device
// counts its frames) the device's frame after the newest. A take begins with
// its newest frames (see takestart::fromRing()).
//
// Who may touch it is the engine's to say (see RecordingEngine.h): the
// message thread sets it up with no callback inside and no disk thread
// reading it, the audio thread keeps blocks in it between takes, the disk
// thread reads a take's first frames out of it. keptFrames() may be read on
// any thread.
class PreRecordRing
{
public:
    // Rebuilds the memory from empty for `seconds` of `channels` at
    // `sampleRate`, every sample allocated and touched here; 0 seconds or no
    // channel frees it. False, keeping nothing, when that would take more than
    // prerecord::maxBytes.
    bool allocate (const std::vector<int>& channels, double sampleRate, double seconds);

    // What it holds lies before a take: it fills again from empty.
    void empty() noexcept;

    // Audio thread: the block joins the ring over its oldest frames.
    // `deviceFrame`: the device's count of frames before the block, -1 when
    // it is not counted.
    void keep (const float* const* inputs, int numInputs, int startSample, int numSamples,
               bool dropoutBefore, juce::int64 deviceFrame) noexcept;

    // The position in the ring of the first of its newest `frames` frames.
    int startOfNewest (int frames) const noexcept    { return (writePos - frames + capacity) % capacity; }

    // The dropouts in its newest `frames` frames (of the last ones noted,
    // oldest first), in frames from the first of them.
    void dropoutsInNewest (int frames, std::vector<juce::int64>& positions) const;

    // The ring's channel that keeps input `inputChannel`, or -1.
    int indexOf (int inputChannel) const noexcept;

    const float* channel (int index) const noexcept   { return data[(size_t) index]; }
    int getCapacity() const noexcept                   { return capacity; }
    double getSampleRate() const noexcept              { return rate; }
    int getFill() const noexcept                       { return fill; }

    // The device's frame after the newest, -1 when not counted.
    juce::int64 getEndFrame() const noexcept           { return endFrame; }

    juce::int64 getBytes() const noexcept              { return (juce::int64) storage.size() * (juce::int64) sizeof (float); }
    juce::int64 keptFrames() const noexcept            { return kept.load (std::memory_order_relaxed); }

    // The dropouts noted, at most.
    static constexpr size_t maxDropouts = 256;

private:
    std::vector<float> storage;
    std::vector<float*> data;
    std::vector<int> channels;
    double rate = 0.0;
    int capacity = 0;
    int writePos = 0, fill = 0;
    juce::int64 total = 0;                               // frames that passed the ring since it was emptied
    std::array<juce::int64, maxDropouts> dropouts {};    // the last dropouts there, at their `total`
    int dropoutsNoted = 0;
    juce::int64 endFrame = -1;
    std::atomic<juce::int64> kept { 0 };
};
