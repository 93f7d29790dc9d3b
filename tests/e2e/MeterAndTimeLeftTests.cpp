// Figures a person reads off the real window: the clip marks of the meters,
// fed by a JACK source with one sample at full scale a second, and the time
// left for recording, which falls by one second per second of a take.

#include "RecorderFixture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mount.h>

using namespace e2e;

namespace
{
    // The meter of input channel ch in the view: 30 x 130 below its check box,
    // 24 five-pixel segments under a 10-pixel strip for the clip mark.
    juce::Rectangle<int> meterArea (int ch)                { return { 42 + 40 * ch + 5, 210 + 66, 30, 130 }; }
    juce::Point<int> clipSpot (int ch)                     { return meterArea (ch).getPosition() + juce::Point<int> (15, 5); }
    juce::Point<int> segmentSpot (int ch, int k)           { return meterArea (ch).getPosition() + juce::Point<int> (15, 130 - 5 * k - 3); }

    const juce::Colour red { 0xffff0000 }, green { 0xff008000 }, black { 0xff000000 };

    // The time-left label, in the status panel at the bottom of the view.
    const juce::Rectangle<int> timeLeftArea { 12, 520, 250, 20 };

    juce::File testSignalClient()
    {
        const char* bin = std::getenv ("VELTRA_TEST_SIGNAL_BIN");
        return bin != nullptr ? juce::File (bin) : juce::File();
    }

    // A JACK test-signal client of the test's own, started with the given
    // options; it stops (SIGINT) when it goes out of scope.
    std::unique_ptr<App> startSignalClient (const AppHome& home, const juce::String& name, int channels,
                                            const juce::StringArray& options)
    {
        const auto ready = home.home().getChildFile (name + ".ready");
        juce::StringArray args { "--name", name, "--channels", juce::String (channels), "--ready-file", ready.getFullPathName() };
        args.addArray (options);

        auto client = std::make_unique<App> (home, resultsFolder().getChildFile (currentTestName() + "-" + name + ".log"),
                                             testSignalClient(), args);

        if (! waitUntil ([&] { return ready.existsAsFile() || ! client->isRunning(); }, 20000) || ! ready.existsAsFile())
            return nullptr;

        return client;
    }

    // Reads the one line of text of a label with OCR (tesseract), from the
    // pixels on screen scaled up four times.
    juce::String readText (const juce::Image& image, const juce::String& name)
    {
        const auto shot = savePng (image, name);
        const auto big = shot.getSiblingFile (name + "-x4.png");
        runCommand ({ "convert", shot.getFullPathName(), "-colorspace", "Gray", "-resize", "400%", big.getFullPathName() });
        const auto result = runCommand ({ "tesseract", big.getFullPathName(), "stdout", "--psm", "7" }, 30000);
        return result.exitCode == 0 ? result.output.trim() : juce::String();
    }

    // "Time remaining (rec): 52.0833 Sec" (or "... Min" / "... Hours") as seconds; empty if unreadable.
    std::optional<double> secondsLeft (const juce::String& text)
    {
        const auto afterColon = text.fromFirstOccurrenceOf (":", false, false).trim();
        const auto number = afterColon.upToFirstOccurrenceOf (" ", false, false).trim();
        const auto unit = afterColon.fromFirstOccurrenceOf (" ", false, false).trim();

        if (! text.startsWithIgnoreCase ("Time remaining") || number.isEmpty()
            || ! number.containsOnly ("0123456789.-") || number.getDoubleValue() <= 0.0)
            return std::nullopt;

        const double value = number.getDoubleValue();

        if (unit.startsWithIgnoreCase ("Sec"))   return value;
        if (unit.startsWithIgnoreCase ("Min"))   return value * 60.0;
        if (unit.startsWithIgnoreCase ("Hour"))  return value * 3600.0;
        return std::nullopt;
    }

    struct Reading
    {
        double millis = 0;               // when the pixels were read
        std::optional<double> seconds;   // what the label said
        juce::String text;
    };

