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
        int bitsPerSample = 0;
    };

    // Writes the note listing a take's files.
    bool writeNote (const juce::File& note, const std::vector<juce::File>& files);

    // Brings every file the note lists up to the audio on disk (whole
    // samples; RF64 too), completes the take's log beside them (see
    // completeLog()), removes the note and says what it found. Files that no
    // longer exist are left out. The log completed goes to *log when given.
    //
    // Only the take's own files are touched: those in the folder of the
    // first file listed, no links, with this program's header layout (see
    // wavrepair::hasRecorderLayout()); any other line is left alone.
    //
    // When none of the files is there (the disk that holds them is not
    // mounted yet), nothing is done and the note is kept for a later start:
    // *waitingFolder then says where the take's files are awaited.
    std::vector<RecoveredFile> recover (const juce::File& note, juce::File* log = nullptr,
                                        juce::File* waitingFolder = nullptr);

    // Completes the log in the folder of the recovered files (the take's
    // own), rewriting it in place: the length the files hold, the dropouts
    // within it, and how the take ended (TakeLog::crashEnding). A log that
    // cannot be read (a power cut right after Record) is made anew from
    // what the files tell. Returns the log, or no file when there was no
    // file to go by or the log could not be written.
    juce::File completeLog (const std::vector<RecoveredFile>& recovered);
}
