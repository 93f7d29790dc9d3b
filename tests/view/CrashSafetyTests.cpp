// A recorder killed outright while recording leaves WAV files that a
// standard reader opens, holding all but about the last second; the next
// start recovers the rest of what reached the disk and says so.

#include "DeviceFixture.h"
#include "JackFrameClock.h"
#include "StallingClient.h"
#include "logic/StatusText.h"
#include "engine/TakeLog.h"
#include "WavFile.h"
#include "TestPaths.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <map>

namespace
{
    // Reads the child's output until it says it records (or the time is up).
    bool readUntilRecording (juce::ChildProcess& child)
    {
        juce::String output;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        char c = 0;

        // one byte at a time: the read waits until it has as many bytes as asked for
        while (! output.contains ("RECORDING") && juce::Time::getMillisecondCounter() < deadline
                && child.readProcessOutput (&c, 1) == 1)
            output += c;

        return output.contains ("RECORDING");
    }
}

// The files' lengths are judged on the test server's clock (the audio it
// delivered), and only while it missed no period.
TEST_F (DeviceTest, KillingTheRecorderLeavesPlayableFilesAndTheNextStartRecoversThem)
{
    const JackFrameClock clock;
    ASSERT_TRUE (clock.isOpen());
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { testpaths::recordChild, jackTestDevice, "0", "2" },
                              juce::ChildProcess::wantStdOut));

    ASSERT_TRUE (readUntilRecording (child));
    const auto started = clock.now();
    juce::Thread::sleep (4000);

    const double recordedSeconds = JackFrameClock::secondsBetween (started, clock.now(), 48000.0);
    const bool serverKeptTime = xruns.sinceStart() == 0;
    ASSERT_TRUE (child.kill()); // SIGKILL: no chance to finalise anything
    child.waitForProcessToFinish (5000);

    auto folder = trackFolder();

    for (auto [name, ch] : { std::pair { "Track01.wav", 0 }, std::pair { "Track03.wav", 2 } })
    {
        auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.existsAsFile()) << name;

        // sox, a standard reader, opens the file and finds its samples
        juce::ChildProcess sox;
        ASSERT_TRUE (sox.start (juce::StringArray { "soxi", "-s", file.getFullPathName() }));
        const auto soxSamples = sox.readAllProcessOutput().trim().getLargeIntValue();
        EXPECT_EQ (sox.getExitCode(), 0u) << name;

        auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened) << name;
        EXPECT_EQ (soxSamples, (juce::int64) wav.samples.size()) << name;
        EXPECT_LE (wav.dataBytes, wav.dataBytesInFile) << name << ": the header claims only what is on disk";

        const double seconds = (double) wav.samples.size() / 48000.0;

        if (serverKeptTime)
        {
            EXPECT_GE (seconds, recordedSeconds - 1.5) << name << " lost more than about a second";
        }

        std::string why;
        EXPECT_EQ (checkSignal (ch, wav.samples, 16, why), -1)
            << name << ": " << why;
    }

    // The next start finds the take's note and brings every header up to
    // the audio on disk.
    const auto note = juce::File (testhome::configHome()).getChildFile ("Orlenzia/Veltra Recorder/TakeInProgress.txt");
    ASSERT_TRUE (note.existsAsFile());
    std::map<juce::String, juce::int64> bytesOnDisk;

    for (auto* name : { "Track01.wav", "Track03.wav" })
        bytesOnDisk[name] = folder.getChildFile (name).getSize();

    makeView();
    ASSERT_TRUE (waitFor ([] { return ! alertTexts().isEmpty(); }, 3000));
    const auto text = alertTexts()[0];
    EXPECT_TRUE (text.startsWith ("Take recovered. The last take was cut short")) << text;
    EXPECT_FALSE (note.exists());

    for (auto [name, ch] : { std::pair { "Track01.wav", 0 }, std::pair { "Track03.wav", 2 } })
    {
        const auto file = folder.getChildFile (name);
        const auto wav = WavFile::read (file);
        ASSERT_TRUE (wav.opened) << name;
        EXPECT_EQ (wav.dataBytes, wav.dataBytesInFile) << name;

        // Every whole sample that was in the file is declared now.
        const auto dataStart = bytesOnDisk[name] - wav.dataBytes - (wav.dataBytes & 1);
        EXPECT_EQ (dataStart, WavFile::audioStart (file)) << name;
        if (serverKeptTime)
        {
            EXPECT_GE ((double) wav.samples.size() / 48000.0, recordedSeconds - 0.5) << name;
        }

        std::string why;
        EXPECT_EQ (checkSignal (ch, wav.samples, 16, why), -1)
            << name << ": " << why;
        EXPECT_TRUE (text.contains (file.getFullPathName() + ": "
                                    + status::elapsedText ((juce::uint32) (wav.samples.size() * 1000 / 48000)))) << text;
    }

    closeModalBoxes();
}

