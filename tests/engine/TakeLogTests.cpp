// The take log's text: what an engineer reads to find the gaps of a take.

#include "TakeLog.h"

#include <gtest/gtest.h>

TEST (TakeLog, SaysWhenWhatHowLongWhereTheGapsAreAndHowItEnded)
{
    TakeLog log;
    log.started = juce::Time (2026, 11, 16, 20, 15, 7);   // months from 0
    log.device = "JACK - system";
    log.sampleRate = 48000.0;
    log.bitsPerSample = 24;
    log.files = { { juce::File ("/rec/Band/Band01.wav"), 0, true, 3 },
                  { juce::File ("/rec/Band/Band04.wav"), 3, false, 0 } };
    log.samples = 48000 * 83 + 24000;

    EXPECT_EQ (log.toText(),
               "Veltra Recorder take log\n"
               "Started: 2026-12-16 20:15:07\n"
               "Device: JACK - system\n"
               "Sample rate: 48000 Hz\n"
               "Resolution: 24 bit\n"
               "Files:\n"
               "  Band01.wav (input 1), overs: 3\n"
               "  Band04.wav (input 4) could not be written, not recorded\n"
               "Length: 00:01:23.5 (4008000 samples)\n"
               "Dropouts: none\n"
               "Ended: still recording, or cut short by a crash or a power cut\n");

    log.dropouts = { 1024, 96000 * 3600 + 480 };
    log.ending = "Stop was pressed";
    log.preRecorded = 48000 * 5;
    const auto text = log.toText();
    EXPECT_TRUE (text.contains ("Length: 00:01:23.5 (4008000 samples)\n"
                                "Pre-recorded: the first 00:00:05.0 (240000 samples), from before Record was pressed\n"
                                "Dropouts: 2\n")) << text;
    EXPECT_TRUE (text.contains ("Dropouts: 2\n  at sample 1024 (00:00:00.0)\n  at sample 345600480 (02:00:00.0)\n"))
        << text;
    EXPECT_TRUE (text.endsWith ("Ended: Stop was pressed\n")) << text;
}