    // Reads the label until the OCR makes sense of it (it updates every 500 ms).
    Reading readTimeLeft (Recorder& r, const juce::String& name)
    {
        Reading reading;

        for (int attempt = 0; attempt < 5 && ! reading.seconds; ++attempt)
        {
            reading.millis = juce::Time::getMillisecondCounterHiRes();
            reading.text = readText (r.grabView (timeLeftArea), name + "-" + juce::String (attempt));
            reading.seconds = secondsLeft (reading.text);
        }

        return reading;
    }

    // A small tmpfs over a folder for the length of a test (needs root).
    struct SmallVolume
    {
        SmallVolume (const juce::File& folderToUse, const char* size) : folder (folderToUse)
        {
            folder.createDirectory();
            const auto options = juce::String ("size=") + size;
            mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
            error = mounted ? 0 : errno;
        }

        ~SmallVolume()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        juce::File folder;
        bool mounted = false;
        int error = 0;
    };
}

TEST_F (RecorderTest, MetersShowEveryOverUntilClickedOrHeldLongEnough)
{
    auto& home = newHome();
    ASSERT_TRUE (testSignalClient().existsAsFile()) << "VELTRA_TEST_SIGNAL_BIN is not set: run these tests through scripts/test.sh";

    // Two channels of the -12 dBFS test signal with one sample at +1.0 a second.
    auto overs = startSignalClient (home, "VeltraTestOvers", 2, { "--overs" });
    ASSERT_NE (overs, nullptr) << "the test-signal client with overs did not start";

    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    const auto problem = r.chooseDevice ("JACK - VeltraTestOvers");
    ASSERT_TRUE (problem.isEmpty()) << problem;
    ASSERT_TRUE (r.waitForChannelStrip (2)) << "see " << r.shot ("no-channel-strip").getFullPathName();
    r.parkPointer();

    // The next over lights the mark of both meters.
    for (int ch : { 0, 1 })
        EXPECT_TRUE (waitUntil ([&] { return near (r.viewPixel (clipSpot (ch)), red); }, 5000))
            << "meter " << ch + 1 << " shows no clip mark; it shows " << hex (r.viewPixel (clipSpot (ch)))
            << "; see " << r.shot ("no-clip-mark").getFullPathName();

    // The bar follows the signal's envelope: lit in the green, dark in the red,
    // where the single samples at full scale never take it.
    for (int ch : { 0, 1 })
    {
        EXPECT_TRUE (near (r.viewPixel (segmentSpot (ch, 5)), green)) << "meter " << ch + 1 << " shows no level";
        EXPECT_TRUE (near (r.viewPixel (segmentSpot (ch, 23)), black)) << "meter " << ch + 1 << ": top segment lit";
    }

    r.shot ("overs");
    savePng (r.grabView (meterArea (0).getUnion (meterArea (1))), currentTestName() + "-meters");

    // Overs a second apart, held 3 s: the mark stays, without a gap.
    int gaps = 0;
    const auto watchUntil = juce::Time::getMillisecondCounter() + 2500;
    while (juce::Time::getMillisecondCounter() < watchUntil)
    {
        for (int ch : { 0, 1 })
            gaps += near (r.viewPixel (clipSpot (ch)), red) ? 0 : 1;
        juce::Thread::sleep (10);
    }
    EXPECT_EQ (gaps, 0) << "the clip mark went out between overs";

    // The overs stop. A click on the first meter clears its mark at once;
    // the second keeps its mark until 3 s after its last over.
    overs.reset();
    const auto stopped = juce::Time::getMillisecondCounter();

    ASSERT_TRUE (r.clickView (meterArea (0).getCentre()));
    EXPECT_TRUE (waitUntil ([&] { return near (r.viewPixel (clipSpot (0)), black); }, 1000))
        << "a click did not clear the clip mark; see " << r.shot ("not-cleared").getFullPathName();
    const auto cleared = juce::Time::getMillisecondCounter();

    if (cleared - stopped < 1800)   // the second mark is still within its hold for sure
    {
        EXPECT_TRUE (near (r.viewPixel (clipSpot (1)), red)) << "the mark of the meter not clicked went early";
    }

    r.parkPointer();
    r.shot ("cleared");

    EXPECT_TRUE (waitUntil ([&] { return near (r.viewPixel (clipSpot (1)), black); }, 6000))
        << "the clip mark stays after its hold time";
    const auto held = juce::Time::getMillisecondCounter() - stopped;
    // The last over came at most a second (and a JACK period) before the stop.
    EXPECT_GE (held, 1800u) << "the clip mark went too early after the last over";
    EXPECT_LE (held, 4000u);
    EXPECT_TRUE (near (r.viewPixel (clipSpot (0)), black)) << "the cleared mark came back without an over";
}

