// The disk buffer's size, the room a take needs, the disk gauge and the card
// check's verdict.

#include "logic/DiskBuffer.h"
#include "logic/PreRecord.h"

#include <gtest/gtest.h>

TEST (DiskBuffer, HoldsTwentySecondsUnlessThatPassesTheMemoryLimitWithPreRecord)
{
    // The buffer takes 4 bytes a sample, and its text counts a MB as 1048576 bytes: 2 channels *
    // 960000 frames * 4 = 7680000 bytes, shown as 7.3 MB.
    struct Case { int channels; double rate; juce::int64 preRecordBytes; int frames; const char* text; };
    // Pre-record and the buffer share the 256 MB. At 64 inputs and 96 kHz a frame is 256 bytes, so
    // the whole limit holds 1048576 frames. After 10 s of pre-record about 21.6 MB are left, some
    // 88600 frames, and the one-second minimum lifts that to 96000 even though the sum then passes
    // the limit. No channels give no frames and an empty text.
    const Case cases[] = {
        { 2,  48000.0,  0,                                    20 * 48000,  "Disk buffer: 20 s (7.3 MB)" },
        { 32, 48000.0,  prerecord::bytesFor (5, 32, 48000.0), 20 * 48000,  "Disk buffer: 20 s (117.2 MB)" },
        // 64 inputs at 96 kHz: 20 s would be 469 MB; 256 MB hold 10.9 s.
        { 64, 96000.0,  0,                                    1048576,     "Disk buffer: 10.9 s (256.0 MB)" },
        // With pre-record's 10 s of them (234 MB), what is left: 0.9 s, so a second.
        { 64, 96000.0,  prerecord::bytesFor (10, 64, 96000.0), 96000,      "Disk buffer: 1 s (23.4 MB)" },
        { 0,  48000.0,  0,                                    0,           "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.channels) + " channels at " + std::to_string (c.rate));
        EXPECT_EQ (diskbuffer::framesFor (c.channels, c.rate, c.preRecordBytes), c.frames);
        EXPECT_EQ (diskbuffer::sizeText (c.channels, c.rate, c.preRecordBytes), c.text);
    }
}

TEST (DiskBuffer, RecordNeedsRoomForThirtySecondsAndTheTimeLeftWarnsFromTenMinutes)
{
    // This is 288000 bytes a second, so 30 s need 8640000 bytes, or 8.24 MB of 1048576 bytes.
    const double perSecond = 2 * 48000 * 3;   // two inputs, 24 bit

    EXPECT_TRUE (diskbuffer::roomRefusal (0, perSecond).startsWith ("Too little room on the disk: 0.00 MB free, and 30 s of this take need 8.24 MB."));
    EXPECT_TRUE (diskbuffer::roomRefusal ((juce::int64) (perSecond * 30) - 1, perSecond).isNotEmpty());
    // An empty text means the take may start: exactly 30 s of room is enough, one byte less is
    // refused.
    EXPECT_TRUE (diskbuffer::roomRefusal ((juce::int64) (perSecond * 30), perSecond).isEmpty());

    // The warning is strict the other way round: 599 s left is short, 600 s is not.
    EXPECT_TRUE (diskbuffer::isTimeShort ((juce::int64) (perSecond * 599), perSecond));
    EXPECT_FALSE (diskbuffer::isTimeShort ((juce::int64) (perSecond * 600), perSecond));
    EXPECT_FALSE (diskbuffer::isTimeShort (0, 0.0)) << "nothing ticked: no time to speak of";

    // 12% gives the plain text and 50% already carries the warning.
    EXPECT_EQ (diskbuffer::fillText (0.12f), "Disk buffer: 12% full");
    EXPECT_EQ (diskbuffer::fillText (0.5f), "Disk buffer: 50% full. The disk is falling behind");
}

TEST (DiskBuffer, TheCardCheckSaysWhetherTheCardKeepsUpAndWithWhatMargin)
{
    // What the inputs need is counted in MB of 1000000 bytes here: 32 * 48000 * 3 = 4608000 bytes
    // a second, shown as 4.6 MB/s.
    struct Case { double rate; double stall; int inputs; double sampleRate; int bits; bool keepsUp; const char* text; };
    // keepsUp is true only for the verdict OK, so a narrow margin fails as well: 5.0 MB/s is just
    // 9 % above the need. In the last row the rate is ample, but a stall of 12 s takes more than
    // half of the 20 s buffer, and that alone refuses the card.
    const Case cases[] = {
        { 9.8e6, 1.2, 32, 48000.0, 24, true,
          "Writes 9.8 MB/s, longest stall 1.2 s: 32 inputs at 48 kHz / 24 bit need 4.6 MB/s. OK." },
        { 3.0e6, 0.1, 32, 48000.0, 24, false,
          "Writes 3.0 MB/s, longest stall 0.1 s: 32 inputs at 48 kHz / 24 bit need 4.6 MB/s. Too slow: this disk cannot keep up "
          "with these inputs. Tick fewer, or use a faster card." },
        { 5.0e6, 0.1, 32, 48000.0, 24, false,
          "Writes 5.0 MB/s, longest stall 0.1 s: 32 inputs at 48 kHz / 24 bit need 4.6 MB/s. Only just: little room for a slow "
          "moment. A faster card is safer." },
        { 20.0e6, 12.0, 1, 44100.0, 16, false,
          "Writes 20.0 MB/s, longest stall 12.0 s: 1 input at 44.1 kHz / 16 bit need 0.1 MB/s. Its stalls are long: the disk "
          "buffer holds 20 s, so a take may get gaps. A faster card is safer." },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (diskbuffer::cardCheckText (c.rate, c.stall, c.inputs, c.sampleRate, c.bits, 20.0), c.text);
        EXPECT_EQ (diskbuffer::cardKeepsUp (c.rate, c.stall, c.inputs, c.sampleRate, c.bits, 20.0), c.keepsUp) << c.text;
    }
}
