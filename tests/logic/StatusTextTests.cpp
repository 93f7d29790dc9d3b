#include "StatusText.h"

#include <gtest/gtest.h>

namespace
{
    const float bps2ch48k16 = status::bytesPerSecond (16, 48000.0f, 2);

    struct TextCase
    {
        const char* what;
        juce::String actual;
        const char* expected;
    };
}

TEST (StatusText, MeterLevelMapsDecibelsOntoTheMeterScale)
{
    struct Case { float level; float expected; };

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
    EXPECT_FLOAT_EQ (status::bytesPerSecond (16, 48000.0f, 0), 0.0f);
}

TEST (StatusText, TextsShownByTheTimer)
{
    const TextCase cases[] = {
        { "disk space",            status::diskSpaceText (1.0e9f),                   "Disk space: 953.67 Mb" },
        { "disk space unknown",    status::diskSpaceText (0.0f),                     "Disk space: " },
        { "hours",                 status::timeRemainingText (1.0e9f, 0.0f, bps2ch48k16), "Time remaining (rec): 1.45 Hours" },
        { "seconds",               status::timeRemainingText (1.0e7f, 0.0f, bps2ch48k16), "Time remaining (rec): 52.0833 Sec" },
        { "minutes",               status::timeRemainingText (1.0e8f, 0.0f, bps2ch48k16), "Time remaining (rec): 8.68 Min" },
        { "recorded bytes count",  status::timeRemainingText (1.0e8f, 9.0e7f, bps2ch48k16), "Time remaining (rec): 52.0833 Sec" },
        { "no channel",            status::timeRemainingText (1.0e9f, 0.0f, status::bytesPerSecond (16, 48000.0f, 0)), "Time remaining (rec): ..." },
        { "no rate",               status::timeRemainingText (1.0e9f, 0.0f, status::bytesPerSecond (16, 0.0f, 2)), "Time remaining (rec): ..." },
        { "free space unknown",    status::timeRemainingText (0.0f, 0.0f, bps2ch48k16), "Time remaining (rec): 0 Sec" },
        { "negative remaining",    status::timeRemainingText (0.0f, 5.0e6f, bps2ch48k16), "Time remaining (rec): -26.0417 Sec" },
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
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual.toStdString(), std::string (c.expected)) << c.what;
}