TEST_F (RecorderTest, TimeLeftFallsOneSecondPerSecondOfRecording)
{
    for (auto* tool : { "tesseract", "convert" })
        ASSERT_EQ (runCommand ({ "sh", "-c", juce::String ("command -v ") + tool }).exitCode, 0)
            << tool << " is missing (scripts/install-deps.sh installs it)";

    auto& home = newHome();

    // The recording folder on a volume of 10 MiB: two channels of 16 bit at
    // 48 kHz (192000 bytes a second) fill it in under a minute, so the label
    // shows seconds with all their digits.
    SmallVolume volume (home.recordingFolder(), "10m");
    if (! volume.mounted)
        GTEST_SKIP() << "mounting a small tmpfs is not permitted here (needs root): " << std::strerror (volume.error);

    auto& r = startRecorder (home);
    ASSERT_TRUE (r.hasWindow());

    const auto problem = r.chooseDevice (jackTestDevice);
    ASSERT_TRUE (problem.isEmpty()) << problem;
    ASSERT_TRUE (r.waitForChannelStrip (jackTestChannels));
    ASSERT_TRUE (r.tickChannel (0));
    ASSERT_TRUE (r.tickChannel (1));
    r.parkPointer();

    // The figure refers to the volume of the take's folder once a take has started.
    const double room = (double) volume.folder.getBytesFreeOnVolume() / 192000.0;
    const double recordClicked = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (r.clickView (view::recordButton()));
    const auto file = home.recordingFolder().getChildFile ("Track").getChildFile ("Track01.wav");
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file) >= 48000; }, 20000)) << "the take did not start";

    const auto first = readTimeLeft (r, currentTestName() + "-during-1");
    juce::Thread::sleep (5000);
    const auto second = readTimeLeft (r, currentTestName() + "-during-2");
    r.shot ("recording");

    // The take's log holds room for its longest text while the take runs,
    // and gives back what it did not need when the take ends.
    const auto takeLog = file.getSiblingFile ("TakeLog.txt");
    const auto logDuring = takeLog.getSize();

    ASSERT_TRUE (r.clickView (view::stopButton()));
    const double stoppedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return inspectWav (file).finalised; }, 20000)) << "the take was not finalised";
    juce::Thread::sleep (1500);
    const auto after = readTimeLeft (r, currentTestName() + "-after");
    r.shot ("stopped");

    ASSERT_TRUE (first.seconds && second.seconds && after.seconds)
        << "cannot read the time left: \"" << first.text << "\", \"" << second.text << "\", \"" << after.text << "\"";

    // At the start of the take: the room on the volume, less what has been recorded since.
    EXPECT_NEAR (*first.seconds, room - (first.millis - recordClicked) / 1000.0, 2.0)
        << "\"" << first.text << "\" with room for " << room << " s on the volume";

    // During the take: one second less per second recorded. The label is
    // updated every 0.5 s and the files grow in steps: allow 1.5 s.
    const double elapsed = (second.millis - first.millis) / 1000.0;
    EXPECT_NEAR (*first.seconds - *second.seconds, elapsed, 1.5)
        << "\"" << first.text << "\" then, " << elapsed << " s later, \"" << second.text << "\"";

    // After the take: what the take used is gone from the volume, and is not
    // taken off a second time; the log's room not needed is back.
    const double sinceSecond = (stoppedAt - second.millis) / 1000.0;
    const double logRoomBack = (double) (logDuring - takeLog.getSize()) / 192000.0;
    EXPECT_GT (logRoomBack, 0.0) << "the log kept its room after the take";
    EXPECT_NEAR (*after.seconds, *second.seconds - sinceSecond + logRoomBack, 1.5)
        << "\"" << second.text << "\" during the take, \"" << after.text << "\" after it";
    EXPECT_NEAR (*after.seconds, (double) volume.folder.getBytesFreeOnVolume() / 192000.0, 1.0);
}
