// The recorder with no window (--headless), as a board with no screen runs
// it: no DISPLAY and nothing in its environment but HOME and the JACK test
// server's name; the page and OSC control it, its log lines go to stderr,
// SIGINT and SIGTERM end a take cleanly, a second copy is refused, and with
// --record or "Keep recording" a take that a lost JACK server ended goes on
// when it is back.

#include "JackXruns.h"
#include "PrivateJackServer.h"
#include "RecorderFixture.h"
#include "logic/SettingsFormat.h"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>

namespace headless
{
using namespace e2e;

namespace
{
    constexpr int pagePort = 18472;
    constexpr int oscPort = 19472;
    const std::string secret = "fedcba9876543210fedcba9876543210";

    void writeSettings (const AppHome& home, const juce::String& ticked, bool page)
    {
        settings::Pairs pairs {
            { "recordingFolder", home.recordingFolder().getFullPathName() },
            { "device", jackTestDevice },
            { "bitsPerSample", "24" },
            { "tickedInputs", ticked },
            { "remotePage", page ? "1" : "0" },
            { "remotePort", juce::String (pagePort) },
            { "remoteSecret", juce::String (secret) },
            { "oscEnabled", page ? "1" : "0" },
            { "oscPort", juce::String (oscPort) } };

        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));
    }

    // Settings saved with the recording folder on a stick mounted at `stick`.
    void writeStickSettings (const AppHome& home, const juce::File& stick)
    {
        settings::Pairs pairs { { "recordingFolder", stick.getFullPathName() },
                                { "recordingFolderVolume", stick.getFullPathName() },
                                { "device", jackTestDevice },
                                { "tickedInputs", "0,1" },
                                { "remotePort", juce::String (pagePort) },
                                { "remoteSecret", juce::String (secret) } };
        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));
    }

    juce::File takeFile (const AppHome& home, const juce::String& folder, int ch)
    {
        // A later take's files are named after its folder: Track-2_01.wav.
        const auto stem = folder == "Track" ? folder : folder + "_";
        return home.recordingFolder().getChildFile (folder).getChildFile (stem + juce::String (ch + 1).paddedLeft ('0', 2) + ".wav");
    }

    juce::var post (const std::string& command, const httplib::Params& params = {})
    {
        httplib::Client c ("127.0.0.1", pagePort);
        c.set_connection_timeout (5);
        c.set_read_timeout (10);
        auto res = c.Post ("/r/" + secret + "/" + command, params);
        return res && res->status == 200 ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    }

    bool pageAnswers()
    {
        httplib::Client c ("127.0.0.1", pagePort);
        c.set_connection_timeout (2);
        auto res = c.Get ("/r/" + secret + "/status");
        return res && res->status == 200;
    }

    juce::var pageStatus()
    {
        httplib::Client c ("127.0.0.1", pagePort);
        c.set_connection_timeout (2);
        auto res = c.Get ("/r/" + secret + "/status");
        return res && res->status == 200 ? juce::JSON::parse (juce::String (res->body)) : juce::var();
    }

    bool canRecord()
    {
        return (bool) pageStatus()["canRecord"];
    }

    bool loadsX11 (pid_t pid)
    {
        return juce::File ("/proc/" + juce::String (pid) + "/maps").loadFileAsString().contains ("libX11");
    }

    class HeadlessTest  : public RecorderTest
    {
    protected:
        std::unique_ptr<App> startHeadless (const AppHome& home, const juce::String& name, juce::StringArray arguments = {})
        {
            arguments.insert (0, "--headless");
            const auto env = home.bareEnvironment();

            // A log of an earlier run of the test would answer its questions.
            const auto log = resultsFolder().getChildFile (currentTestName() + "-" + name + ".log");
            log.deleteFile();
            return std::make_unique<App> (home, log, appExecutable(), arguments, &env);
        }

        juce::String logOf (const juce::String& name) const
        {
            return resultsFolder().getChildFile (currentTestName() + "-" + name + ".log").loadFileAsString();
        }

        // Each channel's file is the test signal, sample for sample, but for
        // the periods a JACK server's xruns damaged that the load explains.
        void expectSignal (const AppHome& home, const juce::String& folder, double minSeconds, const JackXruns& xruns)
        {
            for (int ch : { 0, 1 })
            {
                const auto f = takeFile (home, folder, ch);
                ASSERT_TRUE (waitUntil ([&] { return f.existsAsFile() && inspectWav (f).finalised; }, 15000, 50))
                    << f.getFullPathName() << " not finalised";
                const auto check = checkRecordedSignal (f, ch, xruns.explainedByLoad());
                EXPECT_TRUE (check.problem.isEmpty()) << f.getFullPathName() << ": " << check.problem;
                EXPECT_GE ((double) check.frames, minSeconds * jackSampleRate) << f.getFullPathName();
            }
        }
    };
}

