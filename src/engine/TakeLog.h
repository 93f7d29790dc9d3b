#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The take log: a small text file beside a take's files that says when and
// how it was recorded, where it had dropouts and how it ended, so that an
// engineer can find the gaps later.
struct TakeLog
{
    static constexpr const char* fileName = "TakeLog.txt";

    juce::Time started;
    juce::String device;
    double sampleRate = 0;
    int bitsPerSample = 0;

    struct TakeFile
    {
        juce::File file;
        int inputChannel = 0;    // from 0
        bool opened = true;
        int overs = 0;           // meter intervals (50 ms) with a sample at or above -0.1 dBFS
    };

    std::vector<TakeFile> files;
    std::vector<juce::int64> dropouts;   // positions, in samples from the start of the take
    juce::int64 samples = 0;             // length of the take
    juce::int64 preRecorded = 0;         // of which before Record was pressed (pre-record)
    juce::String ending;                 // empty while the take runs

    juce::String toText() const;
    bool writeTo (const juce::File& logFile) const;
};
