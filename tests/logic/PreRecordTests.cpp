// What a pre-record choice costs, the stored setting, and the texts that say so.

#include "logic/PreRecord.h"

#include <gtest/gtest.h>

// The cost is seconds x channels x rate x 4 bytes a sample. A megabyte here is 1024 x 1024 bytes,
// so 256 MB is 268435456: 35 channels need 268800000 and are refused, 34 need 261120000 and fit.
TEST (PreRecord, MemoryFollowsSecondsChannelsAndRateUpToTheLimit)
{
    struct Case { double seconds; int channels; double rate; juce::int64 bytes; bool fits; };
    const Case cases[] = {
        { 0,  8,  48000,  0,                          true },
        { 5,  8,  48000,  5LL * 8 * 48000 * 4,        true },    // 7.3 MB
        { 10, 64, 96000,  10LL * 64 * 96000 * 4,      true },    // 234.4 MB
        { 10, 64, 192000, 10LL * 64 * 192000 * 4,     false },   // 468.8 MB
        { 10, 35, 192000, 10LL * 35 * 192000 * 4,     false },   // just over: 256.3 MB
        { 10, 34, 192000, 10LL * 34 * 192000 * 4,     true },    // just under: 249.0 MB
        { 2,  0,  48000,  0,                          true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.seconds) + " s, " + juce::String (c.channels) + " ch, " + juce::String (c.rate));
        EXPECT_EQ (prerecord::bytesFor (c.seconds, c.channels, c.rate), c.bytes);
        EXPECT_EQ (prerecord::fits (c.seconds, c.channels, c.rate), c.fits);
        // The refusal text is empty exactly when the choice fits, so the two functions must share
        // one limit.
        EXPECT_EQ (prerecord::refusalText ((int) c.seconds, c.channels, c.rate).isEmpty(), c.fits);
    }
}

// The stored text must match a choice as written, not merely as a number: "0010" and "1e1" could
// both be taken for ten, yet both read as 0.
TEST (PreRecord, AStoredChoiceIsReadBackAndAnythingElseIsOff)
{
    struct Case { const char* stored; int seconds; };
    const Case cases[] = {
        { "0", 0 }, { "2", 2 }, { "5", 5 }, { "10", 10 },
        { "", 0 }, { "3", 0 }, { "-5", 0 }, { "5 s", 0 }, { "1e1", 0 }, { "0010", 0 }, { "99999999999", 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (prerecord::secondsFromSetting (c.stored), c.seconds) << "\"" << c.stored << "\"";

    // Each choice on offer must survive being stored and read, so a choice added to the list has
    // to be accepted by the reader too.
    for (int seconds : prerecord::choices)
        EXPECT_EQ (prerecord::secondsFromSetting (juce::String (seconds)), seconds);
}

// Zero seconds is answered first, then zero channels, which have no cost to show yet, and then the
// limit. Sizes are rounded to one decimal: 2 s of one channel at 44100 Hz is 352800 bytes, shown
// as 0.3 MB.
TEST (PreRecord, ThePanelSaysWhatTheChoiceCostsOrWhyItIsOff)
{
    EXPECT_EQ (prerecord::choiceName (0), "Off");
    EXPECT_EQ (prerecord::choiceName (5), "5 s");

    EXPECT_EQ (prerecord::costText (5, 8, 48000), "Keeps 5 s of 8 channels at 48000 Hz: 7.3 MB of memory");
    EXPECT_EQ (prerecord::costText (2, 1, 44100), "Keeps 2 s of 1 channel at 44100 Hz: 0.3 MB of memory");
    EXPECT_EQ (prerecord::costText (0, 8, 48000), "Off: a take begins when Record is pressed");
    EXPECT_EQ (prerecord::costText (5, 0, 48000), "Keeps the last 5 s of the ticked channels");
    EXPECT_EQ (prerecord::costText (10, 64, 192000), "Off: 10 s of 64 channels at 192000 Hz would need 468.8 MB, more than 256 MB");

    EXPECT_EQ (prerecord::refusalText (10, 64, 192000),
               "Pre-record 10 s cannot be kept: 10 s of 64 channels at 192000 Hz would need 468.8 MB of memory, "
               "more than the 256 MB it may use.\nChoose a shorter time, tick fewer channels or choose a lower sample rate.");
}
