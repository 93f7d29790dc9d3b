#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A take cut short by a crash or a power cut. While a take records, the
// engine keeps a note of its files (see RecordingEngine::Take::note); a clean
// finalise removes it. A note found at the next start means the take did not
// finish: its files' headers may declare less than the files hold.
namespace takerecovery
{
    struct RecoveredFile
    {
        juce::File file;
        juce::int64 frames = -1;      // what the header now declares; -1: could not be mended
        double sampleRate = 0;
    };

    // Writes the note listing a take's files.
    bool writeNote (const juce::File& note, const std::vector<juce::File>& files);

    // Brings every file the note lists up to the audio on disk (whole
    // samples; RF64 too), removes the note and says what it found. Files that
    // no longer exist are left out.
    std::vector<RecoveredFile> recover (const juce::File& note);
}
