// The take log's text: what an engineer reads to find the gaps of a take.

#include "FileSizeLimit.h"
#include "engine/TakeLog.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <functional>

// Checks the take log in both directions, as text built from a TakeLog's fields and as fields read
// back from that text, and then the file that holds it on disk. The first tests fill a TakeLog by
// hand and compare toText() with literal lines, so a change of wording, order or rounding shows
// here. The middle ones pass the text through fromText(), or put a log through endAfterCrash() and
// setLengths() before it is printed. The last one creates a TakeLogFile, rewrites it with longer
// and shorter texts under a file size limit, and finishes it. Each test builds its own logs, so
// their order does not matter.
TEST (TakeLog, SaysWhenWhatHowLongWhereTheGapsAreAndHowItEnded)
{
    TakeLog log;
    log.started = juce::Time (2026, 11, 16, 20, 15, 7);   // months from 0
    log.device = "JACK - system";
    log.sampleRate = 48000.0;
    log.bitsPerSample = 24;
    // Each entry gives the file, its input channel, whether it could be opened, and its overs.
    // Channels count from 0 here and from 1 in the text, so channel 3 prints as "input 4". An
    // entry that was not opened prints no overs at all.
    log.files = { { juce::File ("/rec/Band/Band01.wav"), 0, true, 3 },
                  { juce::File ("/rec/Band/Band04.wav"), 3, false, 0 } };
    // 83.5 seconds at 48 kHz: 3984000 + 24000 = 4008000 samples, which must print as 00:01:23.5.
    log.samples = 48000 * 83 + 24000;

    // The whole text is compared, so this also proves that the clock, measured rate and pre-record
    // lines are left out while their fields are unset.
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

    // The second dropout is 345600480 / 48000 = 7200.01 s in, far past the take's 4008000 samples.
    // toText() lists it all the same: dropping positions past the end is left to setLengths().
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

    // How far its clocks can be trusted: the system's at the start, the
    // device's rate against it once the take has ended.
    log.clock = "not synchronised (no time source keeps this clock in step)";
    log.measuredRate = "48000.41 Hz, +8.5 ppm (against the system clock, over 84 s)";
    const auto withClocks = log.toText();
    EXPECT_TRUE (withClocks.contains ("Resolution: 24 bit\nClock: not synchronised (no time source keeps this clock in step)\nFiles:\n"))
        << withClocks;
    // The measured rate stands directly after the length, since it is known only at the end, while
    // the clock's state stands above the files.
    EXPECT_TRUE (withClocks.contains ("(4008000 samples)\nSample rate measured: 48000.41 Hz, +8.5 ppm (against the system clock, over 84 s)\n"))
        << withClocks;
}