TEST_F (HeadlessTest, RecordsWithNoDisplayFromThePageAndOscAndEndsCleanlyOnSignals)
{
    const JackXruns xruns;
    auto& home = newHome();
    writeSettings (home, "0,1", true);
    auto app = startHeadless (home, "run");
    ASSERT_TRUE (waitUntil (pageAnswers, 15000, 100)) << "the page does not answer:\n" << logOf ("run");
    EXPECT_FALSE (loadsX11 (app->pid())) << "the recorder with no window loaded the X libraries";

    // From the page.
    const auto started = post ("record", { { "when", "newTake" } });
    ASSERT_EQ (started["result"].toString(), "started") << juce::JSON::toString (started) << "\n" << logOf ("run");
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (home, "Track", 1), 3) > 3 * jackSampleRate / 2; }, 10000, 50));
    EXPECT_EQ (post ("stop")["result"].toString(), "stopped");
    expectSignal (home, "Track", 1.5, xruns);

    // From OSC, once the last take's files are closed; ended by SIGINT as
    // Ctrl+C in a terminal does.
    ASSERT_TRUE (waitUntil (canRecord, 10000, 50));
    ASSERT_EQ (runCommand ({ "oscsend", "127.0.0.1", juce::String (oscPort), "/veltra/record" }).exitCode, 0);
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (home, "Track-2", 1), 3) > 3 * jackSampleRate / 2; }, 10000, 50))
        << logOf ("run");
    app->sendSignal (SIGINT);
    EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));
    expectSignal (home, "Track-2", 1.5, xruns);
    EXPECT_TRUE (home.recordingFolder().getChildFile ("Track-2/TakeLog.txt").loadFileAsString().contains ("Ended: the recorder was ended"));

    // What the window would have shown, one line each.
    const auto log = logOf ("run");
    for (auto* expected : { "Device open: JACK - VeltraTestSignal, 48000 Hz, 4 inputs", "Ticked inputs: 1, 2",
                            "Take started in ", "Take ended after ", "Take closed: ", "Track01.wav, Track02.wav",
                            "Take ended after 00:00:0", ": the recorder was ended", "Veltra Recorder ended" })
        EXPECT_TRUE (log.contains (expected)) << "the log lacks \"" << expected << "\":\n" << log;

    EXPECT_FALSE (log.contains (juce::String (secret))) << "the secret is in the log";
}

