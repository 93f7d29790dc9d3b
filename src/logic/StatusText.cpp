/*
 * Turns the raw figures of a recording (levels, bytes, milliseconds, file counts) into a meter
 * position and the texts shown to the user. Each function works from its arguments alone and keeps
 * no state, so the order of calls does not matter. The result of bytesPerSecond() is the divisor
 * that timeRemainingText() expects.
 */
#include "logic/StatusText.h"

#include <cmath>
#include <limits>

namespace status
{
    float meterLevel (float level, float minDb, float maxDb)
    {
        const float v = juce::jlimit (0.0f, 1.0f, level);
        // Silence has no finite dB value; the clamp below turns minus infinity into minDb. On a
        // scale of -60 to 0, a level of 0.5 is about -6.02 dB and gives about 0.9.
        float d = v > 0.0f ? 20.0f * std::log10 (v)
                           : -std::numeric_limits<float>::infinity();
        d = juce::jlimit (minDb, maxDb, d);
        // maxDb has to lie above minDb: equal bounds would divide by zero.
        return (d - minDb) / (maxDb - minDb);
    }

    juce::String diskSpaceText (float freeBytes)
    {
        juce::String text ("Disk space: ");

        if (freeBytes != 0.0f)
            text << juce::String (freeBytes / 1024.0f / 1024.0f, 2) << " Mb";

        return text;
    }

    juce::String timeRemainingText (float freeBytes, float bytesPerSecond)
    {
        juce::String text ("Time remaining (rec): ");

        if (bytesPerSecond > 0.0f)
        {
            const float t = freeBytes / bytesPerSecond;

            // The unit follows the size of t: 5400 seconds are shown as "1.50 Hours".
            if (t < 60.0f)
                text << juce::String (t) << " Sec";
            else if (t < 3600.0f)
                text << juce::String (t / 60.0f, 2) << " Min";
            else
                text << juce::String (t / 3600.0f, 2) << " Hours";
        }
        else
        {
            text << "...";
        }

        return text;
    }

    float bytesPerSecond (int bitDepth, float sampleRate, int channelCount)
    {
        // The factor 0.125 turns bits into bytes: 24 bits at 48000 Hz on 2 channels need 288000
        // bytes per second.
        return (float) bitDepth * sampleRate * (float) channelCount * 0.125f;
    }

    juce::String spaceOccupiedText (float bytesRecorded)
    {
        return "Space occupied: " + juce::String (bytesRecorded / 1024.0f / 1024.0f, 2) + " Mb";
    }

    juce::String elapsedText (juce::uint32 elapsedMillis)
    {
        const float e = (float) (elapsedMillis / 1000.0);
        const int s = (int) e;
        // The digit is cut off, not rounded: 3723500 ms gives s = 3723 and tenths = 5, shown as
        // "01:02:03.5".
        const int tenths = ((int) (e * 10.0f)) % 10;

        juce::String text;
        text << juce::String (s / 3600).paddedLeft ('0', 2) << ":"
             << juce::String ((s % 3600) / 60).paddedLeft ('0', 2) << ":"
             << juce::String (s % 60).paddedLeft ('0', 2) << "."
             << juce::String (tenths);
        return text;
    }

    juce::String recordingFileName (const juce::String& prefix, int channelIndex)
    {
        return prefix + juce::String (channelIndex + 1).paddedLeft ('0', 2) + ".wav";
    }

    juce::String takeWhereText (bool recording, const juce::String& takeFolderName, int files, const juce::String& elapsed,
                                int removedFiles)
    {
        if (takeFolderName.isEmpty())
            return {};

        if (recording)
            return "Recording to " + takeFolderName + "/";

        juce::String counted;

        // Three cases, so that a count of 0 is not shown beside the other one: 3 files and 1
        // removed read "3 files, 1 removed".
        if (removedFiles <= 0)
            counted << files << (files == 1 ? " file" : " files");
        else if (files <= 0)
            counted << removedFiles << (removedFiles == 1 ? " file removed" : " files removed");
        else
            counted << files << (files == 1 ? " file, " : " files, ") << removedFiles << " removed";

        return "Last take: " + takeFolderName + "/ (" + counted + ", " + elapsed + ")";
    }
}
