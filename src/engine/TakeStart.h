#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
// What a take's start makes of its inputs, as pure functions: the engine's
// start() (RecordingEngine.cpp) follows them.
namespace takestart
{
    // The pre-record ring as a take finds it.
    struct Ring
    {
        bool armed = false;             // it keeps audio
        double sampleRate = 0.0;
        int fill = 0;                   // frames it holds
        juce::int64 endFrame = -1;      // the device's frame after its newest, -1: not counted
    };

    // What the take takes from the ring.
    struct FromRing
    {
        int frames = 0;                 // its newest frames that begin the take
        juce::int64 framesLate = 0;     // for a take that begins at a frame: the frames
                                        // before the ring's oldest, which it no longer held
        bool beginsWhereAsked = false;  // begun at a frame the ring counted

        bool operator== (const FromRing& o) const noexcept
        {
            return frames == o.frames && framesLate == o.framesLate && beginsWhereAsked == o.beginsWhereAsked;
        }
    };

    // A take at `sampleRate` begins with the ring's frames only when the ring
    // runs at that rate. One that begins at the device's frame `firstFrame`
    // (>= 0) takes those of the ring's frames from there on, and only from a
    // ring whose frames were counted; else (firstFrame -1) all it holds, at
    // most `maxFrames` of them (-1: no limit).
    FromRing fromRing (const Ring& ring, double sampleRate, juce::int64 firstFrame, juce::int64 maxFrames);

    // The wall clock at the take's first sample.
    struct FirstSample
    {
        juce::Time time;
        juce::int64 micros = -1;        // to the microsecond, -1 where not known that well
    };

    // The take was published to the audio thread at `publishedAt`: its first
    // live block's first sample came in through the device's input latency,
    // after the `preRecorded` frames from the ring. A take begun where it
    // asked, at a frame whose time the caller knows (`askedMicros` >= 0), has
    // that time to the microsecond, later by the frames the ring no longer held.
    FirstSample firstSample (juce::Time publishedAt, juce::int64 preRecorded, int inputLatencyFrames, double sampleRate,
                             const FromRing& ring, juce::int64 askedMicros);

    // The FIFO's size in frames for a buffer of `bufferFrames` (0: of
    // `defaultSeconds` at `sampleRate`), one more than it can hold.
    int fifoCapacity (int bufferFrames, double sampleRate, int defaultSeconds);

    // Frames a part of a file may hold on a volume whose files may be at most
    // `maxFileBytes` (0: no limit, 0 frames), with `headerRoom` kept for
    // the header.
    juce::int64 partLimitFrames (juce::int64 maxFileBytes, int bytesPerSample, juce::int64 headerRoom);
}