// Nobody looks at the page for a while (the board then makes no status for
// it) while a take runs and ends through OSC: a page that opens afterwards
// gets the status as it is now in its first answer, by a request and by its
// status stream, not the one from when a page last looked.
TEST_F (HeadlessTest, APageOpenedAfterAQuietTimeGetsTheStatusAsItIsNow)
{
    auto& home = newHome();
    writeSettings (home, "0,1", true);
    auto app = startHeadless (home, "run");
    ASSERT_TRUE (waitUntil (pageAnswers, 15000, 100)) << "the page does not answer:\n" << logOf ("run");

    auto osc = [] (const char* address) { return runCommand ({ "oscsend", "127.0.0.1", juce::String (oscPort), address }).exitCode == 0; };
    auto recordedSeconds = [] (const juce::var& status) { return (double) (juce::int64) status["samplesRecorded"] / jackSampleRate; };

    // The first event of a status stream opened now.
    auto firstEvent = []
    {
        httplib::Client c ("127.0.0.1", pagePort);
        c.set_read_timeout (5);
        std::string got;
        c.Get ("/r/" + secret + "/events", [&] (const char* data, size_t length)
        {
            got.append (data, length);
            return got.find ("\n\n") == std::string::npos;
        });
        const auto start = got.find ("data: ");
        return start == std::string::npos ? juce::var() : juce::JSON::parse (juce::String (got.substr (start + 6, got.find ("\n\n") - start - 6)));
    };

    ASSERT_TRUE (osc ("/veltra/record"));
    const auto sent = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (home, "Track", 1), 3) > 0; }, 10000, 20)) << logOf ("run");
    const double quietSeconds = 6.0;   // longer than a page counts as looking (3 s) after its last request
    juce::Thread::sleep ((int) (quietSeconds * 1000));

    const auto asked = pageStatus();
    const auto askedAfter = (juce::Time::getMillisecondCounterHiRes() - sent) / 1000.0;
    EXPECT_TRUE ((bool) asked["takeRunning"]) << juce::JSON::toString (asked);
    EXPECT_GT (recordedSeconds (asked), askedAfter - 1.0) << "the status asked after " << askedAfter << " s";

    juce::Thread::sleep ((int) (quietSeconds * 1000));
    const auto streamed = firstEvent();
    const auto streamedAfter = (juce::Time::getMillisecondCounterHiRes() - sent) / 1000.0;
    EXPECT_TRUE ((bool) streamed["takeRunning"]) << juce::JSON::toString (streamed);
    EXPECT_GT (recordedSeconds (streamed), streamedAfter - 1.0) << "the stream's first status after " << streamedAfter << " s";

    // Ended through OSC; the files closed while nobody looked.
    ASSERT_TRUE (osc ("/veltra/stop"));
    ASSERT_TRUE (waitUntil ([&] { return inspectWav (takeFile (home, "Track", 1)).finalised; }, 15000, 50));

    for (const bool byStream : { false, true })
    {
        juce::Thread::sleep ((int) (quietSeconds * 1000));
        const auto status = byStream ? firstEvent() : pageStatus();
        EXPECT_FALSE ((bool) status["takeRunning"]) << (byStream ? "stream: " : "request: ") << juce::JSON::toString (status);
        EXPECT_FALSE ((bool) status["finalising"]) << juce::JSON::toString (status);
        EXPECT_TRUE ((bool) status["canRecord"]) << juce::JSON::toString (status);
    }

    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));
}

// One copy runs at a time, whether with its window or without.
TEST_F (HeadlessTest, ASecondCopyIsRefusedWithAClearMessage)
{
    auto& home = newHome();
    writeSettings (home, "0", true);
    auto first = startHeadless (home, "first");
    ASSERT_TRUE (waitUntil (pageAnswers, 15000, 100)) << logOf ("first");

    auto second = startHeadless (home, "second");
    EXPECT_EQ (second->waitForExit (15000), std::optional<int> (3));
    EXPECT_TRUE (logOf ("second").contains ("Veltra Recorder is already running")) << logOf ("second");

    const auto withDisplay = home.environment();
    App window (home, resultsFolder().getChildFile (currentTestName() + "-window.log"), appExecutable(), {}, &withDisplay);
    EXPECT_EQ (window.waitForExit (15000), std::optional<int> (3));
    EXPECT_TRUE (resultsFolder().getChildFile (currentTestName() + "-window.log").loadFileAsString()
                     .contains ("Veltra Recorder is already running"));
    EXPECT_TRUE (first->isRunning());
    EXPECT_TRUE (pageAnswers());
}

