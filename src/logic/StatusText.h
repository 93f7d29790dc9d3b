#pragma once

#include <juce_core/juce_core.h>

// The figures and texts that the status timer shows, as pure functions.
namespace status
{
    // Linear level -> meter position 0..1 on the scale [minDb, maxDb].
    float meterLevel (float level, float minDb, float maxDb);

    // "Disk space: 1234.56 Mb", or "Disk space: " when the free space is unknown (0).
    juce::String diskSpaceText (float freeBytes);

    // "Time remaining (rec): " + seconds / minutes / hours, or "..." when
    // nothing is to be recorded (bytesPerSecond not above 0). The time is the
    // free space at the rate the ticked channels need: the free space already
    // shrinks by what a running take writes, so that is not subtracted again.
    juce::String timeRemainingText (float freeBytes, float bytesPerSecond);

    // Bytes per second that the ticked channels need.
    float bytesPerSecond (int bitDepth, float sampleRate, int channelCount);

    // "Space occupied: 4.77 Mb"
    juce::String spaceOccupiedText (float bytesRecorded);

    // "HH:MM:SS.t" (hours at least two digits) for an elapsed time in milliseconds.
    juce::String elapsedText (juce::uint32 elapsedMillis);

    // Where the take goes: "Recording to Track-2/" while it records, then
    // "Last take: Track-2/ (4 files, 00:12:31.4)"; empty before any take.
    // Files removed while it recorded are not counted as files, and said:
    // "Last take: Track/ (1 file, 1 removed, ...)", "(2 files removed, ...)".
    juce::String takeWhereText (bool recording, const juce::String& takeFolderName, int files, const juce::String& elapsed,
                                int removedFiles = 0);

    // The question Record asks when the take's files are there already, in
    // the same words wherever it is asked (the window, the page).
    namespace overwrite
    {
        inline constexpr const char* title = "File(s) already exists.";
        inline constexpr const char* question = "Overwrite?";
        inline constexpr const char* filesHeading = "These files would be replaced:";
        inline constexpr const char* newTakeNote = "\"New take\" records into a new sub-folder instead.";
        inline constexpr const char* newTakeButton = "New take";
        inline constexpr const char* yesButton = "Yes";
        inline constexpr const char* noButton = "No";
    }

    // prefix + channel number from 1, at least two digits, + ".wav".
    juce::String recordingFileName (const juce::String& prefix, int channelIndex);
}