//==============================================================================
// A recorder killed outright during a take that had dropouts: the log it
// kept had each dropout as it came, and the next start completes it with the
// length the files hold, each dropout once at the start of the period in
// which the callback learnt of it, and how the take ended.
TEST_F (DeviceTest, AKilledTakeWithDropoutsGetsItsWholeLogAtTheNextStart)
{
    constexpr int channels = 4;
    StallingClient stall ("VeltraTestSignal", channels);
    ASSERT_NE (stall.client, nullptr);
    const JackXruns server;

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { testpaths::recordChild, jackTestDevice, "0", "1", "2", "3" },
                              juce::ChildProcess::wantStdOut));
    ASSERT_TRUE (readUntilRecording (child));

    const auto logFile = trackFolder().getChildFile (TakeLog::fileName);
    auto logNow = [&]
    {
        TakeLog log;
        TakeLog::fromText (logFile.loadFileAsString(), trackFolder(), log);
        return log;
    };

    // A second on disk, then dropouts made one at a time: each is in the
    // recorder's log before the next is made.
    ASSERT_TRUE (waitFor ([&] { return logNow().samples >= 48000; }, 10000));
    constexpr int stalls = 3;

    // Only the xruns of a stall, up to the server's logging them, are the
    // test's own: those a loaded machine makes meanwhile are judged by its
    // load, as at any other time.
    for (int i = 0; i < stalls; ++i)
    {
        const auto before = logNow().dropouts.size();
        {
            const JackXruns::MadeByTest madeHere;
            const auto xrunsBefore = server.sinceStart();
            const auto stalledBefore = stall.stalled.load();
            stall.stallsLeft = 1;
            ASSERT_TRUE (waitFor ([&] { return stall.stalled.load() > stalledBefore && server.sinceStart() > xrunsBefore; }, 10000))
                << "stall " << i;
            server.explainedByLoad();   // judged now, as the test's
        }

        ASSERT_TRUE (waitFor ([&] { return logNow().dropouts.size() > before; }, 10000)) << "dropout " << i;
    }

    // The audio past the last of them on disk.
    const auto last = logNow().dropouts.back();
    ASSERT_TRUE (waitFor ([&] { return logNow().samples > last + 48000; }, 10000));

    // Killed when the files hold more than the log has said so far (between
    // two of its once-a-second writes): the recovery finds the rest.
    const auto moreThanTheLog = [&]
    {
        const auto logged = logNow().samples;

        for (int ch = 0; ch < channels; ++ch)
            if (const auto file = trackFolder().getChildFile ("Track0" + juce::String (ch + 1) + ".wav");
                (file.getSize() - WavFile::audioStart (file)) / 2 < logged + 4096)
                return false;

        return true;
    };

    ASSERT_TRUE (waitFor (moreThanTheLog, 10000));
    ASSERT_TRUE (child.kill());   // SIGKILL
    child.waitForProcessToFinish (5000);
    const auto left = logNow();
    EXPECT_TRUE (left.ending.isEmpty());

    makeView();
    ASSERT_TRUE (waitFor ([] { return ! alertTexts().isEmpty(); }, 3000));
    closeModalBoxes();

    const auto text = logFile.loadFileAsString();
    TakeLog log;
    ASSERT_TRUE (TakeLog::fromText (text, trackFolder(), log)) << text;
    EXPECT_TRUE (text.endsWith ("\nEnded: the recorder stopped unexpectedly\n")) << text;

    // The true length: what the files hold now, every sample the signal
    // (the server's xruns up to the kill judged once its log has them).
    server.waitForQuietLog();
    std::vector<std::vector<float>> samples;

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto wav = WavFile::read (trackFolder().getChildFile ("Track0" + juce::String (ch + 1) + ".wav"));
        ASSERT_TRUE (wav.opened);
        std::string why;
        EXPECT_EQ (checkSignal (ch, wav.samples, 16, why, &server), -1) << "channel " << ch << ": " << why;
        samples.push_back (wav.samples);
    }

    const auto longest = std::max_element (samples.begin(), samples.end(), [] (auto& a, auto& b) { return a.size() < b.size(); })->size();
    EXPECT_EQ (log.samples, (juce::int64) longest) << text;

    if (log.samples == left.samples)
        std::cout << "note: the recorder wrote its log once more just before it was killed\n";

    for (int ch = 0; ch < channels; ++ch)
        EXPECT_EQ (log.files[(size_t) ch].samples, samples[(size_t) ch].size() < longest ? (juce::int64) samples[(size_t) ch].size() : -1);

    // Every dropout the recorder had noted in audio that reached the files,
    // once (one noted at the block after the files' end is not in the take);
    // no more places than the server had xruns.
    std::vector<juce::int64> inTheFiles;
    std::copy_if (left.dropouts.begin(), left.dropouts.end(), std::back_inserter (inTheFiles),
                  [&] (juce::int64 p) { return p < log.samples; });
    EXPECT_EQ (log.dropouts, inTheFiles) << text;
    EXPECT_TRUE (std::is_sorted (log.dropouts.begin(), log.dropouts.end()));
    EXPECT_EQ (std::adjacent_find (log.dropouts.begin(), log.dropouts.end()), log.dropouts.end()) << "a place listed twice";
    EXPECT_LE ((int) log.dropouts.size(), server.sinceStart());

    // Where each stalled period lies in the files: the one place where all
    // four channels play what the stalling client heard at its start.
    const auto period = jackPeriod();
    ASSERT_EQ (stall.stalled.load(), stalls);
    std::vector<juce::int64> stalledAt;

    for (int i = 0; i < stalls; ++i)
    {
        for (size_t p = 0; p < longest; ++p)
        {
            bool all = true;

            for (int ch = 0; ch < channels && all; ++ch)
                all = p < samples[(size_t) ch].size()
                      && std::abs (samples[(size_t) ch][p] - stall.stalledAt[(size_t) i][(size_t) ch]) <= testsignal::toleranceForBitDepth (16);

            if (all)
                stalledAt.push_back ((juce::int64) p);
        }
    }

    ASSERT_EQ ((int) stalledAt.size(), stalls) << "each stalled period is found once";

    // Each dropout lies at the start of a period while its stall held the
    // server (it took 80 ms, about four periods) or while the server caught
    // up around it (on a loaded machine a stall brings a few more xruns, up
    // to eight periods either side of the period found), and each stall has
    // one. A place elsewhere (each stall waits for the last one's dropout in
    // the log, a second or more apart) is late, or not one of them: there
    // may be only as many as the server had xruns besides the stalls (on a
    // loaded machine, one can fall between two of them).
    constexpr juce::int64 stallSpan = 8;
    int elsewhere = 0;

    for (auto position : log.dropouts)
    {
        EXPECT_EQ (position % period, 0) << position;
        const bool nearAStall = std::any_of (stalledAt.begin(), stalledAt.end(), [&] (juce::int64 s)
                                             { return position > s - stallSpan * period && position <= s + stallSpan * period; });

        if (! nearAStall)
        {
            std::cout << "note: a dropout at " << position << " is near none of the stalls\n";
            ++elsewhere;
        }
    }

    EXPECT_LE (elsewhere, juce::jmax (0, server.sinceStart() - stalls))
        << "dropouts near none of the stalls, past the server's other xruns (" << server.sinceStart() << " in all)\n" << text;

    for (auto s : stalledAt)
        EXPECT_TRUE (std::any_of (log.dropouts.begin(), log.dropouts.end(), [&] (juce::int64 position)
                                  { return position > s && position <= s + stallSpan * period; }))
            << "no dropout for the stall at " << s << "\n" << text;
}