// A board with no screen can always be reached: the page is on whatever
// the window saved (an older window's Save wrote "remotePage=0" before its
// Remote panel was ever opened), and off only where the user turned it off
// for a board with no screen, in the settings or for one run.
TEST_F (HeadlessTest, ThePageIsOnUnlessTurnedOffForABoardWithNoScreen)
{
    struct Case
    {
        const char* name;
        settings::Pairs extra;
        juce::StringArray arguments;
        bool pageOn;
        const char* logLine;
    };

    const Case cases[] = {
        { "windowSavedPageOff", { { "remotePage", "0" }, { "oscEnabled", "0" } }, {}, true, "Page: http://" },
        { "neverChosen", {}, {}, true, "Page: http://" },
        { "offForABoardWithNoScreen", { { "remotePage", "1" }, { "headlessPage", "0" } }, {}, false,
          "The page is off for a board with no screen (headlessPage=0 in the settings)" },
        { "offForThisRun", { { "remotePage", "1" } }, { "--no-page" }, false, "The page is off for this run (--no-page)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& home = newHome();
        settings::Pairs pairs { { "recordingFolder", home.recordingFolder().getFullPathName() },
                                { "device", jackTestDevice },
                                { "tickedInputs", "0" },
                                { "remotePort", juce::String (pagePort) },
                                { "remoteSecret", juce::String (secret) } };
        pairs.insert (pairs.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE (settings::writeFile (home.settingsFile(), pairs));

        auto app = startHeadless (home, c.name, c.arguments);
        ASSERT_TRUE (waitUntil ([&] { return logOf (c.name).contains (c.pageOn ? "Page: " : "The page is off"); }, 15000, 100))
            << logOf (c.name);
        EXPECT_EQ (pageAnswers(), c.pageOn) << logOf (c.name);
        EXPECT_TRUE (logOf (c.name).contains (c.logLine)) << logOf (c.name);
        EXPECT_TRUE (logOf (c.name).contains ("/r/<secret>/") || ! c.pageOn) << logOf (c.name);
        EXPECT_FALSE (logOf (c.name).contains (juce::String (secret))) << "the secret is in the log";

        // Running with no window saves nothing of its own: the user's
        // choice for a board with no screen is kept as it was written.
        app->sendSignal (SIGTERM);
        EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));
        const auto saved = settings::readFile (home.settingsFile());
        EXPECT_EQ (std::find (saved.begin(), saved.end(), settings::Pairs::value_type { "headlessPage", "0" }) != saved.end(),
                   juce::String (c.name) == "offForABoardWithNoScreen");
    }
}

