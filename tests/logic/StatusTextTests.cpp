/*
 * Checks the texts and the meter position that the status functions compute from plain numbers,
 * without a device, disk or running recorder. Each test holds a table or a few direct
 * expectations, and the calls share no state beyond one byte rate. That rate comes from the
 * function under test and feeds the time-remaining rows, so a wrong rate shows up there as well as
 * in its own test. Texts are compared exactly, so spacing, units and decimals are part of what is
 * fixed here.
 */
#include "logic/StatusText.h"

#include <gtest/gtest.h>

namespace
{
    // 16 bits are 2 bytes, so this is 2 * 48000 * 2 = 192000 bytes per second.
    const float bps2ch48k16 = status::bytesPerSecond (16, 48000.0f, 2);

    // Free bytes of a volume that had room for `roomSeconds` of two channels
    // at 48 kHz / 16 bit, after `recordedSeconds` of such a take.
    float onVolume (int roomSeconds, int recordedSeconds)
    {
        // The seconds are subtracted as whole numbers and become a float before the
        // multiplication, so the byte count is never an int product. 10800 seconds of room give
        // 2073600000 bytes.
        return (float) (roomSeconds - recordedSeconds) * bps2ch48k16;
    }

    struct TextCase
    {
        // Printed when a row fails, to tell which one it was.
        const char* what;
        juce::String actual;
        const char* expected;
    };
}

