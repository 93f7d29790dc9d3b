/*
 * Turns the state of the pre-record ring into the take's first frames and their time, and sizes
 * the FIFO and the file parts. What fromRing() returns goes on into firstSample(), whose time to
 * the microsecond rests on its beginsWhereAsked and framesLate.
 */
#include "engine/TakeStart.h"

#include <cmath>

namespace takestart
{
    FromRing fromRing (const Ring& ring, double sampleRate, juce::int64 firstFrame, juce::int64 maxFrames)
    {
        const bool usable = ring.armed && ring.sampleRate == sampleRate;
        FromRing result;
        auto frames = (juce::int64) ring.fill;

        if (firstFrame >= 0)
        {
            // Begun at a frame: the ring's frames before it are left out.
            const bool counted = usable && ring.endFrame >= 0;
            // The ring's oldest frame. With endFrame 1000 and fill 400 it is 600: asking for 700
            // takes 300 frames, asking for 500 takes all 400 and is 100 late.
            const auto ringStart = ring.endFrame - ring.fill;
            result.beginsWhereAsked = counted;

            if (! counted || firstFrame >= ring.endFrame)
                frames = 0;   // no ring, one whose frames were not counted, or all before it: live frames only
            else if (firstFrame >= ringStart)
                frames = ring.endFrame - firstFrame;
            else
                result.framesLate = ringStart - firstFrame;   // the ring begins later: all of it
        }
        else if (maxFrames >= 0)
        {
            frames = juce::jmin (frames, maxFrames);
        }

        // An unusable ring gives nothing on either path. The count never exceeds fill, so it fits
        // an int.
        result.frames = usable && frames > 0 ? (int) frames : 0;
        return result;
    }

    FirstSample firstSample (juce::Time publishedAt, juce::int64 preRecorded, int inputLatencyFrames, double sampleRate,
                             const FromRing& ring, juce::int64 askedMicros)
    {
        const auto earlierFrames = (double) preRecorded + juce::jmax (0, inputLatencyFrames);
        FirstSample result;
        result.time = publishedAt - juce::RelativeTime::milliseconds ((juce::int64) std::llround (earlierFrames * 1000.0 / sampleRate));

        if (ring.beginsWhereAsked && askedMicros >= 0)
        {
            result.micros = askedMicros + (juce::int64) std::llround ((double) ring.framesLate * 1.0e6 / sampleRate);
            // Replaces the estimate above, so that both fields tell the same instant.
            result.time = juce::Time (result.micros / 1000);
        }

        return result;
    }

    int fifoCapacity (int bufferFrames, double sampleRate, int defaultSeconds)
    {
        return (bufferFrames > 0 ? bufferFrames : juce::jmax (1, (int) (sampleRate * defaultSeconds))) + 1;
    }

    juce::int64 partLimitFrames (juce::int64 maxFileBytes, int bytesPerSample, juce::int64 headerRoom)
    {
        // At least 1, because 0 stands for no limit. 1000 bytes with 100 kept for the header and 3
        // per sample give 300 frames.
        return maxFileBytes > 0 ? juce::jmax ((juce::int64) 1, (maxFileBytes - headerRoom) / bytesPerSample) : 0;
    }
}
