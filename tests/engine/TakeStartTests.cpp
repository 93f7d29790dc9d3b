// What a take's start makes of its inputs: the frames it takes from the
// pre-record ring, the time of its first sample, its buffer and its parts.

#include "engine/TakeStart.h"

#include <gtest/gtest.h>

namespace
{
    // Feeds literal inputs to the takestart functions and compares the results with numbers worked
    // out by hand. Two tests loop over a table, so a new case there is a new row; the last calls
    // its functions directly. The FromRing that fromRing returns is also an input of firstSample,
    // but its test writes it out by hand, so the two are checked apart.
    struct FromRingCase
    {
        const char* what;
        takestart::Ring ring;
        double takeRate;
        // A firstFrame of -1 is a plain Record that asks for no frame, and a maxFrames of -1 sets
        // no limit. A maxFrames of 0 is a real limit: nothing is taken.
        juce::int64 firstFrame, maxFrames;
        // beginsWhereAsked stays true when the ring has already lost the asked frame; framesLate
        // then carries the difference.
        takestart::FromRing expected;
    };

    // A ring of one second at 48 kHz, whose newest frame is the device's 99999.
    constexpr takestart::Ring fullRing { true, 48000.0, 48000, 100000 };
}

TEST (TakeStart, ATakeTakesTheRingsFramesFromWhereItBegins)
{
    // The ring's last field is one past its newest frame, so fullRing holds 52000 to 99999. Asking
    // for 60000 takes 100000 - 60000 = 40000 frames, which a maxFrames of 10 does not shorten.
    // Asking for 50000 takes all 48000 and begins 52000 - 50000 = 2000 frames late.
    const FromRingCase cases[] = {
        { "Record: all the ring holds",                   fullRing, 48000.0, -1, -1,      { 48000, 0, false } },
        { "Record: at most the choice",                   fullRing, 48000.0, -1, 24000,   { 24000, 0, false } },
        { "Record: a choice of none",                     fullRing, 48000.0, -1, 0,       { 0, 0, false } },
        { "Record: a ring only half full",                { true, 48000.0, 1000, 100000 }, 48000.0, -1, 24000, { 1000, 0, false } },
        { "Record: an empty ring",                        { true, 48000.0, 0, -1 }, 48000.0, -1, -1, { 0, 0, false } },
        { "Record: a ring at another rate",               { true, 44100.0, 44100, 100000 }, 48000.0, -1, -1, { 0, 0, false } },
        { "Record: no ring kept",                         { false, 48000.0, 48000, 100000 }, 48000.0, -1, -1, { 0, 0, false } },
        { "at a frame inside the ring",                   fullRing, 48000.0, 60000, -1,   { 40000, 0, true } },
        { "at a frame inside the ring, no choice limit",  fullRing, 48000.0, 60000, 10,   { 40000, 0, true } },
        { "at the ring's oldest frame",                   fullRing, 48000.0, 52000, -1,   { 48000, 0, true } },
        { "at the ring's newest frame",                   fullRing, 48000.0, 99999, -1,   { 1, 0, true } },
        { "at the frame after the ring's newest",         fullRing, 48000.0, 100000, -1,  { 0, 0, true } },
        { "at a frame still to come",                     fullRing, 48000.0, 120000, -1,  { 0, 0, true } },
        { "at a frame the ring no longer holds",          fullRing, 48000.0, 50000, -1,   { 48000, 2000, true } },
        { "at a frame, the ring's frames not counted",    { true, 48000.0, 48000, -1 }, 48000.0, 60000, -1, { 0, 0, false } },
        { "at a frame, a ring at another rate",           { true, 44100.0, 44100, 100000 }, 48000.0, 60000, -1, { 0, 0, false } },
        { "at a frame, no ring kept",                     { false, 48000.0, 48000, 100000 }, 48000.0, 60000, -1, { 0, 0, false } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto got = takestart::fromRing (c.ring, c.takeRate, c.firstFrame, c.maxFrames);
        EXPECT_EQ (got.frames, c.expected.frames);
        EXPECT_EQ (got.framesLate, c.expected.framesLate);
        EXPECT_EQ (got.beginsWhereAsked, c.expected.beginsWhereAsked);
    }
}

TEST (TakeStart, TheFirstSampleIsEarlierByTheKeptFramesAndTheLatencyOrAtTheAskedTimeToTheMicrosecond)
{
    // This is in milliseconds but asked is in microseconds, 123.456 ms later. The odd 456 shows
    // that micros keeps what the millisecond time drops.
    const juce::Time published ((juce::int64) 1700000000000);
    constexpr juce::int64 asked = (juce::int64) 1700000000123456;

    struct Case
    {
        const char* what;
        juce::int64 preRecorded;
        int latency;
        double rate;
        takestart::FromRing ring;
        juce::int64 askedMicros;
        juce::int64 expectedMs, expectedMicros;
    };

    // Without an asked time, kept frames and latency are taken off published: (24000 + 240) /
    // 48000 s is 505 ms. Begun where asked, the asked time counts instead and the latency of 256
    // changes nothing; 480 frames late add 10 ms. Without both the flag and a known time, micros
    // is -1.
    const Case cases[] = {
        { "as published",                          0,     0,   48000.0, {},                    -1,    1700000000000, -1 },
        { "a second kept",                         48000, 0,   48000.0, { 48000, 0, false },   -1,    1699999999000, -1 },
        { "the input latency",                     0,     480, 48000.0, {},                    -1,    1699999999990, -1 },
        { "a latency below zero counts as none",   0,     -64, 48000.0, {},                    -1,    1700000000000, -1 },
        { "kept frames and latency, rounded",      24000, 240, 48000.0, { 24000, 0, false },   -1,    1699999999495, -1 },
        { "another rate",                          44100, 0,   44100.0, { 44100, 0, false },   -1,    1699999999000, -1 },
        { "begun where asked",                     40000, 256, 48000.0, { 40000, 0, true },    asked, 1700000000123, asked },
        { "begun later than asked",                48000, 0,   48000.0, { 48000, 480, true },  asked, 1700000000133, asked + 10000 },
        { "asked, but not begun where asked",      0,     0,   48000.0, { 0, 0, false },       asked, 1700000000000, -1 },
        { "begun where asked, no time known",      0,     0,   48000.0, { 0, 0, true },        -1,    1700000000000, -1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto first = takestart::firstSample (published, c.preRecorded, c.latency, c.rate, c.ring, c.askedMicros);
        EXPECT_EQ (first.time.toMilliseconds(), c.expectedMs);
        EXPECT_EQ (first.micros, c.expectedMicros);
    }
}

TEST (TakeStart, TheBufferAndThePartsAreSizedFromTheTake)
{
    // 20 seconds at 48000 are 960000 frames, plus one. A first argument of 4096 replaces that
    // product, and a rate of 0 still gives 2.
    EXPECT_EQ (takestart::fifoCapacity (0, 48000.0, 20), 960001);
    EXPECT_EQ (takestart::fifoCapacity (0, 96000.0, 20), 1920001);
    EXPECT_EQ (takestart::fifoCapacity (4096, 48000.0, 20), 4097);
    EXPECT_EQ (takestart::fifoCapacity (0, 0.0, 20), 2);

    // What is left after room is divided by the second argument and rounded down: (4294967295 -
    // 65536) / 3 is 1431633919. A limit of 0 stays 0, while 1000, less than room, gives 1 and not
    // a negative count.
    constexpr juce::int64 room = 65536, fat = 0xffffffffLL;
    EXPECT_EQ (takestart::partLimitFrames (0, 2, room), 0);
    EXPECT_EQ (takestart::partLimitFrames (fat, 2, room), (fat - room) / 2);
    EXPECT_EQ (takestart::partLimitFrames (fat, 3, room), (fat - room) / 3);
    EXPECT_EQ (takestart::partLimitFrames (1000, 3, room), 1);
}