TEST (StatusText, MeterLevelMapsDecibelsOntoTheMeterScale)
{
    struct Case { float level; float expected; };

    // The expected value is the level's place between -42 dB and 0 dB: 0.1 is -20 dB, which lies
    // 22 dB above the bottom of a 42 dB range. Zero and negative levels have no logarithm and must
    // still give 0.
    const Case cases[] = {
        { 1.0f,    1.0f },
        { 1.5f,    1.0f },            // above full scale is clamped
        { 0.1f,    22.0f / 42.0f },   // -20 dB
        { 0.0079f, 0.0f },            // just under -42 dB
        { 0.0f,    0.0f },
        { -0.5f,   0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (status::meterLevel (c.level, -42.0f, 0.0f), c.expected, 1.0e-5f) << "level " << c.level;
}

TEST (StatusText, BytesPerSecond)
{
    EXPECT_FLOAT_EQ (bps2ch48k16, 192000.0f);
    EXPECT_FLOAT_EQ (status::bytesPerSecond (24, 44100.0f, 3), 396900.0f);
    // No channels means a rate of zero, which the "no channel" row below passes on as the divisor
    // of the time left.
    EXPECT_FLOAT_EQ (status::bytesPerSecond (16, 48000.0f, 0), 0.0f);
}

TEST (StatusText, TextsShownByTheTimer)
{
    // Time left is free bytes divided by the rate: 1.0e9 / 192000 is 5208.33 seconds, or 1.45
    // hours. Hours and minutes keep two decimals, seconds six significant digits. A zero rate
    // gives "...", while zero free bytes give 0 Sec. Elapsed time is in milliseconds and its
    // tenths are cut, not rounded, so 59990 stays at 59.9. Channels count from 0 but file names
    // from 1, with at least two digits.
    const TextCase cases[] = {
        { "disk space",            status::diskSpaceText (1.0e9f),                   "Disk space: 953.67 Mb" },
        { "disk space unknown",    status::diskSpaceText (0.0f),                     "Disk space: " },
        { "hours",                 status::timeRemainingText (1.0e9f, bps2ch48k16), "Time remaining (rec): 1.45 Hours" },
        { "seconds",               status::timeRemainingText (1.0e7f, bps2ch48k16), "Time remaining (rec): 52.0833 Sec" },
        { "minutes",               status::timeRemainingText (1.0e8f, bps2ch48k16), "Time remaining (rec): 8.68 Min" },
        { "no channel",            status::timeRemainingText (1.0e9f, status::bytesPerSecond (16, 48000.0f, 0)), "Time remaining (rec): ..." },
        { "no rate",               status::timeRemainingText (1.0e9f, status::bytesPerSecond (16, 0.0f, 2)), "Time remaining (rec): ..." },
        { "free space unknown",    status::timeRemainingText (0.0f, bps2ch48k16), "Time remaining (rec): 0 Sec" },
        // A take fills the volume: the free space the timer reads has already
        // shrunk by what the take wrote, so the time left falls by one second
        // per second recorded (not two), and the same holds after the take.
        { "3 h of room, before",   status::timeRemainingText (onVolume (3 * 3600, 0), bps2ch48k16),        "Time remaining (rec): 3.00 Hours" },
        { "3 h of room, 1 h in",   status::timeRemainingText (onVolume (3 * 3600, 3600), bps2ch48k16),     "Time remaining (rec): 2.00 Hours" },
        { "3 h of room, 2.5 h in", status::timeRemainingText (onVolume (3 * 3600, 9000), bps2ch48k16),     "Time remaining (rec): 30.00 Min" },
        { "52 s of room, before",  status::timeRemainingText (1.0e7f, bps2ch48k16),                         "Time remaining (rec): 52.0833 Sec" },
        { "52 s of room, 10 s in", status::timeRemainingText (1.0e7f - 10.0f * bps2ch48k16, bps2ch48k16),  "Time remaining (rec): 42.0833 Sec" },
        { "52 s of room, 50 s in", status::timeRemainingText (1.0e7f - 50.0f * bps2ch48k16, bps2ch48k16),  "Time remaining (rec): 2.08333 Sec" },
        { "take filled the disk",  status::timeRemainingText (0.0f, bps2ch48k16),                           "Time remaining (rec): 0 Sec" },
        { "space occupied",        status::spaceOccupiedText (5.0e6f),               "Space occupied: 4.77 Mb" },
        { "nothing occupied",      status::spaceOccupiedText (0.0f),                 "Space occupied: 0.00 Mb" },
        { "elapsed zero",          status::elapsedText (0),                          "00:00:00.0" },
        { "elapsed 3725.46 s",     status::elapsedText (3725460),                    "01:02:05.4" },
        { "elapsed 59.99 s",       status::elapsedText (59990),                      "00:00:59.9" },
        { "elapsed 100 h",         status::elapsedText (360000000u),                 "100:00:00.0" },
        { "file name",             status::recordingFileName ("Take", 1),            "Take02.wav" },
        { "first channel",         status::recordingFileName ("Take", 0),            "Take01.wav" },
        { "three digits",          status::recordingFileName ("Take", 99),           "Take100.wav" },
        { "prefix kept as is",     status::recordingFileName ("a b", 9),             "a b10.wav" },
        { "take recording",        status::takeWhereText (true, "Track-2", 4, "00:00:01.0"),  "Recording to Track-2/" },
        { "last take",             status::takeWhereText (false, "Track-2", 4, "00:12:31.4"), "Last take: Track-2/ (4 files, 00:12:31.4)" },
        { "last take, one file",   status::takeWhereText (false, "Track", 1, "00:00:05.0"),   "Last take: Track/ (1 file, 00:00:05.0)" },
        { "no take yet",           status::takeWhereText (false, {}, 0, "00:00:00.0"),        "" },
        { "last take, one of two files removed", status::takeWhereText (false, "Track", 1, "00:00:15.9", 1), "Last take: Track/ (1 file, 1 removed, 00:00:15.9)" },
        { "last take, every file removed",       status::takeWhereText (false, "Track", 0, "00:00:15.9", 2), "Last take: Track/ (2 files removed, 00:00:15.9)" },
        { "last take, its one file removed",     status::takeWhereText (false, "Track", 0, "00:00:15.9", 1), "Last take: Track/ (1 file removed, 00:00:15.9)" },
        { "recording, files removed are past",   status::takeWhereText (true, "Track-2", 2, "00:00:01.0", 2), "Recording to Track-2/" },
    };

    // All the texts were already made while the table was filled, so this loop just compares them,
    // and one failing row does not stop the rest.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual.toStdString(), std::string (c.expected)) << c.what;
}