// A folder chosen on a stick and saved, the stick out at the next start:
// --headless --record waits for it, writing nothing onto the card below,
// and starts the take on the stick as soon as it is in.
TEST_F (HeadlessTest, RecordWaitsForTheStickOfItsFolderAndStartsOnItWhenItIsIn)
{
    const JackXruns xruns;
    auto& home = newHome();
    const auto stick = home.recordingFolder().getParentDirectory().getChildFile ("stick");
    ASSERT_TRUE (stick.createDirectory().wasOk());

    const auto mountStick = [&] { return ::mount ("tmpfs", stick.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64m") == 0; };

    if (! mountStick())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): " << std::strerror (errno);

    ASSERT_EQ (::umount2 (stick.getFullPathName().toRawUTF8(), MNT_DETACH), 0);

    writeStickSettings (home, stick);

    auto app = startHeadless (home, "run", { "--record" });
    const auto waiting = "Waiting for the recording folder: The recording folder " + stick.getFullPathName()
                         + " is not on its disk: is the stick in?";
    ASSERT_TRUE (waitUntil ([&] { return logOf ("run").contains (waiting); }, 15000, 100)) << logOf ("run");
    EXPECT_TRUE (waitUntil ([&] { return pageStatus()["setup"]["folderProblem"].toString().contains ("is the stick in?"); }, 5000, 100))
        << "the page says why too";
    juce::Thread::sleep (500);
    EXPECT_EQ (juce::RangedDirectoryIterator (stick, true, "*", juce::File::findFilesAndDirectories), juce::RangedDirectoryIterator())
        << "nothing was written onto the card below";

    ASSERT_TRUE (mountStick());
    const auto file = [&] (int ch) { return stick.getChildFile ("Track/Track0" + juce::String (ch + 1) + ".wav"); };
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file (1), 3) > 3 * jackSampleRate / 2; }, 15000, 50)) << logOf ("run");
    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));

    for (int ch : { 0, 1 })
    {
        ASSERT_TRUE (inspectWav (file (ch)).finalised) << file (ch).getFullPathName();
        const auto check = checkRecordedSignal (file (ch), ch, xruns.explainedByLoad());
        EXPECT_TRUE (check.problem.isEmpty()) << file (ch).getFullPathName() << ": " << check.problem;
    }

    EXPECT_TRUE (logOf ("run").contains ("Take started in " + stick.getFullPathName() + "/Track")) << logOf ("run");
    ::umount2 (stick.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// Keep recording with the stick out: the JACK server stops during a take
// and the stick is pulled meanwhile; with the server back the board waits
// for the stick too, and goes on in a new take on it once it is in.
TEST_F (HeadlessTest, ATakeALostDeviceEndedWaitsForTheStickToGoOn)
{
    PrivateJackServer jack;
    ASSERT_TRUE (jack.running);
    const JackXruns xruns (jack.logFile());

    auto& home = newHome();
    const auto store = home.recordingFolder().getParentDirectory().getChildFile ("stick-store");
    const auto stick = home.recordingFolder().getParentDirectory().getChildFile ("stick");
    ASSERT_TRUE (store.createDirectory().wasOk() && stick.createDirectory().wasOk());

    // The stick's contents stay in a tmpfs of their own; plugging it in is a bind mount.
    if (::mount ("tmpfs", store.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): " << std::strerror (errno);

    const auto plugIn = [&] { return ::mount (store.getFullPathName().toRawUTF8(), stick.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) == 0; };
    const auto pullOut = [&] { return ::umount2 (stick.getFullPathName().toRawUTF8(), MNT_DETACH) == 0; };
    ASSERT_TRUE (plugIn());

    writeStickSettings (home, stick);

    auto app = startHeadless (home, "run", { "--record" });
    const auto file = [&] (const juce::String& take, int ch)
    {
        return store.getChildFile (take).getChildFile ((take == "Track" ? take : take + "_") + "0" + juce::String (ch + 1) + ".wav");
    };
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file ("Track", 1), 3) > 3 * jackSampleRate / 2; }, 15000, 50)) << logOf ("run");

    jack.shutDown();
    ASSERT_TRUE (waitUntil ([&] { return logOf ("run").contains ("Take closed: "); }, 15000, 100)) << logOf ("run");
    ASSERT_TRUE (pullOut());
    ASSERT_TRUE (jack.start());
    ASSERT_TRUE (waitUntil ([&] { return logOf ("run").contains ("Waiting for the recording folder: The recording folder "
                                                                   + stick.getFullPathName() + " is not on its disk: is the stick in?"); },
                            20000, 100))
        << logOf ("run");
    EXPECT_FALSE (stick.getChildFile ("Track-2").exists()) << "nothing goes onto the card below";

    ASSERT_TRUE (plugIn());
    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (file ("Track-2", 1), 3) > 3 * jackSampleRate / 2; }, 20000, 50)) << logOf ("run");
    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));

    for (auto* take : { "Track", "Track-2" })
        for (int ch : { 0, 1 })
        {
            const auto check = checkRecordedSignal (file (take, ch), ch, xruns.explainedByLoad());
            EXPECT_TRUE (check.problem.isEmpty()) << file (take, ch).getFullPathName() << ": " << check.problem;
        }

    EXPECT_TRUE (store.getChildFile ("Track-2/TakeLog.txt").loadFileAsString().contains ("Follows: Track, which the loss of the audio device ended"));
    pullOut();
    ::umount2 (store.getFullPathName().toRawUTF8(), MNT_DETACH);
}

// A board started before its JACK server: one line says what it waits for,
// not libjack's words at each try, and the first open is an open, not a
// device "back".
TEST_F (HeadlessTest, WaitingForTheJackServerIsOneLineAndItsFirstOpenIsAnOpen)
{
    PrivateJackServer jack;
    ASSERT_TRUE (jack.running);
    jack.shutDown();

    auto& home = newHome();
    writeSettings (home, "0,1", false);
    auto app = startHeadless (home, "run");
    ASSERT_TRUE (waitUntil ([&] { return logOf ("run").contains ("Waiting for the audio device"); }, 15000, 100)) << logOf ("run");

    // A few of its tries, each a few lines of libjack's when let through.
    juce::Thread::sleep (6000);   // it looks every 2 s
    ASSERT_TRUE (jack.start());
    ASSERT_TRUE (waitUntil ([&] { return logOf ("run").contains ("Audio device opened"); }, 15000, 100)) << logOf ("run");
    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));

    const auto lines = juce::StringArray::fromLines (logOf ("run").trim());
    int waits = 0;

    for (auto& line : lines)
    {
        waits += line.contains ("Waiting for the audio device") ? 1 : 0;
        EXPECT_TRUE (line.substring (0, 9).containsOnly ("0123456789: ")) << "not a line of the recorder's own: " << line;
    }

    EXPECT_EQ (waits, 1) << logOf ("run");
    EXPECT_FALSE (logOf ("run").contains ("Audio device back")) << logOf ("run");
    EXPECT_LT (lines.size(), 12) << logOf ("run");
}