// The recovery reads a log back: whatever state its take was in, it reads
// the log that was written.
TEST (TakeLog, ReadsBackWhatItWrote)
{
    TakeLog base;
    base.started = juce::Time (2026, 2, 9, 7, 5, 59);
    base.device = "ALSA - Veltra JACK 4";
    base.sampleRate = 44100.0;
    base.bitsPerSample = 16;
    base.files = { { juce::File ("/rec/Gig/Gig02.wav"), 1, true, 12 },
                   { juce::File ("/rec/Gig/Gig10.wav"), 9, false, 0 },
                   { juce::File ("/rec/Gig/Gig11.wav"), 10, true, 0 } };
    base.samples = 44100 * 61;

    // Each case changes a copy of base, so no state leaks into the next one.
    struct Case { const char* state; std::function<void (TakeLog&)> make; };
    const Case cases[] = {
        { "running, no dropouts",   [] (TakeLog&) {} },
        { "running, pre-recorded, with dropouts", [] (TakeLog& l) { l.preRecorded = 88200; l.dropouts = { 0, 1024, 90000 }; } },
        { "more dropouts than listed", [] (TakeLog& l) { l.dropouts = { 512, 1024 }; l.unlistedDropouts = 7; } },
        { "closing its files",      [] (TakeLog& l) { l.ending = "the audio device stopped"; l.closing = true; } },
        { "ended, a file shorter",  [] (TakeLog& l) { l.ending = "the disk was full"; l.files[2].samples = 1000; } },
        { "ended, a file removed",  [] (TakeLog& l)
            {
                l.ending = "the take's files were removed from /rec/Gig: Gig11.wav";
                l.files[2].removed = true;
                // The name has the same words that the log puts after a removed file, so the
                // reader has to keep the name and the mark apart.
                l.files[2].name = "removed during the take";
            } },
        { "recovered",              [] (TakeLog& l) { l.ending = "Stop was pressed; then the recorder stopped unexpectedly while its files were being closed"; } },
        { "the clock and the device's measured rate", [] (TakeLog& l)
            {
                l.clock = "synchronised, estimated error 0.25 ms";
                l.measuredRate = "44100.37 Hz, +8.5 ppm (against the system clock, over 61 s)";
                l.ending = "Stop was pressed";
            } },
        { "named inputs and markers", [] (TakeLog& l)
            {
                l.files[0].name = "Kick";
                // Quotes, brackets and a two-byte character in one name: the name must not end
                // early at its inner quote, nor be taken for the "(input 1)" part.
                // CharPointer_UTF8 tells JUCE how to read the bytes.
                l.files[2].name = juce::String (juce::CharPointer_UTF8 ("Vox \"S\xc3\xa4ngerin\" (1)"));
                // The times do not follow from the start time plus the position (the second would
                // be 07:06:59), so they must be read from the text and cannot be worked out.
                l.markers = { { 0, juce::Time (2026, 2, 9, 7, 6, 0), "Marker 1" },
                              { 44100 * 60, juce::Time (2026, 2, 9, 23, 59, 59), "song 3 starts: \"Ballad\", (slow)" } };
            } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        auto written = base;
        c.make (written);

        TakeLog read;
        ASSERT_TRUE (TakeLog::fromText (written.toText() + "\n\n\n", juce::File ("/rec/Gig"), read)) << "blank lines of its room after it";
        // The start time, device, sample rate and resolution are compared through the text alone.
        // The fields below are also compared one by one, because a value missing from both texts
        // would pass here.
        EXPECT_EQ (read.toText(), written.toText());
        EXPECT_EQ (read.samples, written.samples);
        EXPECT_EQ (read.preRecorded, written.preRecorded);
        EXPECT_EQ (read.dropouts, written.dropouts);
        EXPECT_EQ (read.unlistedDropouts, written.unlistedDropouts);
        EXPECT_EQ (read.ending, written.ending);
        EXPECT_EQ (read.closing, written.closing);
        EXPECT_EQ (read.clock, written.clock);
        EXPECT_EQ (read.measuredRate, written.measuredRate);
        ASSERT_EQ (read.files.size(), written.files.size());

        for (size_t k = 0; k < read.files.size(); ++k)
        {
            // The text holds bare file names, so the full path comes back only by joining them to
            // the folder given to fromText().
            EXPECT_EQ (read.files[k].file, written.files[k].file);
            EXPECT_EQ (read.files[k].inputChannel, written.files[k].inputChannel);
            EXPECT_EQ (read.files[k].opened, written.files[k].opened);
            EXPECT_EQ (read.files[k].overs, written.files[k].overs);
            // A file's samples stay at -1 while it is as long as the take; a real count appears
            // only for a file that differs.
            EXPECT_EQ (read.files[k].samples, written.files[k].samples);
            EXPECT_EQ (read.files[k].name, written.files[k].name);
            EXPECT_EQ (read.files[k].removed, written.files[k].removed);
        }

        ASSERT_EQ (read.markers.size(), written.markers.size());

        for (size_t i = 0; i < read.markers.size(); ++i)
        {
            EXPECT_EQ (read.markers[i].position, written.markers[i].position);
            EXPECT_EQ (read.markers[i].time, written.markers[i].time);
            EXPECT_EQ (read.markers[i].label, written.markers[i].label);
        }
    }

    // The last text shares its opening words and a "Device:" line with a real log, so a loose
    // match on either would wrongly accept it.
    for (auto* notALog : { "", "\n\n\n", "Veltra Recorder settings\nDevice: x\n" })
    {
        TakeLog read;
        EXPECT_FALSE (TakeLog::fromText (notALog, juce::File ("/rec"), read)) << notALog;
    }
}

// What a log ends with, by what happened to its take, and what its files
// hold once the recorder (or the recovery) knows their lengths.
TEST (TakeLog, SaysHowTheTakeEndedAndWhatItsFilesHold)
{
    struct Case
    {
        const char* what;
        juce::String ending;
        bool closing, crashed;
        const char* endedLine;
    };

    // A crash supplies an ending where there was none, adds to one whose files were still being
    // closed, and leaves a completed one as it was.
    const Case cases[] = {
        { "running",                    {},                 false, false, "Ended: still recording, or cut short by a crash or a power cut" },
        { "closing its files",          "Stop was pressed", true,  false, "Ended: Stop was pressed; its files were still being closed" },
        { "finished",                   "Stop was pressed", false, false, "Ended: Stop was pressed" },
        { "killed while running",       {},                 false, true,  "Ended: the recorder stopped unexpectedly" },
        { "killed while closing",       "Stop was pressed", true,  true,
          "Ended: Stop was pressed; then the recorder stopped unexpectedly while its files were being closed" },
        { "killed once its log was whole", "the disk was full", false, true, "Ended: the disk was full" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TakeLog log;
        log.sampleRate = 48000.0;
        log.ending = c.ending;
        log.closing = c.closing;

        if (c.crashed)
            log.endAfterCrash();

        // The leading line break makes sure that the ending is a whole line of its own, and the
        // last one.
        EXPECT_TRUE (log.toText().endsWith (juce::String ("\n") + c.endedLine + "\n")) << log.toText();
    }

    // Two files, one shorter (the disk filled between them), one never made;
    // a dropout the recorder noted in audio that never reached them.
    TakeLog log;
    log.sampleRate = 48000.0;
    log.files = { { juce::File ("/rec/T/T01.wav"), 0, true, 0 }, { juce::File ("/rec/T/T02.wav"), 1, true, 0 },
                  { juce::File ("/rec/T/T03.wav"), 2, false, 0 } };
    log.dropouts = { 1024, 47104, 48128 };
    log.unlistedDropouts = 2;
    // The longest file sets the take's length, 48000. The dropout at 48128 lies past it and goes,
    // and so do the two unlisted ones; 47104 stays although T02 ends at 47000. Tenths are cut off,
    // not rounded: 47000 / 48000 = 0.979 prints as 0.9.
    log.setLengths ({ { juce::File ("/rec/T/T01.wav"), 48000 }, { juce::File ("/rec/T/T02.wav"), 47000 } });

    const auto text = log.toText();
    EXPECT_TRUE (text.contains ("  T01.wav (input 1), overs: 0\n"
                                "  T02.wav (input 2), overs: 0, holds 00:00:00.9 (47000 samples)\n"
                                "  T03.wav (input 3) could not be written, not recorded\n"
                                "Length: 00:00:01.0 (48000 samples)\n"
                                "Dropouts: 2\n"
                                "  at sample 1024 (00:00:00.0)\n"
                                "  at sample 47104 (00:00:00.9)\n")) << text;
}

// A log's file keeps the room it took when it was made: no later text of
// the take, up to the longest it can have, needs the file to grow.
TEST (TakeLogFile, EveryRewriteStaysWithinTheRoomTakenAtTheStart)
{
    // A folder left behind by a run that stopped at a failed ASSERT does not get in the way, as a
    // new name is chosen.
    const auto folder = juce::File (testhome::home()).getChildFile ("takelogfile").getNonexistentSibling();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile (TakeLog::fileName);

    TakeLog log;
    log.started = juce::Time::getCurrentTime();
    log.device = "JACK - VeltraTestSignal";
    log.sampleRate = 192000.0;
    log.bitsPerSample = 24;

    for (int ch = 0; ch < 64; ++ch)
        log.files.push_back ({ folder.getChildFile ("Track" + juce::String (ch + 1) + ".wav"), ch, true });

    TakeLogFile out;
    // The room is worked out from the log as it is now, before anything has happened to the take,
    // and must already allow for all that is added below.
    ASSERT_TRUE (out.create (file, log.toText(), log.room()));
    const auto room = file.getSize();
    EXPECT_EQ ((size_t) room, log.room());

    // The longest it can get: days long, an over in every span, every
    // dropout listed and more, a failure's ending, cut short while closing
    // and completed by the recovery.
    auto longest = log;
    // The LL keeps the product in 64 bits: 663552000000 would overflow an int.
    longest.samples = 192000LL * 3600 * 24 * 40;
    longest.preRecorded = 192000 * 10;

    for (auto& f : longest.files)
    {
        // One over in every 9600 samples makes 69120000, which still fits an int.
        f.overs = (int) (longest.samples / 9600);
        // One sample less than the take, so that each file's line also carries its own length.
        f.samples = longest.samples - 1;
    }

    for (int i = 0; i < TakeLog::maxListedDropouts; ++i)
        longest.dropouts.push_back (longest.samples - 1 - i);

    longest.unlistedDropouts = 1000000;
    longest.ending = "a write to the disk failed (" + juce::String::repeatedString ("Input/output error ", 12).substring (0, 200) + ")";
    longest.closing = true;
    auto recovered = longest;
    recovered.endAfterCrash();

    {
        // No file of the process may grow past the room now.
        const FileSizeLimit limit ((rlim_t) room);
        // A control: one byte more than the room must fail, otherwise the successful writes below
        // would prove nothing about staying within it.
        TakeLogFile tooSmall;
        ASSERT_TRUE (tooSmall.create (folder.getChildFile ("small.txt"), "x", 1));
        EXPECT_FALSE (tooSmall.write (juce::String::repeatedString ("y", (int) room + 1), false)) << "the limit holds";

        EXPECT_TRUE (out.write (longest.toText(), true));
        EXPECT_EQ (file.getSize(), room);
        // Only the start is compared, because the unused room still follows the text.
        EXPECT_TRUE (file.loadFileAsString().startsWith (longest.toText()));

        // A shorter text leaves nothing of the longer one.
        EXPECT_TRUE (out.write (log.toText(), true));
        // trimEnd() takes away the blank room and the text's own last line break with it, so one
        // is put back before comparing.
        EXPECT_EQ (file.loadFileAsString().trimEnd() + "\n", log.toText());

        EXPECT_TRUE (out.write (recovered.toText(), true));
        // Unlike write(), finish() cuts the file to its text, so the comparison after the block
        // needs no trimming.
        EXPECT_TRUE (out.finish (recovered.toText(), true));
    }

    EXPECT_EQ (file.loadFileAsString(), recovered.toText()) << "the room past the last text is given back";
    folder.deleteRecursively();
}