// An unattended board: the JACK server stops during a take and starts again;
// with --record, or with "Keep recording" chosen on the page, the recorder
// waits for the device, opens it again with its ticks, and goes on in a new
// take. Both takes are whole; both logs say so.
class KeepRecordingTest  : public HeadlessTest,
                           public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P (ByRecordOrByThePage, KeepRecordingTest, ::testing::Values (false, true),
                          [] (const ::testing::TestParamInfo<bool>& p) { return p.param ? std::string ("keepRecordingOnThePage") : std::string ("record"); });

TEST_P (KeepRecordingTest, ATakeGoesOnWhenTheJackServerIsBack)
{
    const bool fromThePage = GetParam();
    PrivateJackServer jack;
    ASSERT_TRUE (jack.running);
    const JackXruns xruns (jack.logFile());

    auto& home = newHome();
    writeSettings (home, "0,1", fromThePage);
    auto app = startHeadless (home, "run", fromThePage ? juce::StringArray() : juce::StringArray { "--record" });

    if (fromThePage)
    {
        ASSERT_TRUE (waitUntil (canRecord, 15000, 100)) << logOf ("run");
        ASSERT_EQ (post ("keepRecording", { { "on", "1" } })["result"].toString(), "ok");
        ASSERT_EQ (post ("saveSettings")["result"].toString(), "saved");
        ASSERT_EQ (post ("record", { { "when", "newTake" } })["result"].toString(), "started") << logOf ("run");
        const auto saved = settings::readFile (home.settingsFile());
        EXPECT_NE (std::find (saved.begin(), saved.end(), settings::Pairs::value_type { "keepRecording", "1" }), saved.end());
    }

    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (home, "Track", 1), 3) > 3 * jackSampleRate / 2; }, 15000, 50))
        << logOf ("run");

    jack.shutDown();
    ASSERT_TRUE (waitUntil ([&] { return logOf ("run").contains ("Audio device stopped"); }, 10000, 100)) << logOf ("run");

    if (fromThePage)
    {
        EXPECT_TRUE (waitUntil ([&] { return pageStatus()["waitingForDevice"].toString() == jackTestDevice; }, 3000, 100))
            << "the page does not say what the recorder waits for";
    }

    juce::Thread::sleep (1000);
    ASSERT_TRUE (jack.start());

    ASSERT_TRUE (waitUntil ([&] { return framesSoFar (takeFile (home, "Track-2", 1), 3) > 3 * jackSampleRate / 2; }, 20000, 50))
        << logOf ("run");
    app->sendSignal (SIGTERM);
    EXPECT_EQ (app->waitForExit (20000), std::optional<int> (0));

    expectSignal (home, "Track", 1.5, xruns);
    expectSignal (home, "Track-2", 1.5, xruns);

    const auto first = home.recordingFolder().getChildFile ("Track/TakeLog.txt").loadFileAsString();
    const auto second = home.recordingFolder().getChildFile ("Track-2/TakeLog.txt").loadFileAsString();
    EXPECT_TRUE (first.contains ("Ended: the audio device stopped; the recording goes on in a new take when it is back")) << first;
    EXPECT_TRUE (second.contains ("Follows: Track, which the loss of the audio device ended at ")) << second;
    EXPECT_TRUE (second.contains (" s)\n")) << "the gap's length: " << second;
    EXPECT_TRUE (logOf ("run").contains ("Audio device back")) << logOf ("run");
}

} // namespace headless
